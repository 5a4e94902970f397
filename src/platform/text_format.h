#pragma once
// printf into a std::string, of whatever length the text comes to.

#include <cstdarg>
#include <string>

namespace orvo::platform {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

}  // namespace orvo::platform
