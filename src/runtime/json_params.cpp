#include "runtime/json_params.h"

#include <cmath>
#include <limits>

namespace orvo {

int32_t LeadingInt(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' ||
                               text[i] == '\n' || text[i] == '\v' || text[i] == '\f'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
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
    if (object.isObject() && object.isMember(key)) {
        const Json::Value& v = object[key];
        if (v.isNull()) {
            rule = ParamRead::Default;
        } else if (v.isInt()) {
            rule = ParamRead::Exact;
            result = v.asInt();
        } else if (v.isNumeric() && !v.isBool()) {
            double d = std::trunc(v.asDouble());
            rule = ParamRead::Truncated;
            if (std::isnan(d)) {
                result = 0;
            } else if (d >= 2147483647.0) {
                result = std::numeric_limits<int32_t>::max();
            } else if (d <= -2147483648.0) {
                result = std::numeric_limits<int32_t>::min();
            } else {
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

}  // namespace orvo
