// Reads a capture file (pcap or pcapng, through libpcap) back into the byte
// streams of the connections it holds: each TCP connection's two directions
// are put back in order (segments out of order, retransmitted or
// overlapping), a hole that never arrived becomes a gap, and the master's side
// is found from the SYN, else from the side that sends STARTDT, else from the
// device's port.

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "capture/tcp_packet.h"

namespace orvo::capture {

// How the master's side of a connection was told.
enum class MasterSide : uint8_t { Syn, StartDt, Port };

struct ConnectionInfo {
    int id = 0;  // 1, 2, ... in the order the connections are announced
    Endpoint master, device;
    MasterSide how = MasterSide::Syn;

    // The line that names the connection, as an operator reads it.
    std::string Describe() const;
};

// A run of bytes of one direction in stream order, or a gap (`gap` bytes of
// that direction that the capture does not hold; then `size` is 0).
struct CaptureChunk {
    int64_t usec = 0;  // capture time, microseconds since the epoch (UTC)
    bool fromMaster = true;
    const uint8_t* data = nullptr;  // valid during the call only
    size_t size = 0;
    uint64_t gap = 0;
};

class CaptureSink {
public:
    virtual ~CaptureSink() = default;
    // Before the first chunk of a connection.
    virtual void OnConnection(const ConnectionInfo& connection) = 0;
    virtual void OnChunk(int connection, const CaptureChunk& chunk) = 0;
    // After the last chunk of a connection (FIN both ways, RST, a new SYN on
    // the same endpoints, the file's end): what the sink keeps for it can go.
    virtual void OnConnectionEnd(int /*connection*/) {}
    // Asked before each packet: true ends the reading there (the reader of a
    // window that closes).
    virtual bool Stopped() const { return false; }
};

// TCP connections followed at once, at the most. A connection is forgotten
// when it ends; one that starts while this many are open is not followed (and
// counted), so that a capture of any number of connections reads in bounded
// memory.
constexpr size_t kMaxOpenConnections = 1024;

struct ReadOptions {
    // TCP connections with one of these ports on either side are read; the
    // side with the port is the device when nothing else tells.
    std::vector<uint16_t> ports = {2404, 2405};
    size_t maxOpenConnections = kMaxOpenConnections;
};

struct ReadResult {
    bool ok = true;
    std::string error;           // operator text when !ok
    uint64_t packets = 0;        // every packet of the file
    uint64_t otherPackets = 0;   // not TCP of a port read (other traffic, fragments)
    uint64_t retransmitted = 0;  // payload bytes seen before, left out
    int connections = 0;
    // Connections that started while maxOpenConnections were open: not read.
    uint64_t connectionsNotFollowed = 0;
    size_t mostOpen = 0;  // connections followed at once, at the most
};

// Chunks arrive in the order the file completes them; several connections
// that overlap in time interleave, each chunk naming its own. What the file
// held before an error (a truncated file) is delivered, then !ok.
ReadResult ReadCapture(const std::string& path, const ReadOptions& options, CaptureSink& sink);

}  // namespace orvo::capture
