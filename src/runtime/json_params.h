#pragma once
// Reading integer parameters from the saved parameter file. The file is
// normally written with the right types, but a hand-edited one may hold text
// where a number belongs, or worse; none of that may stop the program.

#include <json/value.h>

#include <cstdint>
#include <string_view>

namespace orvo {

enum class ParamRead {
    Default,    // absent (or the object is not an object, or null): the default was taken
    Exact,      // an integer that fits in 32 bits
    Truncated,  // another number, converted through a double and truncated toward zero
    FromText,   // a string, read as its leading decimal integer (0 when there is none)
    WrongType,  // Boolean, array or object: the default was taken
};

// The leading decimal integer of a text: blanks, an optional sign, digits; 0 when
// there are none; clamped to the 32-bit range.
int32_t LeadingInt(std::string_view text);

// Reads `key` of `object` by the rules above. `how`, when given, says which rule applied.
int32_t ReadIntParam(const Json::Value& object, const char* key, int32_t def,
                     ParamRead* how = nullptr);

}  // namespace orvo
