// IP and TCP headers for the segments a capture holds: built for the writer
// (and the tests' hand-made captures), taken apart for the reader.

#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvo::capture {

// An IPv4 or IPv6 address with a TCP port.
struct Endpoint {
    bool v6 = false;
    std::array<uint8_t, 16> address{};  // IPv4 in the first four octets
    uint16_t port = 0;

    // "192.0.2.1:2404" or "[2001:db8::1]:2404".
    std::string Text() const;
    auto operator<=>(const Endpoint&) const = default;
};

// A numeric address ("127.0.0.1", "::1") with a port; nullopt when it is not one.
std::optional<Endpoint> ParseEndpoint(const std::string& address, uint16_t port);

enum TcpFlag : uint8_t {
    kTcpFin = 0x01,
    kTcpSyn = 0x02,
    kTcpRst = 0x04,
    kTcpPsh = 0x08,
    kTcpAck = 0x10,
};

// One TCP segment of a capture.
struct TcpSegment {
    Endpoint src, dst;
    uint32_t seq = 0, ack = 0;
    uint8_t flags = 0;
    const uint8_t* payload = nullptr;
    size_t size = 0;
};

// Appends an IP packet (v4 or v6 after the endpoints, which must agree)
// carrying `segment`, checksums filled in.
void AppendIpPacket(std::vector<uint8_t>& out, const TcpSegment& segment, uint16_t ipId);

// Takes apart an IP packet; nullopt when it is not an unfragmented TCP
// segment. The payload points into `packet` and stops at what was captured.
std::optional<TcpSegment> ParseIpPacket(const uint8_t* packet, size_t size);

}  // namespace orvo::capture
