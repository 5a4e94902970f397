#pragma once
// What a row of a point table should hold, checked field by field so that a
// failure names every field that differs. Fields left empty are not checked.

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "iec60870/point_format.h"
#include "iec60870/records.h"

namespace orvo::test {

struct ExpectedPoint {
    int kind;
    int point;
    std::string value;
    std::optional<uint32_t> quality;  // PointQuality bits
    std::optional<std::string> time;  // as PointTimeText shows it; "" no time tag
};

inline ::testing::AssertionResult PointIs(const PointUpdate& u, const ExpectedPoint& e) {
    std::ostringstream diff;
    if (u.kind != e.kind) diff << " kind " << u.kind << " (expected " << e.kind << ")";
    if (u.point != e.point) diff << " point " << u.point << " (expected " << e.point << ")";
    const std::string value = PointValueText(u);
    if (e.value != value) diff << " value \"" << value << "\" (expected \"" << e.value << "\")";
    if (e.quality && u.quality != *e.quality)
        diff << " quality 0x" << std::hex << u.quality << " (expected 0x" << *e.quality << ")"
             << std::dec;
    if (e.time && PointTimeText(u.time) != *e.time)
        diff << " time \"" << PointTimeText(u.time) << "\" (expected \"" << *e.time << "\")";
    if (diff.str().empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "point " << e.kind << "/" << e.point << ":" << diff.str();
}

// The rows in order, one for one.
inline ::testing::AssertionResult PointsAre(const std::vector<PointUpdate>& actual,
                                            const std::vector<ExpectedPoint>& expected) {
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure()
               << actual.size() << " points (expected " << expected.size() << ")";
    ::testing::AssertionResult all = ::testing::AssertionSuccess();
    for (size_t i = 0; i < expected.size(); ++i) {
        ::testing::AssertionResult one = PointIs(actual[i], expected[i]);
        if (!one) {
            if (all) all = ::testing::AssertionFailure();
            all << "\n  #" << i << " " << one.message();
        }
    }
    return all;
}

}  // namespace orvo::test
