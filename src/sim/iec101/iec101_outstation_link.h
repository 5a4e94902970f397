#pragma once
// What the two halves of the 101 outstation share: link function codes, and
// packing information objects into ASDUs.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "sim/iec101/iec101_outstation.h"

namespace orvo::sim::outstation101 {

// Link functions.
inline constexpr uint8_t FN_RESET = 0;
inline constexpr uint8_t FN_TEST = 2;
inline constexpr uint8_t FN_USER_CONFIRMED = 3;
inline constexpr uint8_t FN_USER_UNCONFIRMED = 4;
inline constexpr uint8_t FN_REQUEST_STATUS = 9;
inline constexpr uint8_t FN_CLASS1 = 10;
inline constexpr uint8_t FN_CLASS2 = 11;
inline constexpr uint8_t S_ACK = 0;
inline constexpr uint8_t S_NACK = 1;
inline constexpr uint8_t S_USER_DATA = 8;
inline constexpr uint8_t S_NO_DATA = 9;
inline constexpr uint8_t S_STATUS = 11;
inline constexpr uint8_t S_NOT_IMPLEMENTED = 15;

// Room for information objects in one ASDU: a variable frame holds at most 255
// bytes from the control field on.
inline constexpr size_t kMaxObjectBytes = 230;

inline void PutU16(Bytes& out, int value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

inline void PutFloat(Bytes& out, float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

inline void PutI32(Bytes& out, int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

// Groups objects into ASDUs. With `sequence` a run of consecutive addresses
// goes out as SQ = 1 (one address, then the values).
template <typename Point, typename PutValue>
std::vector<Bytes> PackObjects(const Ft12Format& fmt, int pubAddr, uint8_t ti, uint8_t cot,
                               const std::vector<Point>& points, size_t valueSize, bool sequence,
                               PutValue putValue) {
    std::vector<Bytes> asdus;
    size_t i = 0;
    while (i < points.size()) {
        size_t n = 1;
        if (sequence) {
            while (i + n < points.size() && points[i + n].address == points[i].address + int(n) &&
                   2 + (n + 1) * valueSize <= kMaxObjectBytes && n < 127)
                ++n;
        }
        if (sequence && n > 1) {
            Bytes asdu = BuildAsduHeader(fmt, ti, static_cast<uint8_t>(0x80 | n), cot, 0, pubAddr);
            PutU16(asdu, points[i].address);
            for (size_t k = 0; k < n; ++k) putValue(asdu, points[i + k]);
            asdus.push_back(std::move(asdu));
            i += n;
            continue;
        }
        n = std::min({points.size() - i, kMaxObjectBytes / (2 + valueSize), size_t{127}});
        Bytes asdu = BuildAsduHeader(fmt, ti, static_cast<uint8_t>(n), cot, 0, pubAddr);
        for (size_t k = 0; k < n; ++k) {
            PutU16(asdu, points[i + k].address);
            putValue(asdu, points[i + k]);
        }
        asdus.push_back(std::move(asdu));
        i += n;
    }
    return asdus;
}

}  // namespace orvo::sim::outstation101
