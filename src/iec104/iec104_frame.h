#pragma once
// APCI framing of IEC 60870-5-104: start byte, length, four control octets.
// Shared by the master and the outstation simulator.

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "iec60870/asdu_types.h"

namespace orvo::iec104 {

constexpr uint8_t kStartByte = 0x68;
constexpr int kApciSize = 6;
constexpr int kMaxFrameSize = 255;
constexpr int kAsduHeaderSize = 6;  // TI, VSQ, COT (2), common address (2)

constexpr uint8_t U_STARTDT_ACT = 0x07;
constexpr uint8_t U_STARTDT_CON = 0x0B;
constexpr uint8_t U_STOPDT_ACT = 0x13;
constexpr uint8_t U_STOPDT_CON = 0x23;
constexpr uint8_t U_TESTFR_ACT = 0x43;
constexpr uint8_t U_TESTFR_CON = 0x83;

using iec60870::COT_ACT_CON;
using iec60870::COT_ACT_TERM;
using iec60870::COT_ACTIVATION;
using iec60870::COT_COUNTER_INTERROGATED;
using iec60870::COT_DEACT_CON;
using iec60870::COT_DEACTIVATION;
using iec60870::COT_INTERROGATED;
using iec60870::COT_NEGATIVE;
using iec60870::COT_SPONTANEOUS;

enum FrameFormat { FRAME_I, FRAME_S, FRAME_U };

// By the first control octet: both low bits set = U, bit 0 = S, else I.
inline FrameFormat FormatOf(uint8_t control1) {
    if ((control1 & 0x03) == 0x03) return FRAME_U;
    if (control1 & 0x01) return FRAME_S;
    return FRAME_I;
}

// Sequence numbers travel modulo 32768, shifted left by one.
inline void PutSequence(uint8_t* out, uint16_t n) {
    out[0] = static_cast<uint8_t>((n << 1) & 0xFF);
    out[1] = static_cast<uint8_t>((n >> 7) & 0xFF);
}
inline uint16_t GetSequence(const uint8_t* in) {
    return static_cast<uint16_t>(((in[1] << 7) | (in[0] >> 1)) & 0x7FFF);
}

inline std::vector<uint8_t> BuildUFrame(uint8_t function) {
    return {kStartByte, 0x04, function, 0x00, 0x00, 0x00};
}

inline std::vector<uint8_t> BuildSFrame(uint16_t vr) {
    std::vector<uint8_t> f = {kStartByte, 0x04, 0x01, 0x00, 0x00, 0x00};
    PutSequence(&f[4], vr);
    return f;
}

// An I-frame around `asdu` (at most 249 bytes).
inline std::vector<uint8_t> BuildIFrame(uint16_t vs, uint16_t vr, const uint8_t* asdu,
                                        size_t size) {
    std::vector<uint8_t> f(kApciSize + size);
    f[0] = kStartByte;
    f[1] = static_cast<uint8_t>(size + 4);
    PutSequence(&f[2], vs);
    PutSequence(&f[4], vr);
    for (size_t i = 0; i < size; ++i) f[kApciSize + i] = asdu[i];
    return f;
}

inline void PutU16(uint8_t* out, uint32_t v) {
    out[0] = static_cast<uint8_t>(v & 0xFF);
    out[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}
inline void PutU24(uint8_t* out, uint32_t v) {
    PutU16(out, v);
    out[2] = static_cast<uint8_t>((v >> 16) & 0xFF);
}
inline uint32_t GetU16(const uint8_t* in) {
    return in[0] | (in[1] << 8);
}
inline uint32_t GetU24(const uint8_t* in) {
    return in[0] | (in[1] << 8) | (in[2] << 16);
}

// printf into a string.
inline std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string Format(const char* format, ...) {
    char small[256];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) return {};
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::string s(static_cast<size_t>(n) + 1, '\0');
    va_start(args, format);
    std::vsnprintf(s.data(), s.size(), format, args);
    va_end(args);
    s.resize(static_cast<size_t>(n));
    return s;
}

}  // namespace orvo::iec104
