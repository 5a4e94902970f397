#pragma once
// The point update that one short float from a device (type 13, object
// address 1, good quality, spontaneous) decodes to: what the tables and the
// trend charts receive, with the value exactly as sent.

#include <cstdint>
#include <cstring>
#include <vector>

#include "iec60870/information_objects.h"
#include "iec60870/records.h"

namespace orvo::test {

inline PointUpdate DecodedShortFloat(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const uint8_t body[] = {1,
                            0,
                            0,
                            static_cast<uint8_t>(bits),
                            static_cast<uint8_t>(bits >> 8),
                            static_cast<uint8_t>(bits >> 16),
                            static_cast<uint8_t>(bits >> 24),
                            0};
    std::vector<PointUpdate> points;
    std::vector<ObjectDetail> details;
    DecodeInformationObjects(*FindInfoObjectType(13), ObjectLayout{}, false, 1, 3, body,
                             sizeof body, PointBases{}, points, details);
    return points.at(0);  // throws, failing the test, when nothing was decoded
}

}  // namespace orvo::test
