#pragma once
// Byte-string helpers for the framing tables of the FT1.2 tests.

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace orvo::frame_bytes {

inline std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const std::vector<uint8_t>& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The frame with its checksum octet (the one before the end octet) spoiled.
inline std::vector<uint8_t> BadChecksum(std::vector<uint8_t> frame) {
    frame[frame.size() - 2] ^= 0x01;
    return frame;
}

}  // namespace orvo::frame_bytes
