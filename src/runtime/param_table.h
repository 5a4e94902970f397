#pragma once
// A master's integer parameters as one table: each row names the key in the
// parameter file, the member it fills, the default, what the master can use
// and the unit. The reader, the check at Start and the property pane's check
// all walk the same rows, so they cannot disagree.

#include <json/value.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <string>

#include "runtime/json_params.h"

namespace orvo {

struct ParamLimit {
    int64_t low;
    int64_t high;
};

// Any 32-bit value: the key is read but never refused.
inline constexpr ParamLimit kAnyInt32{std::numeric_limits<int32_t>::min(),
                                      std::numeric_limits<int32_t>::max()};

template <class Params>
struct IntParamRow {
    const char* key;
    int32_t Params::*member;
    int32_t def;
    ParamLimit limit = kAnyInt32;
    const char* unit = "";  // as the catalogue's help text names it ("秒", "毫秒", ...)
    // Not empty: only these values (the choices of a select item).
    std::span<const int32_t> oneOf = {};
    // A number with a fraction is refused, never cut (a timer of 2.5 s).
    bool whole = false;
    // A length member: when it holds 1 the field has one octet, and
    // limitOneOctet applies instead of limit.
    int32_t Params::*sizedBy = nullptr;
    ParamLimit limitOneOctet = kAnyInt32;
    // Another member this one may not exceed, and that member's key; with
    // strictlyBelow it must stay below it.
    int32_t Params::*notAbove = nullptr;
    const char* notAboveKey = nullptr;
    bool strictlyBelow = false;

    // What the master can use, given the other values (a field's length).
    ParamLimit LimitFor(const Params& p) const {
        return sizedBy != nullptr && p.*sizedBy == 1 ? limitOneOctet : limit;
    }
};

using ParamComplaint = std::function<void(const char* key, const std::string& line)>;

template <class Params>
void ApplyDefaults(std::span<const IntParamRow<Params>> rows, Params& p) {
    for (const IntParamRow<Params>& row : rows) p.*row.member = row.def;
}

// Reads each row's key of `object` (ReadIntParam's rules: absent or null keeps
// what the member holds). Text and values of the wrong type, and a fraction
// where a whole number belongs, get a line.
template <class Params>
void ReadIntRows(std::span<const IntParamRow<Params>> rows, const Json::Value& object, Params& p,
                 const ParamComplaint& wrong) {
    for (const IntParamRow<Params>& row : rows) {
        ParamRead how = ParamRead::Default;
        const int32_t value = ReadIntParam(object, row.key, p.*row.member, &how);
        p.*row.member = value;
        if (how == ParamRead::FromText || how == ParamRead::WrongType) {
            wrong(row.key, WrongTypeText(row.key, std::to_string(value)));
        } else if (how == ParamRead::Truncated && row.whole) {
            wrong(row.key, NotIntegerText(row.key, object[row.key].asDouble()));
        }
    }
}

// A line for each value the master cannot use, in row order.
template <class Params>
void CheckIntRows(std::span<const IntParamRow<Params>> rows, const Params& p,
                  ParamProblems& problems) {
    for (const IntParamRow<Params>& row : rows) {
        const int32_t value = p.*row.member;
        if (!row.oneOf.empty()) {
            problems.OneOf(row.key, value, row.oneOf);
            continue;
        }
        const ParamLimit limit = row.LimitFor(p);
        problems.Range(row.key, value, limit.low, limit.high);
        if (row.notAbove == nullptr) continue;
        // Only between two values that are each usable; the other member's
        // own row reports it otherwise.
        const int32_t other = p.*row.notAbove;
        ParamLimit otherLimit = limit;
        for (const IntParamRow<Params>& r : rows) {
            if (r.member == row.notAbove) otherLimit = r.LimitFor(p);
        }
        const int64_t highest = row.strictlyBelow ? int64_t{other} - 1 : other;
        if (value >= limit.low && value <= limit.high && other >= otherLimit.low &&
            other <= otherLimit.high && value > highest) {
            problems.Add(row.key,
                         OutOfRangeText(row.key, value,
                                        std::to_string(limit.low) + "~" + std::to_string(highest) +
                                            (row.strictlyBelow ? "（小于 " : "（不大于 ") +
                                            row.notAboveKey + "）"));
        }
    }
}

}  // namespace orvo
