// Hand-made capture files for the capture tests: TCP segments wrapped in the
// link layer under test and written with libpcap, and a sink that keeps what
// the reader delivered as text.

#pragma once

#include <gtest/gtest.h>
#include <pcap/pcap.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "capture/capture_reader.h"
#include "capture/tcp_packet.h"

namespace orvo::capture::test {

// The process id keeps test processes that run side by side apart. Within one process the same
// name gives the same path, so a second Write under a name replaces the first file. Nothing is
// created here.
inline std::string TempPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() /
            ("orvo_capture_" + std::to_string(::getpid()) + "_" + name))
        .string();
}

// The parse result is dereferenced unchecked, so `address` must be a valid IPv4 or IPv6 literal.
inline Endpoint Ep(const std::string& address, uint16_t port) {
    return *ParseEndpoint(address, port);
}

// The link layers a field capture comes in.
enum class Link { Ethernet, EthernetVlan, EthernetQinQ, Sll, Sll2, Raw, Null, Loop };

// Must agree with Wrap: this value goes into the file header and tells the reader which link
// header to expect. The three Ethernet kinds share one value because VLAN tags sit inside the
// frame, where the reader has to find them.
inline int DltOf(Link link) {
    switch (link) {
        case Link::Ethernet:
        case Link::EthernetVlan:
        case Link::EthernetQinQ:
            return DLT_EN10MB;
        case Link::Sll:
            return DLT_LINUX_SLL;
        case Link::Sll2:
            return DLT_LINUX_SLL2;
        case Link::Raw:
            return DLT_RAW;
        case Link::Null:
            return DLT_NULL;
        case Link::Loop:
            return DLT_LOOP;
    }
    return DLT_RAW;
}

// Frames gather in memory in the order of the Add calls, and that is their order in the file;
// timestamps do not sort them.
class CaptureBuilder {
public:
    explicit CaptureBuilder(Link link = Link::Raw) : m_link(link) {}

    // One segment at `usec`; `snap` cuts what was captured of the frame.
    CaptureBuilder& Add(const Endpoint& src, const Endpoint& dst, uint32_t seq, uint32_t ack,
                        uint8_t flags, const std::vector<uint8_t>& payload, int64_t usec = 0,
                        size_t snap = 0) {
        TcpSegment s;
        s.src = src;
        s.dst = dst;
        s.seq = seq;
        s.ack = ack;
        s.flags = flags;
        s.payload = payload.data();
        s.size = payload.size();
        std::vector<uint8_t> ip;
        AppendIpPacket(ip, s, 0);
        // A time of 0 means the next tick of m_clock, so an explicit time leaves the clock alone
        // and may lie before that of an earlier frame.
        Frame f{usec == 0 ? ++m_clock : usec, Wrap(ip, src.v6), 0};
        // Taken before the cut, so that the file can say how long the frame was on the wire.
        f.wireLength = f.bytes.size();
        if (snap > 0 && snap < f.bytes.size()) f.bytes.resize(snap);
        m_frames.push_back(std::move(f));
        return *this;
    }

    std::string Write(const std::string& name) const {
        const std::string path = TempPath(name);
        // A dead handle captures nothing; it supplies the link type and snapshot length for the
        // file header.
        pcap_t* pcap = pcap_open_dead(DltOf(m_link), 65535);
        pcap_dumper_t* dumper = pcap_dump_open(pcap, path.c_str());
        for (const Frame& f : m_frames) {
            pcap_pkthdr h{};
            // 1000250 becomes 1 second and 250 microseconds.
            h.ts.tv_sec = static_cast<time_t>(f.usec / 1000000);
            h.ts.tv_usec = static_cast<suseconds_t>(f.usec % 1000000);
            // caplen counts the bytes stored, len those on the wire; caplen below len is how a
            // reader recognises a cut frame.
            h.caplen = static_cast<bpf_u_int32>(f.bytes.size());
            h.len = static_cast<bpf_u_int32>(f.wireLength);
            // pcap_dump has the signature of a pcap_loop callback, hence the dumper passed as
            // u_char*.
            pcap_dump(reinterpret_cast<u_char*>(dumper), &h, f.bytes.data());
        }
        // Closing flushes the file, which has to happen before a caller opens the returned path.
        pcap_dump_close(dumper);
        pcap_close(pcap);
        return path;
    }

private:
    struct Frame {
        int64_t usec;
        std::vector<uint8_t> bytes;
        size_t wireLength;
    };

    std::vector<uint8_t> Wrap(const std::vector<uint8_t>& ip, bool v6) const {
        // The EtherType, high octet first: 0x0800 for IPv4, 0x86DD for IPv6.
        const uint8_t t0 = v6 ? 0x86 : 0x08, t1 = v6 ? 0xDD : 0x00;
        std::vector<uint8_t> head;
        switch (m_link) {
            case Link::Ethernet:
                head = {2, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 2, t0, t1};
                break;
            case Link::EthernetVlan:
                // The tag stands where the EtherType would, which moves t0 and t1 four octets
                // back.
                head = {2, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 2, 0x81, 0x00, 0x00, 0x0A, t0, t1};
                break;
            case Link::EthernetQinQ:
                // Two tags, so the IP packet starts at octet 22 instead of 14.
                head = {2, 0,    0,    0,    0,    1,    2,    0,    0,    0,  0,
                        2, 0x88, 0xA8, 0x00, 0x64, 0x81, 0x00, 0x00, 0x0A, t0, t1};
                break;
            case Link::Sll:  // packet type, ARPHRD_ETHER, address length, address, protocol
                head = {0, 0, 0, 1, 0, 6, 2, 0, 0, 0, 0, 1, 0, 0, t0, t1};
                break;
            case Link::Sll2:  // protocol, reserved, interface, ARPHRD, type, address length,
                              // address
                head = {t0, t1, 0, 0, 0, 0, 0, 2, 0, 1, 0, 6, 2, 0, 0, 0, 0, 1, 0, 0};
                break;
            case Link::Raw:
                break;
            case Link::Null: {  // the address family in the capturing host's order
                const uint32_t family = v6 ? 10 : 2;
                head.resize(4);
                std::memcpy(head.data(), &family, 4);
                break;
            }
            // The same four-octet family field as Null, but in network order, so the value is in
            // the last octet. IPv6 is 24 here and 10 above, as the number differs between systems.
            case Link::Loop:
                head = {0, 0, 0, static_cast<uint8_t>(v6 ? 24 : 2)};
                break;
        }
        head.insert(head.end(), ip.begin(), ip.end());
        // A bare 40-octet IPv4 acknowledgement makes a 54-octet frame and gets 6 octets of
        // padding. The reader must take the length from the IP header, or these would pass for
        // payload.
        if (m_link == Link::Ethernet && head.size() < 60) head.resize(60);  // padding on the wire
        return head;
    }

    Link m_link;
    int64_t m_clock = 1765800000000000;
    std::vector<Frame> m_frames;
};

// What the reader delivered, connection by connection: each chunk as
// "M:hex" or "D:hex" (master, device), a gap as "M:<gap N>"; Stream() joins
// one direction's chunks.
struct Collected : CaptureSink {
    struct Conn {
        ConnectionInfo info;
        std::vector<std::string> chunks;
        std::vector<int64_t> times;
        // Chunk borders disappear in the result, so a test can compare content without depending
        // on how it was split. Gaps stay visible in their place.
        std::string Stream(bool fromMaster) const {
            std::string s;
            const std::string tag = fromMaster ? "M:" : "D:";
            for (const std::string& c : chunks) {
                if (c.compare(0, 2, tag) == 0) s += (s.empty() ? "" : " ") + c.substr(2);
            }
            return s;
        }
    };
    std::vector<Conn> connections;
    std::vector<int> ended;  // ids, in the order their connections ended

    // The position in `connections` is the id minus one, which needs ids counted from 1 in the
    // order of announcement; OnChunk checks this.
    void OnConnection(const ConnectionInfo& c) override { connections.push_back({c, {}, {}}); }
    void OnConnectionEnd(int id) override {
        EXPECT_EQ(std::count(ended.begin(), ended.end(), id), 0) << "ended twice: " << id;
        ended.push_back(id);
    }
    void OnChunk(int id, const CaptureChunk& chunk) override {
        // at() throws for an id that was not announced, instead of reading past the end.
        Conn& conn = connections.at(static_cast<size_t>(id - 1));
        EXPECT_EQ(conn.info.id, id);
        EXPECT_EQ(std::count(ended.begin(), ended.end(), id), 0) << "a chunk after the end: " << id;
        std::string text = chunk.fromMaster ? "M:" : "D:";
        // A gap has a length but no octets to print, so data and size are left unread.
        if (chunk.gap > 0) {
            text += "<gap " + std::to_string(chunk.gap) + ">";
        } else {
            static const char kHex[] = "0123456789ABCDEF";
            for (size_t i = 0; i < chunk.size; ++i) {
                if (i) text += ' ';
                text += kHex[chunk.data[i] >> 4];
                text += kHex[chunk.data[i] & 0x0F];
            }
        }
        conn.chunks.push_back(text);
        conn.times.push_back(chunk.usec);
    }
};

}  // namespace orvo::capture::test
