/*
 * Turns JSON text into 32-bit integers and builds the messages for values that are refused.
 * ParseJsonText makes the tree, then ReadIntParam takes one key from it, passing strings on to
 * LeadingInt and keeping the caller's default when the value is unusable. Range and OneOf say
 * nothing about an accepted value and otherwise append the key and a message to their
 * ParamProblems object. No state is shared beyond that object, so the caller carries results from
 * step to step.
 */
#include "runtime/json_params.h"

#include <json/reader.h>

#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>

namespace orvo {

// Reading stops at the first byte that is not a digit, so " -12.9s" gives -12 and "- 5" gives 0.
int32_t LeadingInt(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' ||
                               text[i] == '\n' || text[i] == '\v' || text[i] == '\f'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // value is at most 2^32 before this step, so one more digit cannot overflow 64 bits.
        value = value * 10 + (text[i] - '0');
        if (value > int64_t{1} << 32) break;  // far past either limit; clamp below
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

int32_t ReadIntParam(const Json::Value& object, const char* key, int32_t def, ParamRead* how) {
    ParamRead rule = ParamRead::Default;
    int32_t result = def;
    // isObject must come first: JsonCpp's isMember raises an error on a value such as an array.
    if (object.isObject() && object.isMember(key)) {
        const Json::Value& v = object[key];
        if (v.isNull()) {
            rule = ParamRead::Default;
        } else if (v.isInt()) {
            // JsonCpp's isInt also accepts a real without a fraction, so 3.0 lands here just as 3
            // does.
            rule = ParamRead::Exact;
            result = v.asInt();
        } else if (v.isNumeric() && !v.isBool()) {
            double d = std::trunc(v.asDouble());
            rule = ParamRead::Truncated;
            // NaN fails both limit comparisons below and would otherwise reach the cast, which is
            // undefined for it.
            if (std::isnan(d)) {
                result = 0;
            } else if (d >= 2147483647.0) {
                result = std::numeric_limits<int32_t>::max();
            } else if (d <= -2147483648.0) {
                result = std::numeric_limits<int32_t>::min();
            } else {
                // The value is now strictly between the limits, so the cast is defined: 2.9 gives
                // 2, -2.9 gives -2.
                result = static_cast<int32_t>(d);
            }
        } else if (v.isString()) {
            rule = ParamRead::FromText;
            result = LeadingInt(v.asString());
        } else {
            rule = ParamRead::WrongType;
        }
    }
    if (how) *how = rule;
    return result;
}

std::string WrongTypeText(std::string_view key, std::string_view value) {
    std::string s = "参数 ";
    s.append(key);
    s.append(" 的类型不正确, 已使用 ");
    s.append(value);
    return s;
}

std::string NotIntegerText(std::string_view key, double value) {
    // Shortest form, and a point whatever the process locale says.
    char number[64];
    const auto written = std::to_chars(number, number + sizeof number, value);
    std::string s = "参数 ";
    s.append(key);
    s.append(" 的值 ");
    // to_chars writes no terminating zero; written.ptr marks where the number ends.
    s.append(number, written.ptr);
    s.append(" 不是整数，须为整数秒");
    return s;
}

std::string OutOfRangeText(std::string_view key, int64_t value, std::string_view allowed) {
    std::string s = "参数 ";
    s.append(key);
    s.append(" 的值 ");
    s.append(std::to_string(value));
    s.append(" 无效，允许值：");
    s.append(allowed);
    return s;
}

bool HasParam(const Json::Value& object, const char* key) {
    return object.isObject() && object.isMember(key) && !object[key].isNull();
}

bool ParseJsonText(std::string_view text, Json::Value& root) {
    if (text.empty()) return false;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    try {
        // The reader takes both ends of the range, so the view needs no terminating zero. The
        // error text is discarded.
        return reader->parse(text.data(), text.data() + text.size(), &root, &errors);
    } catch (const std::exception&) {
        // The reader throws past its nesting limit instead of failing.
        root = Json::Value();
        return false;
    }
}

void ParamProblems::Range(const char* key, int64_t value, int64_t low, int64_t high) {
    if (value >= low && value <= high) return;
    Add(key, OutOfRangeText(key, value, std::to_string(low) + "~" + std::to_string(high)));
}

namespace {

// Builds the list while comparing and drops it on a match. Value 3 against 1 and 2 adds a line
// ending in "1、2"; an empty set refuses every value.
template <class List>
void AddUnlessOneOf(ParamProblems& problems, const char* key, int64_t value, const List& allowed) {
    std::string list;
    for (int64_t a : allowed) {
        if (a == value) return;
        if (!list.empty()) list += "、";
        list += std::to_string(a);
    }
    problems.Add(key, OutOfRangeText(key, value, list));
}

}  // namespace

void ParamProblems::OneOf(const char* key, int64_t value, std::initializer_list<int64_t> allowed) {
    AddUnlessOneOf(*this, key, value, allowed);
}

void ParamProblems::OneOf(const char* key, int64_t value, std::span<const int32_t> allowed) {
    AddUnlessOneOf(*this, key, value, allowed);
}

}  // namespace orvo
