/*
 * Synthesises a pcap file of raw IP packets, with no live interface, for one loopback TCP
 * connection. Every packet goes through one lambda, which builds the segment, stamps and writes
 * it, then advances the sender's sequence number and the clock. Those counters are shared between
 * calls, so the order of calls is the order of the stream.
 */
#pragma once
// The large capture the read-back benchmarks share: a 104 connection's
// handshake and STARTDT, then `frames` I-frames from the device, one
// short-float value each (the master's S acknowledgements left out).

#include <pcap/pcap.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "capture/tcp_packet.h"

namespace orvo::bench {

inline void WriteFloodCapture(const std::string& file, int64_t frames) {
    pcap_t* pcap = pcap_open_dead(DLT_RAW, 65535);
    pcap_dumper_t* dumper = pcap_dump_open(pcap, file.c_str());
    const capture::Endpoint m = *capture::ParseEndpoint("127.0.0.1", 41000);
    const capture::Endpoint d = *capture::ParseEndpoint("127.0.0.1", 2404);
    // Unsigned, so they wrap modulo 2^32 as TCP sequence numbers do, even in a very long flood.
    uint32_t mseq = 1000, dseq = 5000;
    int64_t usec = 1765800000000000;
    std::vector<uint8_t> packet;
    auto put = [&](bool fromMaster, uint8_t flags, const std::vector<uint8_t>& payload) {
        capture::TcpSegment s;
        s.src = fromMaster ? m : d;
        s.dst = fromMaster ? d : m;
        s.seq = fromMaster ? mseq : dseq;
        s.ack = fromMaster ? dseq : mseq;
        s.flags = flags;
        s.payload = payload.data();
        s.size = payload.size();
        packet.clear();
        capture::AppendIpPacket(packet, s, 0);
        pcap_pkthdr h{};
        h.ts.tv_sec = static_cast<time_t>(usec / 1000000);
        h.ts.tv_usec = static_cast<suseconds_t>(usec % 1000000);
        h.caplen = h.len = static_cast<bpf_u_int32>(packet.size());
        pcap_dump(reinterpret_cast<u_char*>(dumper), &h, packet.data());
        (fromMaster ? mseq : dseq) += static_cast<uint32_t>(payload.size());
        usec += 50;
    };
    put(true, capture::kTcpSyn, {});
    // A SYN takes one sequence number though it carries no payload, so the lambda's payload count
    // misses it; the SYN-ACK must acknowledge 1001.
    mseq += 1;
    put(false, capture::kTcpSyn | capture::kTcpAck, {});
    dseq += 1;
    put(true, capture::kTcpPsh | capture::kTcpAck, {0x68, 0x04, 0x07, 0x00, 0x00, 0x00});
    put(false, capture::kTcpPsh | capture::kTcpAck, {0x68, 0x04, 0x0B, 0x00, 0x00, 0x00});
    for (int64_t i = 0; i < frames; ++i) {
        // The 15-bit send number sits above bit 0, which stays 0 to mark an I-frame: frame 200
        // gives 400, sent as 0x90 0x01, and frame 32768 starts again at 0.
        const uint16_t ns = static_cast<uint16_t>((i & 0x7FFF) << 1);
        // Cycles through 0x4001 to 0x4200, so the third address octet can stay 0.
        const uint32_t ioa = 0x4001 + static_cast<uint32_t>(i % 512);
        // Eighths are exact in binary, so values from 0 to 124.875 survive unrounded.
        float value = static_cast<float>(i % 1000) / 8.0f;
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        put(false, capture::kTcpPsh | capture::kTcpAck,
            {0x68,
             0x12,
             static_cast<uint8_t>(ns),
             static_cast<uint8_t>(ns >> 8),
             0x00,
             0x00,
             0x0D,
             0x01,
             0x03,
             0x00,
             0x01,
             0x00,
             static_cast<uint8_t>(ioa),
             static_cast<uint8_t>(ioa >> 8),
             0x00,
             static_cast<uint8_t>(bits),
             static_cast<uint8_t>(bits >> 8),
             static_cast<uint8_t>(bits >> 16),
             static_cast<uint8_t>(bits >> 24),
             0x00});
    }
    pcap_dump_close(dumper);
    pcap_close(pcap);
}

}  // namespace orvo::bench
