#pragma once
// A point update as a master posts it, for the tests that feed point
// consumers (the point check, its record) directly.

#include <cstdint>

#include "iec60870/records.h"

namespace orvo::test {

inline PointUpdate Update(int kind, int32_t point, double value, uint8_t ti = 0,
                          PointValueKind valueKind = PointValueKind::Scaled) {
    PointUpdate u;
    u.kind = kind;
    u.point = point;
    u.typeId = ti;
    u.valueKind = valueKind;
    u.value = value;
    return u;
}

}  // namespace orvo::test
