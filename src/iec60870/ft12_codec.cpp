#include "iec60870/ft12_codec.h"

#include <cstring>

namespace orvo::ft12 {

namespace {

int PutLinkAddress(int linkAddr, int linkAddrLen, uint8_t* out) {
    int n = 0;
    if (linkAddrLen >= 1) out[n++] = static_cast<uint8_t>(linkAddr & 0xFF);
    if (linkAddrLen >= 2) out[n++] = static_cast<uint8_t>((linkAddr >> 8) & 0xFF);
    return n;
}

Scan Skip(ScanFault fault) {
    Scan s;
    s.result = ScanResult::Skip;
    s.length = 1;
    s.fault = fault;
    return s;
}

Scan Whole(const uint8_t* data, int length) {
    Scan s;
    s.result = ScanResult::Frame;
    s.length = length;
    s.endOk = length == 1 || data[length - 1] == END;
    return s;
}

}  // namespace

uint8_t Checksum(const uint8_t* data, size_t count) {
    unsigned sum = 0;
    for (size_t i = 0; i < count; ++i) sum += data[i];
    return static_cast<uint8_t>(sum);
}

int BuildFixedFrame(uint8_t control, int linkAddr, int linkAddrLen, uint8_t* out) {
    int n = 0;
    out[n++] = START_FIXED;
    out[n++] = control;
    n += PutLinkAddress(linkAddr, linkAddrLen, out + n);
    out[n] = Checksum(out + 1, static_cast<size_t>(n - 1));
    ++n;
    out[n++] = END;
    return n;
}

int BuildVariableFrame(uint8_t control, int linkAddr, int linkAddrLen, const uint8_t* asdu,
                       int asduLength, uint8_t* out) {
    if (asduLength < 0 || asduLength > MaxAsduLength(linkAddrLen)) return 0;
    if (asduLength > 0 && asdu == nullptr) return 0;
    int n = 4;
    out[n++] = control;
    n += PutLinkAddress(linkAddr, linkAddrLen, out + n);
    if (asduLength > 0) std::memcpy(out + n, asdu, static_cast<size_t>(asduLength));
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

int BuildSingleChar(uint8_t* out) {
    out[0] = SINGLE_CHAR;
    return 1;
}

Scan ScanFrame(const uint8_t* b, size_t count, int linkAddrLen) {
    Scan wait;
    if (count == 0) return wait;
    const size_t have = count;
    switch (b[0]) {
        case SINGLE_CHAR:
            return Whole(b, 1);
        case START_FIXED: {
            const int length = FixedFrameLength(linkAddrLen);
            if (have < static_cast<size_t>(length)) return wait;
            if (b[2 + linkAddrLen] != Checksum(b + 1, static_cast<size_t>(1 + linkAddrLen)))
                return Skip(ScanFault::FixedChecksum);
            return Whole(b, length);
        }
        case START_VARIABLE: {
            if (have < 3) return wait;
            const int l = b[1];
            if (l < 2) return Skip(ScanFault::VariableLength);
            // Not a 68 L L 68 header: a stray 0x68 in noise. Waiting for
            // L + 6 octets would hold the real frames behind it.
            if (b[2] != l || (have >= 4 && b[3] != START_VARIABLE))
                return Skip(ScanFault::VariableHeader);
            if (have < static_cast<size_t>(l) + 6) return wait;
            if (b[4 + l] != Checksum(b + 4, static_cast<size_t>(l)))
                return Skip(ScanFault::VariableChecksum);
            return Whole(b, l + 6);
        }
        default:
            return Skip(ScanFault::NotAStart);
    }
}

}  // namespace orvo::ft12
