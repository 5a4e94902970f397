/*
 * Builds the FT1.2 frames the station sends and finds the master's frames in the received byte
 * stream. On the way out, an ASDU header from BuildAsduHeader gets its objects and is wrapped by
 * BuildVariable, while BuildFixed carries link services without data. On the way in, Feed appends
 * bytes to a buffer and Next, called until it returns false, takes one frame from its front or
 * drops a byte and tries again. Field widths come from Ft12Format on both paths, so they must
 * match the master's.
 */
#include "sim/iec101/ft12_framing.h"

namespace orvo::sim {

// The sum is kept modulo 256: 0xFF and 0x02 give 0x01.
uint8_t Ft12Checksum(const uint8_t* data, size_t length) {
    uint8_t sum = 0;
    for (size_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + data[i]);
    return sum;
}

// Low octet first: 0x6001 in two bytes goes out as 01 60. With one byte the high part is dropped.
static void PutAddr(Bytes& out, int value, int length) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    if (length == 2) out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

Bytes BuildFixed(const Ft12Format& fmt, uint8_t control, int linkAddr) {
    Bytes out{FT12_FIXED_START, control};
    PutAddr(out, linkAddr, fmt.linkAddrLen);
    // The checksum leaves out the start octet: control 0x49 to two-byte address 1 becomes 10 49 01
    // 00 4A 16.
    out.push_back(Ft12Checksum(out.data() + 1, out.size() - 1));
    out.push_back(FT12_END);
    return out;
}

Bytes BuildVariable(const Ft12Format& fmt, uint8_t control, int linkAddr, const Bytes& asdu) {
    Bytes body{control};
    PutAddr(body, linkAddr, fmt.linkAddrLen);
    body.insert(body.end(), asdu.begin(), asdu.end());
    // The length counts control, address and ASDU in a single octet, so the body must stay within
    // 255 bytes.
    const auto length = static_cast<uint8_t>(body.size());
    Bytes out;
    out.reserve(body.size() + 6);
    for (uint8_t b : {FT12_VARIABLE_START, length, length, FT12_VARIABLE_START}) out.push_back(b);
    out.insert(out.end(), body.begin(), body.end());
    out.push_back(Ft12Checksum(body.data(), body.size()));
    out.push_back(FT12_END);
    return out;
}

void Ft12Parser::Feed(const uint8_t* data, size_t length) {
    buffer_.insert(buffer_.end(), data, data + length);
}

void Ft12Parser::Drop(size_t count, bool badFrame) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(count));
    skipped_ += count;
    if (badFrame) ++badFrames_;
}

static int ReadAddr(const uint8_t* p, int length) {
    return length == 2 ? p[0] | (p[1] << 8) : p[0];
}

bool Ft12Parser::Next(Ft12Frame& frame) {
    while (!buffer_.empty()) {
        const uint8_t first = buffer_[0];
        if (first == FT12_SINGLE_ACK) {
            frame = Ft12Frame{};
            frame.kind = Ft12Frame::SingleAck;
            frame.raw = {first};
            buffer_.erase(buffer_.begin());
            return true;
        }
        if (first == FT12_FIXED_START) {
            // Start, control, checksum and end make 4; a two-byte address gives 6, with the sum
            // over the 3 bytes at index 1 to 3.
            const size_t total = 4 + static_cast<size_t>(fmt_.linkAddrLen);
            if (buffer_.size() < total) return false;
            const uint8_t sum = Ft12Checksum(&buffer_[1], total - 3);
            if (buffer_[total - 2] != sum || buffer_[total - 1] != FT12_END) {
                // Only the start octet goes, because a real frame may begin among the bytes behind
                // it.
                Drop(1, true);
                continue;
            }
            frame = Ft12Frame{};
            frame.kind = Ft12Frame::Fixed;
            frame.control = buffer_[1];
            frame.linkAddr = ReadAddr(&buffer_[2], fmt_.linkAddrLen);
            frame.raw.assign(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(total));
            buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(total));
            return true;
        }
        if (first == FT12_VARIABLE_START) {
            if (buffer_.size() < 4) return false;
            const size_t length = buffer_[1];
            // A body shorter than control and address would put the ASDU's start after its end.
            // With a two-byte address, length 3 is the least and gives an empty ASDU.
            if (buffer_[2] != length || buffer_[3] != FT12_VARIABLE_START ||
                length < 1 + static_cast<size_t>(fmt_.linkAddrLen)) {
                Drop(1, true);
                continue;
            }
            const size_t total = length + 6;
            // The unfinished frame stays in the buffer until Feed brings the rest.
            if (buffer_.size() < total) return false;
            if (buffer_[4 + length] != Ft12Checksum(&buffer_[4], length) ||
                buffer_[5 + length] != FT12_END) {
                Drop(1, true);
                continue;
            }
            frame = Ft12Frame{};
            frame.kind = Ft12Frame::Variable;
            frame.control = buffer_[4];
            frame.linkAddr = ReadAddr(&buffer_[5], fmt_.linkAddrLen);
            const size_t asduStart = 5 + static_cast<size_t>(fmt_.linkAddrLen);
            frame.asdu.assign(buffer_.begin() + static_cast<std::ptrdiff_t>(asduStart),
                              buffer_.begin() + static_cast<std::ptrdiff_t>(4 + length));
            frame.raw.assign(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(total));
            buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(total));
            return true;
        }
        // No frame starts with this byte, so it counts as skipped but not as a bad frame.
        Drop(1, false);
    }
    return false;
}

bool ParseAsduHeader(const Ft12Format& fmt, const Bytes& asdu, AsduHeader& header) {
    const size_t length = 2 + static_cast<size_t>(fmt.cotLen + fmt.pubAddrLen);
    if (asdu.size() < length) return false;
    header.ti = asdu[0];
    header.vsq = asdu[1];
    header.cot = asdu[2];
    header.originator = fmt.cotLen == 2 ? asdu[3] : 0;
    // The address follows the cause field: index 4 with a two-byte cause, 3 with one byte.
    header.commonAddr = ReadAddr(&asdu[2 + fmt.cotLen], fmt.pubAddrLen);
    header.headerLength = length;
    return true;
}

Bytes BuildAsduHeader(const Ft12Format& fmt, uint8_t ti, uint8_t vsq, uint8_t cot, int originator,
                      int commonAddr) {
    Bytes out{ti, vsq, cot};
    if (fmt.cotLen == 2) out.push_back(static_cast<uint8_t>(originator & 0xFF));
    PutAddr(out, commonAddr, fmt.pubAddrLen);
    return out;
}

}  // namespace orvo::sim
