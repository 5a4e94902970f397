#pragma once
// FT1.2 frames of IEC 60870-5-101: the fixed frame (0x10, control, link
// address, checksum, 0x16), the variable frame (0x68 L L 0x68, control, link
// address, ASDU, checksum, 0x16) and the single character 0xE5. Pure
// functions over bytes; the link procedures decide what the fields mean.
//
// The link address takes 0, 1 or 2 octets (low octet first).

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace orvo::ft12 {

constexpr uint8_t START_FIXED = 0x10;
constexpr uint8_t START_VARIABLE = 0x68;
constexpr uint8_t SINGLE_CHAR = 0xE5;
constexpr uint8_t END = 0x16;

// ---- control field ----
constexpr uint8_t CONTROL_DIR = 0x80;  // balanced transmission: direction
constexpr uint8_t CONTROL_PRM = 0x40;  // 1 = from the primary station
constexpr uint8_t CONTROL_FCB = 0x20;  // primary: frame count bit
constexpr uint8_t CONTROL_FCV = 0x10;  // primary: FCB valid
constexpr uint8_t CONTROL_ACD = 0x20;  // secondary: class 1 data waiting
constexpr uint8_t CONTROL_DFC = 0x10;  // secondary: data flow control (busy)
constexpr uint8_t CONTROL_FUNCTION = 0x0F;

// Function codes sent by the primary station (PRM = 1).
constexpr int FN_RESET_LINK = 0;
constexpr int FN_TEST_LINK = 2;
constexpr int FN_USER_DATA_CONFIRMED = 3;
constexpr int FN_USER_DATA_UNCONFIRMED = 4;
constexpr int FN_REQUEST_STATUS = 9;
constexpr int FN_REQUEST_CLASS1 = 10;
constexpr int FN_REQUEST_CLASS2 = 11;

// Answered by the secondary station (PRM = 0).
constexpr int FN_ACK = 0;
constexpr int FN_NACK = 1;
constexpr int FN_USER_DATA = 8;
constexpr int FN_NO_DATA = 9;
constexpr int FN_STATUS_OF_LINK = 11;

// A control octet. FCB is only set together with FCV; for a secondary
// station's answer `fcb` and `fcv` carry ACD and DFC, which sit in the same bits.
constexpr uint8_t Control(int function, bool prm, bool fcv, bool fcb) {
    uint8_t c = static_cast<uint8_t>(function & CONTROL_FUNCTION);
    if (prm) c |= CONTROL_PRM;
    if (fcv) c |= CONTROL_FCV;
    if (fcv && fcb) c |= CONTROL_FCB;
    return c;
}
constexpr int FunctionOf(uint8_t control) {
    return control & CONTROL_FUNCTION;
}

// The sum of the octets modulo 256.
inline uint8_t Checksum(const uint8_t* data, size_t count) {
    unsigned sum = 0;
    for (size_t i = 0; i < count; ++i) sum += data[i];
    return static_cast<uint8_t>(sum);
}

// Length of a fixed frame: 4 octets around the link address.
constexpr int FixedFrameLength(int linkAddrLen) {
    return 4 + linkAddrLen;
}
// Length of a variable frame around `asduLength` octets of ASDU.
constexpr int VariableFrameLength(int linkAddrLen, int asduLength) {
    return 7 + linkAddrLen + asduLength;
}
// The most ASDU octets a variable frame takes (L is one octet).
constexpr int MaxAsduLength(int linkAddrLen) {
    return 255 - 1 - linkAddrLen;
}

// Where the ASDU starts in a variable frame.
constexpr int AsduOffset(int linkAddrLen) {
    return 5 + linkAddrLen;
}

// Each writes the frame at `out` and returns its length. `out` holds
// FixedFrameLength / VariableFrameLength octets. The link address is cut to
// `linkAddrLen` octets; an ASDU longer than MaxAsduLength is not written
// (answer 0). The ASDU may already sit in place, at out + AsduOffset: it is
// then not copied.
// (Inline: the masters build a frame for every request they poll with.)
inline int PutLinkAddress(int linkAddr, int linkAddrLen, uint8_t* out) {
    int n = 0;
    if (linkAddrLen >= 1) out[n++] = static_cast<uint8_t>(linkAddr & 0xFF);
    if (linkAddrLen >= 2) out[n++] = static_cast<uint8_t>((linkAddr >> 8) & 0xFF);
    return n;
}
inline int BuildFixedFrame(uint8_t control, int linkAddr, int linkAddrLen, uint8_t* out) {
    int n = 0;
    out[n++] = START_FIXED;
    out[n++] = control;
    n += PutLinkAddress(linkAddr, linkAddrLen, out + n);
    out[n] = Checksum(out + 1, static_cast<size_t>(n - 1));
    ++n;
    out[n++] = END;
    return n;
}
inline int BuildVariableFrame(uint8_t control, int linkAddr, int linkAddrLen, const uint8_t* asdu,
                              int asduLength, uint8_t* out) {
    if (asduLength < 0 || asduLength > MaxAsduLength(linkAddrLen)) return 0;
    if (asduLength > 0 && asdu == nullptr) return 0;
    int n = 4;
    out[n++] = control;
    n += PutLinkAddress(linkAddr, linkAddrLen, out + n);
    if (asduLength > 0 && asdu != out + n)
        std::memcpy(out + n, asdu, static_cast<size_t>(asduLength));
    n += asduLength;
    const int length = n - 4;
    out[0] = START_VARIABLE;
    out[1] = static_cast<uint8_t>(length);
    out[2] = static_cast<uint8_t>(length);
    out[3] = START_VARIABLE;
    out[n] = Checksum(out + 4, static_cast<size_t>(length));
    ++n;
    out[n++] = END;
    return n;
}
inline int BuildSingleChar(uint8_t* out) {
    out[0] = SINGLE_CHAR;
    return 1;
}

// What the start of a byte stream holds.
enum class ScanResult {
    NeedMore,  // a frame may start here: wait for more octets
    Frame,     // a whole frame of `length` octets, checksum right
    Skip,      // not a frame: drop the first octet and look again
};
enum class ScanFault {
    None,
    NotAStart,         // the first octet starts no frame
    FixedChecksum,     // fixed frame whose checksum is wrong
    VariableLength,    // variable frame whose L is below 2
    VariableHeader,    // 0x68 not followed by L L 0x68
    VariableChecksum,  // variable frame whose checksum is wrong
};
struct Scan {
    ScanResult result = ScanResult::NeedMore;
    int length = 0;                     // Frame: octets of the frame
    ScanFault fault = ScanFault::None;  // Skip: why
    bool endOk = true;                  // Frame: the last octet is 0x16
};

// Looks at `data` for one frame at its start. A broken header is told as
// soon as the octets that show it are there, so a stray 0x68 in line noise
// never holds back the frames behind it. The end octet is reported, not
// required: a caller that insists on it treats !endOk as a Skip.
Scan ScanFrame(const uint8_t* data, size_t count, int linkAddrLen);

}  // namespace orvo::ft12
