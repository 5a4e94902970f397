/*
 * Builds and recognises the frames of IEC 104, holding no state between calls. The builders return
 * whole frames ready to send. On the receiving side ScanApci judges the front of a byte buffer and
 * leaves the decoding to ParseApci, while NoiseLength tells how far to skip when the front is no
 * frame.
 */
#include "iec60870/apci_codec.h"

#include <cstring>

namespace orvo::iec104 {

std::vector<uint8_t> BuildUFrame(uint8_t function) {
    return {kStartByte, 0x04, function, 0x00, 0x00, 0x00};
}

std::vector<uint8_t> BuildSFrame(uint16_t vr) {
    std::vector<uint8_t> f = {kStartByte, 0x04, 0x01, 0x00, 0x00, 0x00};
    PutSequence(&f[4], vr);
    return f;
}

std::vector<uint8_t> BuildIFrame(uint16_t vs, uint16_t vr, const uint8_t* asdu, size_t size) {
    std::vector<uint8_t> f(kApciSize + size);
    f[0] = kStartByte;
    // Counts the four control octets and the ASDU, not the start and length octets: a 10-byte ASDU
    // gives 14 in a 16-byte frame.
    f[1] = static_cast<uint8_t>(size + 4);
    PutSequence(&f[2], vs);
    PutSequence(&f[4], vr);
    if (size > 0) std::memcpy(&f[kApciSize], asdu, size);
    return f;
}

namespace {

bool LengthOctetFits(uint8_t length) {
    return length >= kMinLengthOctet && length <= kMaxLengthOctet;
}

}  // namespace

// Takes exactly one frame, with no bytes after it. Every check comes before the first write, so
// apci is unchanged on false.
bool ParseApci(const uint8_t* frame, size_t size, Apci& apci) {
    if (frame == nullptr || size < kApciSize || frame[0] != kStartByte) return false;
    if (!LengthOctetFits(frame[1]) || static_cast<size_t>(frame[1]) + 2 != size) return false;
    const FrameFormat format = FormatOf(frame[2]);
    // S- and U-frames are the control field alone.
    if (format != FRAME_I && size != kApciSize) return false;
    apci = Apci{};
    apci.format = format;
    apci.length = size;
    switch (apci.format) {
        case FRAME_I:
            apci.sendSeq = GetSequence(&frame[2]);
            apci.receiveSeq = GetSequence(&frame[4]);
            break;
        case FRAME_S:
            apci.receiveSeq = GetSequence(&frame[4]);
            break;
        case FRAME_U:
            apci.function = frame[2];
            break;
    }
    return true;
}

ApciScan ScanApci(const uint8_t* data, size_t count, Apci& apci) {
    // Fewer than six bytes always wait, even if the first is no start octet.
    if (count < kApciSize) return ApciScan::NeedMore;
    if (data[0] != kStartByte || !LengthOctetFits(data[1])) return ApciScan::Noise;
    const size_t size = static_cast<size_t>(data[1]) + 2;
    if (count < size) return ApciScan::NeedMore;
    if (ParseApci(data, size, apci)) return ApciScan::Frame;
    // Reached when an S- or U-frame claims more than its control field. The length is still filled
    // in, so the frame's extent is known.
    apci = Apci{};
    apci.format = FormatOf(data[2]);
    apci.length = size;
    return ApciScan::Invalid;
}

size_t NoiseLength(const uint8_t* data, size_t count) {
    // The search starts at the second byte, since a start octet in front may be the one just
    // rejected; so at least one byte goes. With the next start octet at index 3 the result is 3.
    if (count <= 1) return count;
    const void* next = std::memchr(data + 1, kStartByte, count - 1);
    return next ? static_cast<size_t>(static_cast<const uint8_t*>(next) - data) : count;
}

}  // namespace orvo::iec104
