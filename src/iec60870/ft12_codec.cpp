/*
 * Tells whether a byte stream begins with a whole frame, with one still arriving, or with an octet
 * to drop. ScanFrame chooses the format by the first octet and keeps no state, so the caller
 * removes `length` octets after a Frame or Skip and calls again.
 */
#include "iec60870/ft12_codec.h"

namespace orvo::ft12 {

namespace {

Scan Skip(ScanFault fault) {
    Scan s;
    s.result = ScanResult::Skip;
    // One octet only, because a real frame may start at the very next one.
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
            // With a 1-octet link address the sum covers b[1] and b[2], and is compared with b[3].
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
            // L counts from the control octet: L = 9 makes 15 octets, with the checksum at index
            // 13.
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
