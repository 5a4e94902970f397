# Copies the shipped config/ folder beside the binaries. The catalogue and
# other shipped data are refreshed on every build; files the program itself
# saves (the parameters, the tool settings, point descriptions) are only
# copied when absent, so a rebuild never throws away what the user saved.
file(GLOB shipped RELATIVE "${SRC}" "${SRC}/*")
file(MAKE_DIRECTORY "${DST}")
foreach(name ${shipped})
  if(IS_DIRECTORY "${SRC}/${name}" OR name STREQUAL ".keep")
    continue()
  endif()
  if(name MATCHES "^(protocals\\.json|settings\\.json|y[xcmkt]\\.csv)$")
    if(NOT EXISTS "${DST}/${name}")
      file(COPY "${SRC}/${name}" DESTINATION "${DST}")
    endif()
  else()
    file(COPY "${SRC}/${name}" DESTINATION "${DST}")
  endif()
endforeach()
