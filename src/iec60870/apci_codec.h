#pragma once
// The APCI of IEC 60870-5-104: start octet 0x68, the length of what follows,
// and four control octets that make an I-, S- or U-format frame. Pure
// functions over bytes, used by the master and the outstation simulator.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvo::iec104 {

constexpr uint8_t kStartByte = 0x68;
constexpr int kApciSize = 6;
constexpr int kMaxFrameSize = 255;
// The length octet counts the control octets and the ASDU.
constexpr int kMinLengthOctet = 4;
constexpr int kMaxLengthOctet = 253;
constexpr size_t kMaxAsduSize = kMaxLengthOctet - 4;

// Sequence numbers count modulo 32768.
constexpr uint16_t kSeqMask = 0x7FFF;

// U-format functions (the first control octet).
constexpr uint8_t U_STARTDT_ACT = 0x07;
constexpr uint8_t U_STARTDT_CON = 0x0B;
constexpr uint8_t U_STOPDT_ACT = 0x13;
constexpr uint8_t U_STOPDT_CON = 0x23;
constexpr uint8_t U_TESTFR_ACT = 0x43;
constexpr uint8_t U_TESTFR_CON = 0x83;

enum FrameFormat { FRAME_I, FRAME_S, FRAME_U };

// By the first control octet: both low bits set = U, bit 0 = S, else I.
constexpr FrameFormat FormatOf(uint8_t control1) {
    if ((control1 & 0x03) == 0x03) return FRAME_U;
    if (control1 & 0x01) return FRAME_S;
    return FRAME_I;
}

// Sequence numbers travel shifted left by one, low octet first.
inline void PutSequence(uint8_t* out, uint16_t n) {
    out[0] = static_cast<uint8_t>((n << 1) & 0xFF);
    out[1] = static_cast<uint8_t>((n >> 7) & 0xFF);
}
inline uint16_t GetSequence(const uint8_t* in) {
    return static_cast<uint16_t>(((in[1] << 7) | (in[0] >> 1)) & kSeqMask);
}

std::vector<uint8_t> BuildUFrame(uint8_t function);
// Acknowledges up to, not including, `vr`.
std::vector<uint8_t> BuildSFrame(uint16_t vr);
// An I-frame around `asdu`, which the caller keeps within kMaxAsduSize.
std::vector<uint8_t> BuildIFrame(uint16_t vs, uint16_t vr, const uint8_t* asdu, size_t size);

// A received APCI.
struct Apci {
    FrameFormat format = FRAME_I;
    uint16_t sendSeq = 0;     // I: N(S)
    uint16_t receiveSeq = 0;  // I and S: N(R)
    uint8_t function = 0;     // U: the first control octet
    size_t length = 0;        // the whole frame, APCI and ASDU
};

// Reads the APCI of one whole frame of `size` octets. False when it is not
// one: shorter than an APCI, no start octet, a length octet out of range or
// not matching `size`, or an S- or U-frame with more than the control field.
bool ParseApci(const uint8_t* frame, size_t size, Apci& apci);

enum class ApciScan {
    NeedMore,  // too few octets to tell
    Frame,     // a whole frame at the start: `apci` is filled in
    Noise,     // no frame starts here: drop NoiseLength octets
    Invalid,   // framed by its length, yet no valid APDU: drop apci.length octets
};
// Looks for one frame at the start of a byte stream. A start octet followed
// by an impossible length is noise, so the frame behind it is not swallowed.
ApciScan ScanApci(const uint8_t* data, size_t count, Apci& apci);
// The octets before the next start octet after the first (all of them when
// there is none).
size_t NoiseLength(const uint8_t* data, size_t count);

}  // namespace orvo::iec104
