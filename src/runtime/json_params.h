#pragma once
// Reading integer parameters from the saved parameter file. The file is
// normally written with the right types, but a hand-edited one may hold text
// where a number belongs, or worse; none of that may stop the program.

#include <json/value.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// The red line for a key whose value had the wrong type.
std::string WrongTypeText(std::string_view key, std::string_view value);
// The red line for a number that must be whole and is not (a timer of 2.5 s).
std::string NotIntegerText(std::string_view key, double value);
// The red line for a value outside what its key allows ("1~255", "1 或 2"...).
std::string OutOfRangeText(std::string_view key, int64_t value, std::string_view allowed);

// A key present in `object` with a value that is not null.
bool HasParam(const Json::Value& object, const char* key);

// Parses JSON text. False (never an exception) when it does not parse: a
// reader's own limits, such as its nesting depth, count as a parse failure.
bool ParseJsonText(std::string_view text, Json::Value& root);

// Collects the keys refused by a check, with their red lines.
struct ParamProblems {
    std::vector<std::string> keys;
    std::vector<std::string> lines;
    bool empty() const { return keys.empty(); }
    void Add(std::string key, std::string line) {
        keys.push_back(std::move(key));
        lines.push_back(std::move(line));
    }
    // low <= value <= high, or a line naming the key, the value and "low~high".
    void Range(const char* key, int64_t value, int64_t low, int64_t high);
    // One of `allowed`, or a line listing them.
    void OneOf(const char* key, int64_t value, std::initializer_list<int64_t> allowed);
    void OneOf(const char* key, int64_t value, std::span<const int32_t> allowed);
};

}  // namespace orvo
