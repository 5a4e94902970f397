/*
 * Converts between a TCP segment and the raw IPv4 or IPv6 packet that carries it, and between an
 * endpoint and its text. AppendIpPacket lays out both headers in network byte order and fills in
 * the checksums; ParseIpPacket walks the headers back, checking lengths against the packet's end,
 * and yields nothing for fragments and other protocols. No state is kept between calls.
 */
#include "capture/tcp_packet.h"

#include <arpa/inet.h>

#include <cstring>

namespace orvo::capture {
namespace {

constexpr size_t kIpv4Header = 20;
constexpr size_t kIpv6Header = 40;
constexpr size_t kTcpHeader = 20;
constexpr uint8_t kProtoTcp = 6;

void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
void Put32(uint8_t* p, uint32_t v) {
    Put16(p, static_cast<uint16_t>(v >> 16));
    Put16(p + 2, static_cast<uint16_t>(v));
}
uint16_t Get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(Get16(p)) << 16 | Get16(p + 2);
}

// Ones' complement sum of 16-bit words, not yet folded.
uint32_t Sum(const uint8_t* p, size_t size, uint32_t sum = 0) {
    for (; size > 1; p += 2, size -= 2) sum += Get16(p);
    // An odd last byte counts as the high half of a word padded with zero.
    if (size == 1) sum += static_cast<uint32_t>(p[0]) << 8;
    return sum;
}
// Adds the carries back into the low 16 bits until none is left, then inverts: 0x2ABCD becomes
// 0xABCF, and the result is 0x5430.
uint16_t Fold(uint32_t sum) {
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

}  // namespace

std::string Endpoint::Text() const {
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(v6 ? AF_INET6 : AF_INET, address.data(), text, sizeof text);
    return (v6 ? "[" + std::string(text) + "]" : std::string(text)) + ":" + std::to_string(port);
}

// Takes numeric addresses only, IPv4 first; host names are not resolved and give nullopt.
std::optional<Endpoint> ParseEndpoint(const std::string& address, uint16_t port) {
    Endpoint e;
    e.port = port;
    if (inet_pton(AF_INET, address.c_str(), e.address.data()) == 1) return e;
    e.v6 = true;
    if (inet_pton(AF_INET6, address.c_str(), e.address.data()) == 1) return e;
    return std::nullopt;
}

// The source's family decides the layout for both ends, so they must match. The payload must not
// lie in `out`, which resize may move, and must fit the 16-bit length fields.
void AppendIpPacket(std::vector<uint8_t>& out, const TcpSegment& s, uint16_t ipId) {
    const size_t ipHeader = s.src.v6 ? kIpv6Header : kIpv4Header;
    const size_t tcpLength = kTcpHeader + s.size;
    const size_t start = out.size();
    out.resize(start + ipHeader + tcpLength);
    uint8_t* ip = out.data() + start;
    // Clears the checksum fields too, which must be zero while the sums are taken.
    std::memset(ip, 0, ipHeader + kTcpHeader);
    uint32_t pseudo = 0;
    if (s.src.v6) {
        ip[0] = 0x60;
        Put16(ip + 4, static_cast<uint16_t>(tcpLength));
        ip[6] = kProtoTcp;
        ip[7] = 64;
        std::memcpy(ip + 8, s.src.address.data(), 16);
        std::memcpy(ip + 24, s.dst.address.data(), 16);
        pseudo = Sum(ip + 8, 32);
    } else {
        ip[0] = 0x45;
        Put16(ip + 2, static_cast<uint16_t>(kIpv4Header + tcpLength));
        Put16(ip + 4, ipId);
        ip[6] = 0x40;  // don't fragment
        ip[8] = 64;
        ip[9] = kProtoTcp;
        std::memcpy(ip + 12, s.src.address.data(), 4);
        std::memcpy(ip + 16, s.dst.address.data(), 4);
        Put16(ip + 10, Fold(Sum(ip, kIpv4Header)));
        pseudo = Sum(ip + 12, 8);
    }
    pseudo += kProtoTcp + static_cast<uint32_t>(tcpLength);
    uint8_t* tcp = ip + ipHeader;
    Put16(tcp, s.src.port);
    Put16(tcp + 2, s.dst.port);
    Put32(tcp + 4, s.seq);
    Put32(tcp + 8, (s.flags & kTcpAck) ? s.ack : 0);
    // Header length in 32-bit words, in the high four bits: 20 / 4 = 5 gives 0x50.
    tcp[12] = (kTcpHeader / 4) << 4;
    tcp[13] = s.flags;
    Put16(tcp + 14, 65535);
    if (s.size > 0) std::memcpy(tcp + kTcpHeader, s.payload, s.size);
    Put16(tcp + 16, Fold(Sum(tcp, tcpLength, pseudo)));
}

// The payload of the result points into `p`, so it is valid no longer than that buffer. Checksums
// are not verified.
std::optional<TcpSegment> ParseIpPacket(const uint8_t* p, size_t size) {
    if (size < 1) return std::nullopt;
    TcpSegment s;
    size_t headerLength = 0;
    size_t end = size;  // the IP packet's own end (a link layer may pad after it)
    const int version = p[0] >> 4;
    if (version == 4) {
        if (size < kIpv4Header) return std::nullopt;
        headerLength = static_cast<size_t>(p[0] & 0x0F) * 4;
        const size_t total = Get16(p + 2);
        if (headerLength < kIpv4Header || total < headerLength || p[9] != kProtoTcp) {
            return std::nullopt;
        }
        // A fragment carries part of a segment only (the first one a header
        // without all its payload); field devices do not fragment.
        if ((Get16(p + 6) & 0x3FFF) != 0) return std::nullopt;
        // A 40-byte ACK padded to 46 bytes ends at 40, so the padding is not taken for payload. If
        // the buffer holds less than `total`, `end` stays at `size`.
        if (total < end) end = total;
        std::memcpy(s.src.address.data(), p + 12, 4);
        std::memcpy(s.dst.address.data(), p + 16, 4);
    } else if (version == 6) {
        if (size < kIpv6Header) return std::nullopt;
        s.src.v6 = s.dst.v6 = true;
        std::memcpy(s.src.address.data(), p + 8, 16);
        std::memcpy(s.dst.address.data(), p + 24, 16);
        const size_t total = kIpv6Header + Get16(p + 4);
        if (total < end) end = total;
        uint8_t next = p[6];
        headerLength = kIpv6Header;
        // Hop-by-hop, routing and destination options come before TCP; a
        // fragment header means a fragment, which is left out as for IPv4.
        while (next == 0 || next == 43 || next == 60) {
            if (headerLength + 8 > end) return std::nullopt;
            const uint8_t* ext = p + headerLength;
            next = ext[0];
            // The length byte counts 8-byte units beyond the first: 0 means 8 bytes, 2 means 24.
            headerLength += (static_cast<size_t>(ext[1]) + 1) * 8;
        }
        if (next != kProtoTcp) return std::nullopt;
    } else {
        return std::nullopt;
    }
    // Checked after the walk above, as options or extensions can push the TCP header past the end.
    if (headerLength + kTcpHeader > end) return std::nullopt;
    const uint8_t* tcp = p + headerLength;
    const size_t tcpHeader = static_cast<size_t>(tcp[12] >> 4) * 4;
    if (tcpHeader < kTcpHeader || headerLength + tcpHeader > end) return std::nullopt;
    s.src.port = Get16(tcp);
    s.dst.port = Get16(tcp + 2);
    s.seq = Get32(tcp + 4);
    s.ack = Get32(tcp + 8);
    s.flags = tcp[13];
    s.payload = tcp + tcpHeader;
    // For a 152-byte packet with 20 bytes of IP and 32 of TCP header this is 100; a bare ACK gives
    // 0.
    s.size = end - headerLength - tcpHeader;
    return s;
}

}  // namespace orvo::capture
