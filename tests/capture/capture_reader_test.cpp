// The capture reader: the link layers and IP versions field captures come in,
// TCP put back in order per direction, the master's side, several
// connections, and files it cannot read.

#include "capture/capture_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "capture_fixture.h"

namespace orvo::capture::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Both control frames have six octets, so the numbers in the tests below go from ISN + 1 to ISN +
// 7 once one has been sent.
const Bytes kStartDtAct = {0x68, 0x04, 0x07, 0x00, 0x00, 0x00};
const Bytes kStartDtCon = {0x68, 0x04, 0x0B, 0x00, 0x00, 0x00};
// An interrogation's activation confirmation, 16 octets.
const Bytes kActCon = {0x68, 0x0E, 0x00, 0x00, 0x02, 0x00, 0x64, 0x01,
                       0x07, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x14};

// Prints the half-open range [from, to), clipped to the buffer, so Hex(b, 5) runs to the end. The
// format matches the text in Collected, which lets the tests compare strings directly.
std::string Hex(const Bytes& b, size_t from = 0, size_t to = SIZE_MAX) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = from; i < b.size() && i < to; ++i) {
        if (!s.empty()) s += ' ';
        s += kHex[b[i] >> 4];
        s += kHex[b[i] & 0x0F];
    }
    return s;
}
// Half-open like Hex, but not clipped: `to` must not exceed b.size().
Bytes Slice(const Bytes& b, size_t from, size_t to) {
    return Bytes(b.begin() + from, b.begin() + to);
}

// The device's first data octet is number 0xFFFFFFF1, so 15 octets fit before the wrap and the
// last of kActCon's 16 has number 0. Plain comparison of sequence numbers would put it first.
constexpr uint32_t kIsnMaster = 1000, kIsnDevice = 0xFFFFFFF0;  // the device's wraps around

// `m` opens the connection. A SYN takes one sequence number, so the first data octet of each side
// is its ISN + 1.
void Handshake(CaptureBuilder& c, const Endpoint& m, const Endpoint& d) {
    c.Add(m, d, kIsnMaster, 0, kTcpSyn, {});
    c.Add(d, m, kIsnDevice, kIsnMaster + 1, kTcpSyn | kTcpAck, {});
    c.Add(m, d, kIsnMaster + 1, kIsnDevice + 1, kTcpAck, {});
}

// Removes the file after reading, so each call needs a fresh Write. A failed read is reported
// without stopping, since the function has to return what the sink collected.
Collected Read(const std::string& path, ReadResult* result = nullptr, ReadOptions options = {}) {
    Collected sink;
    ReadResult r = ReadCapture(path, options, sink);
    EXPECT_TRUE(r.ok) << r.error;
    if (result) *result = r;
    std::filesystem::remove(path);
    return sink;
}

TEST(CaptureReader, ReadsEveryLinkLayerAndIpVersion) {
    const Link links[] = {Link::Ethernet, Link::EthernetVlan, Link::EthernetQinQ, Link::Sll,
                          Link::Sll2,     Link::Raw,          Link::Null,         Link::Loop};
    // Eight link layers with two IP versions make 16 files, and the conversation and expectations
    // are the same for all of them.
    for (Link link : links) {
        for (bool v6 : {false, true}) {
            SCOPED_TRACE(testing::Message() << "link " << static_cast<int>(link) << " v6 " << v6);
            const Endpoint m = v6 ? Ep("2001:db8::10", 50000) : Ep("192.0.2.10", 50000);
            const Endpoint d = v6 ? Ep("2001:db8::20", 2404) : Ep("192.0.2.20", 2404);
            CaptureBuilder c(link);
            Handshake(c, m, d);
            // These explicit times lie far before the handshake's, which come from the builder's
            // clock. The reader is thus held to file order for the sequence of packets and to each
            // packet's own time for its chunk.
            c.Add(m, d, kIsnMaster + 1, kIsnDevice + 1, kTcpPsh | kTcpAck, kStartDtAct, 1000000);
            c.Add(d, m, kIsnDevice + 1, kIsnMaster + 7, kTcpPsh | kTcpAck, kStartDtCon, 1000250);
            ReadResult result;
            const Collected got = Read(c.Write("links.pcap"), &result);
            ASSERT_EQ(got.connections.size(), 1u);
            const auto& conn = got.connections[0];
            EXPECT_EQ(conn.info.master, m);
            EXPECT_EQ(conn.info.device, d);
            EXPECT_EQ(conn.info.how, MasterSide::Syn);
            EXPECT_EQ(conn.chunks,
                      (std::vector<std::string>{"M:" + Hex(kStartDtAct), "D:" + Hex(kStartDtCon)}));
            EXPECT_EQ(conn.times, (std::vector<int64_t>{1000000, 1000250}));
            // Three handshake packets and two with data. Zero other packets means that no header
            // variant made the reader set a packet aside.
            EXPECT_EQ(result.packets, 5u);
            EXPECT_EQ(result.otherPackets, 0u);
        }
    }
}

// The device sends one 16-octet frame, cut up, reordered, repeated or with parts missing, while
// the master's direction stays intact. Each case lists segments in the file's order and gives the
// device's stream as it should come out.
TEST(CaptureReader, PutsEachDirectionBackInOrder) {
    struct Segment {
        // Half-open offsets. An empty range such as {16, 16} sends no data and leaves just the
        // acknowledgement.
        size_t from, to;          // of kActCon
        size_t snap = 0;          // payload octets captured, when fewer
        bool masterAcks = false;  // the master then acknowledges all 16 octets
    };
    const struct {
        const char* name;
        std::vector<Segment> segments;
        // The expected text of Stream(false), gaps included. A gap is the distance to the next
        // octet held: {0, 3} and {9, 16} leave 9 - 3 = 6.
        std::string device;
        // Octets that came more than once. {0, 10} followed by {6, 16} repeats octets 6 to 9,
        // which makes 4; filling a hole for the first time adds nothing.
        uint64_t retransmitted;
    } cases[] = {
        {"one frame in three segments", {{0, 5}, {5, 11}, {11, 16}}, Hex(kActCon), 0},
        {"retransmitted", {{0, 16}, {0, 16}}, Hex(kActCon), 16},
        {"out of order", {{5, 16}, {0, 5}}, Hex(kActCon), 0},
        {"three out of order", {{11, 16}, {5, 11}, {0, 5}}, Hex(kActCon), 0},
        {"overlapping", {{0, 10}, {6, 16}}, Hex(kActCon), 4},
        {"overlapping out of order", {{6, 16}, {0, 10}}, Hex(kActCon), 4},
        {"a hole the master acknowledged", {{5, 16, 0, true}}, "<gap 5> " + Hex(kActCon, 5), 0},
        {"a hole at the file's end",
         {{0, 3}, {9, 16}},
         Hex(kActCon, 0, 3) + " <gap 6> " + Hex(kActCon, 9),
         0},
        {"a hole then the retransmission that fills it",
         {{9, 16}, {0, 9}, {0, 16}},
         Hex(kActCon),
         16},
        {"cut short by the snapshot length",
         {{0, 16, 10}, {16, 16, 0, true}},
         Hex(kActCon, 0, 10) + " <gap 6>",
         0},
    };
    const Endpoint m = Ep("192.0.2.10", 50000), d = Ep("192.0.2.20", 2404);
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        CaptureBuilder c;
        Handshake(c, m, d);
        // Gives the master's direction content of its own, so the check further down can show that
        // trouble in one direction leaves the other untouched.
        c.Add(m, d, kIsnMaster + 1, kIsnDevice + 1, kTcpPsh | kTcpAck, kStartDtAct);
        for (const Segment& s : tc.segments) {
            if (s.from < s.to) {
                // The snapshot counts from the start of the frame, and on the raw link 40 octets
                // of IPv4 and TCP headers come before the payload. With snap 10 the file keeps 50
                // of 56 octets, and the six missing ones must surface as a gap.
                c.Add(d, m, kIsnDevice + 1 + static_cast<uint32_t>(s.from), kIsnMaster + 7,
                      kTcpPsh | kTcpAck, Slice(kActCon, s.from, s.to), 0, s.snap ? 40 + s.snap : 0);
            }
            // The device's ISN + 1 + 16: the master has received the whole frame, so what is
            // absent from the file will not be sent again and the reader can report the gap.
            if (s.masterAcks) c.Add(m, d, kIsnMaster + 7, kIsnDevice + 17, kTcpAck, {});
        }
        ReadResult result;
        const Collected got = Read(c.Write("order.pcap"), &result);
        ASSERT_EQ(got.connections.size(), 1u);
        EXPECT_EQ(got.connections[0].Stream(false), tc.device);
        EXPECT_EQ(got.connections[0].Stream(true), Hex(kStartDtAct));
        EXPECT_EQ(result.retransmitted, tc.retransmitted);
    }
}

// The cases set the clues against each other: a SYN outweighs the port, STARTDT outweighs the port
// when there is no SYN, and the port decides when neither is present.
TEST(CaptureReader, FindsTheMastersSide) {
    const Endpoint low = Ep("192.0.2.10", 2404), high = Ep("192.0.2.20", 50000);
    const Endpoint custom = Ep("192.0.2.20", 19999);
    const struct {
        const char* name;
        bool syn;  // `first` opens the connection
        Endpoint first, second;
        // What each side sends, one segment apiece, with `first` always ahead in the file.
        Bytes firstSends, secondSends;
        uint16_t port;  // 0: the default ports
        Endpoint master;
        MasterSide how;
    } cases[] = {
        // The opener is the master, whatever its port.
        {"SYN", true, low, high, kActCon, kStartDtCon, 0, low, MasterSide::Syn},
        // Without a SYN, STARTDT tells even against the port, however late it comes.
        {"STARTDT", false, high, low, kActCon, kStartDtAct, 0, low, MasterSide::StartDt},
        {"port 2404", false, low, high, kActCon, kActCon, 0, high, MasterSide::Port},
        {"the port asked for", false, custom, high, kActCon, kActCon, 19999, high,
         MasterSide::Port},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        CaptureBuilder c;
        // Without the handshake the capture begins mid-stream, and the reader has to take its
        // starting numbers from the data segments themselves.
        if (tc.syn) Handshake(c, tc.first, tc.second);
        c.Add(tc.first, tc.second, kIsnMaster + 1, kIsnDevice + 1, kTcpPsh | kTcpAck,
              tc.firstSends);
        // The acknowledgement is + 17 because firstSends is the 16-octet kActCon in each case.
        c.Add(tc.second, tc.first, kIsnDevice + 1, kIsnMaster + 17, kTcpPsh | kTcpAck,
              tc.secondSends);
        ReadOptions options;
        // Replaces the port list instead of adding to it. With 0 the options keep their defaults.
        if (tc.port) options.ports = {tc.port};
        const Collected got = Read(c.Write("side.pcap"), nullptr, options);
        // In the STARTDT case the first chunk comes from `high` before anything shows that `low`
        // is the master. It is still expected as "D:", so the reader cannot hand it on with a
        // direction guessed from the port.
        ASSERT_EQ(got.connections.size(), 1u);
        const auto& conn = got.connections[0];
        EXPECT_EQ(conn.info.master, tc.master);
        EXPECT_EQ(conn.info.how, tc.how);
        // Every chunk came through, in the file's order, with the right direction.
        const bool firstIsMaster = tc.master == tc.first;
        EXPECT_EQ(conn.chunks,
                  (std::vector<std::string>{(firstIsMaster ? "M:" : "D:") + Hex(tc.firstSends),
                                            (firstIsMaster ? "D:" : "M:") + Hex(tc.secondSends)}));
    }
}

TEST(CaptureReader, DecodesSeveralConnectionsEachWithItsEndpoints) {
    const Endpoint d = Ep("192.0.2.20", 2404);
    const Endpoint m1 = Ep("192.0.2.10", 50001), m2 = Ep("192.0.2.11", 50002);
    // Neither end uses port 2404 and no SYN is seen, so this packet should count as other traffic
    // and open no connection.
    const Endpoint web = Ep("192.0.2.10", 50003), webServer = Ep("192.0.2.30", 80);
    CaptureBuilder c;
    Handshake(c, m1, d);
    Handshake(c, m2, d);
    // Interleaved: each chunk goes to its own connection.
    c.Add(m1, d, kIsnMaster + 1, kIsnDevice + 1, kTcpPsh | kTcpAck, kStartDtAct);
    // The same sequence numbers as on the first connection, so the endpoints alone tell the two
    // apart.
    c.Add(m2, d, kIsnMaster + 1, kIsnDevice + 1, kTcpPsh | kTcpAck, kStartDtAct);
    c.Add(webServer, web, 1, 1, kTcpPsh | kTcpAck, {'H', 'T', 'T', 'P'});  // other traffic
    c.Add(d, m2, kIsnDevice + 1, kIsnMaster + 7, kTcpPsh | kTcpAck, kStartDtCon);
    // The FIN follows six data octets, hence + 7, and takes a number itself, hence the + 8 in the
    // device's acknowledgement.
    c.Add(m1, d, kIsnMaster + 7, kIsnDevice + 1, kTcpFin | kTcpAck, {});
    c.Add(d, m1, kIsnDevice + 1, kIsnMaster + 8, kTcpFin | kTcpAck, {});
    // The first master reconnects from the same port: a new connection.
    Handshake(c, m1, d);
    // The device's data begins at the number its FIN had on the earlier connection. State left
    // over from that connection could make it look like a repeat.
    c.Add(d, m1, kIsnDevice + 1, kIsnMaster + 1, kTcpPsh | kTcpAck, kStartDtCon);
    ReadResult result;
    const Collected got = Read(c.Write("two.pcap"), &result);
    ASSERT_EQ(got.connections.size(), 3u);
    EXPECT_EQ(result.connections, 3);
    EXPECT_EQ(result.otherPackets, 1u);
    const Endpoint masters[] = {m1, m2, m1};
    // In the order in which the connections open. The third has just a device chunk, because its
    // master sends no data.
    const std::vector<std::string> chunks[] = {{"M:" + Hex(kStartDtAct)},
                                               {"M:" + Hex(kStartDtAct), "D:" + Hex(kStartDtCon)},
                                               {"D:" + Hex(kStartDtCon)}};
    for (size_t i = 0; i < 3; ++i) {
        const auto& conn = got.connections[i];
        EXPECT_EQ(conn.info.id, static_cast<int>(i + 1));
        EXPECT_EQ(conn.info.master, masters[i]);
        EXPECT_EQ(conn.info.device, d);
        EXPECT_EQ(conn.chunks, chunks[i]);
    }
    // The text carries the id, both endpoints and the clue that identified the master, here the
    // SYN.
    EXPECT_EQ(got.connections[1].info.Describe(),
              "连接 2: 主站 192.0.2.11:50002 <-> 从站 192.0.2.20:2404 (由连接建立报文判定主站)");
}

// Thousands of short connections, as a device that reconnects all day makes:
// each is forgotten (and its sink told) when it ends, so no more than one is
// held at a time.
TEST(CaptureReader, ForgetsEachConnectionWhenItEnds) {
    const Endpoint d = Ep("127.0.0.1", 2404);
    // Divisible by three, so each of the three endings below occurs 1000 times.
    constexpr int kConnections = 3000;
    CaptureBuilder c;
    for (int i = 0; i < kConnections; ++i) {
        // Few ports: endpoints come back, and a SYN on endpoints still open starts anew.
        const Endpoint m = Ep("127.0.0.1", static_cast<uint16_t>(41000 + i % 7));
        // Steps of 100 keep the ranges apart, as a connection uses fewer than ten numbers. A SYN
        // on reused endpoints therefore cannot pass for a retransmission of the earlier one.
        const uint32_t isn = kIsnMaster + static_cast<uint32_t>(i) * 100;
        c.Add(m, d, isn, 0, kTcpSyn, {});
        c.Add(d, m, kIsnDevice, isn + 1, kTcpSyn | kTcpAck, {});
        // This segment also completes the handshake, so no bare acknowledgement is sent.
        c.Add(m, d, isn + 1, kIsnDevice + 1, kTcpPsh | kTcpAck, kStartDtAct);
        // Seven ports and three endings share no factor, so each port meets each ending. The
        // connection of i = 2 stays open on port 41002 until i = 9 sends a new SYN there. At i = 8
        // those of 2 and 5 are still open beside the current one, which gives the peak of three.
        switch (i % 3) {
            case 0:  // FIN both ways, then the last acknowledgement (late: no new connection)
                c.Add(m, d, isn + 7, kIsnDevice + 1, kTcpFin | kTcpAck, {});
                c.Add(d, m, kIsnDevice + 1, isn + 8, kTcpFin | kTcpAck, {});
                c.Add(m, d, isn + 8, kIsnDevice + 2, kTcpAck, {});
                break;
            case 1:  // reset
                // A single reset from one side is enough to end the connection.
                c.Add(d, m, kIsnDevice + 1, isn + 7, kTcpRst, {});
                break;
            default:  // left open: the next SYN on these endpoints, or the file's end, ends it
                break;
        }
    }
    ReadResult result;
    const Collected got = Read(c.Write("many.pcap"), &result);
    EXPECT_EQ(result.connections, kConnections);
    // The one being read and the two left open on other ports that are not yet reused.
    EXPECT_EQ(result.mostOpen, 3u);
    EXPECT_EQ(result.connectionsNotFollowed, 0u);
    ASSERT_EQ(got.connections.size(), static_cast<size_t>(kConnections));
    // Includes the connections still open at the end of the file: their end is reported as well.
    EXPECT_EQ(got.ended.size(), static_cast<size_t>(kConnections));
    for (const Collected::Conn& conn : got.connections) {
        ASSERT_EQ(conn.chunks, std::vector<std::string>{"M:" + Hex(kStartDtAct)}) << conn.info.id;
    }
    // Those that closed (two in three) ended at once, before the next began.
    EXPECT_EQ(got.ended[0], 1);
    // The order is checked no further because the third connection stays open: its end comes after
    // those of several later ones.
    EXPECT_EQ(got.ended[1], 2);
}

// Beyond the bound of connections open at once, new ones are not followed,
// and counted; once some end, new ones are followed again.
TEST(CaptureReader, ConnectionsBeyondTheBoundAreCountedNotFollowed) {
    const Endpoint d = Ep("127.0.0.1", 2404);
    std::vector<Endpoint> m;
    for (uint16_t i = 0; i < 5; ++i) m.push_back(Ep("127.0.0.1", static_cast<uint16_t>(41000 + i)));
    CaptureBuilder c;
    // With a bound of two, m[0] and m[1] are followed, while m[2] and m[3] find no room.
    for (int i = 0; i < 4; ++i) Handshake(c, m[i], d);
    c.Add(m[2], d, kIsnMaster, 0, kTcpSyn, {});  // a retransmitted SYN counts once
    // All four send data, including the two not followed, whose segments must neither reach the
    // sink nor raise the count again.
    for (int i = 0; i < 4; ++i) {
        c.Add(m[i], d, kIsnMaster + 1, kIsnDevice + 1, kTcpPsh | kTcpAck, kStartDtAct);
    }
    // Closes both followed connections, which frees the two places.
    for (int i = 0; i < 2; ++i) {
        c.Add(m[i], d, kIsnMaster + 7, kIsnDevice + 1, kTcpFin | kTcpAck, {});
        c.Add(d, m[i], kIsnDevice + 1, kIsnMaster + 8, kTcpFin | kTcpAck, {});
    }
    // Room again: the third stays unread mid-stream, the fifth is followed.
    c.Add(d, m[2], kIsnDevice + 1, kIsnMaster + 7, kTcpPsh | kTcpAck, kStartDtCon);
    // Opens with a SYN while there is room, so this one is followed from its start.
    Handshake(c, m[4], d);
    c.Add(m[4], d, kIsnMaster + 1, kIsnDevice + 1, kTcpPsh | kTcpAck, kStartDtAct);
    ReadOptions options;
    options.maxOpenConnections = 2;
    ReadResult result;
    const Collected got = Read(c.Write("bound.pcap"), &result, options);
    // m[2] and m[3], counted per connection and not per packet.
    EXPECT_EQ(result.connectionsNotFollowed, 2u);
    EXPECT_EQ(result.mostOpen, 2u);
    ASSERT_EQ(got.connections.size(), 3u);
    // Connections that were not followed take no id: m[4] comes third, directly after m[1].
    const Endpoint followed[] = {m[0], m[1], m[4]};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(got.connections[i].info.master, followed[i]);
        EXPECT_EQ(got.connections[i].chunks, std::vector<std::string>{"M:" + Hex(kStartDtAct)});
    }
}

TEST(CaptureReader, FilesItCannotReadGiveAClearError) {
    const Endpoint m = Ep("192.0.2.10", 50000), d = Ep("192.0.2.20", 2404);
    CaptureBuilder c;
    Handshake(c, m, d);
    c.Add(m, d, kIsnMaster + 1, kIsnDevice + 1, kTcpPsh | kTcpAck, kStartDtAct);
    c.Add(d, m, kIsnDevice + 1, kIsnMaster + 7, kTcpPsh | kTcpAck, kStartDtCon);
    const std::string truncated = c.Write("truncated.pcap");
    // The last five octets belong to the payload of the fifth packet. Its record header is intact
    // but promises more than the file holds, so reading fails there, after four good packets.
    std::filesystem::resize_file(truncated, std::filesystem::file_size(truncated) - 5);
    const std::string text = TempPath("text.pcap");
    std::ofstream(text) << "这不是报文捕获文件\n";
    const std::string empty = TempPath("empty.pcap");
    // Creates an empty file through a temporary. With parentheses the line would declare a
    // variable called `empty` instead.
    std::ofstream{empty};
    const std::string wifi = TempPath("wifi.pcap");
    {
        pcap_t* p = pcap_open_dead(DLT_IEEE802_11, 65535);
        // A valid file header with no packets. libpcap can open it, so the refusal has to come
        // from the link type.
        pcap_dump_close(pcap_dump_open(p, wifi.c_str()));
        pcap_close(p);
    }
    const struct {
        std::string path;
        // A part of the message. The path is checked separately, because each error must name its
        // file.
        std::string says;
        size_t connections;  // delivered before the error
    } cases[] = {
        {truncated, "读取出错 (第 5 个报文)", 1},
        {text, "无法打开报文捕获文件", 0},
        {empty, "无法打开报文捕获文件", 0},
        {TempPath("missing.pcap"), "无法打开报文捕获文件", 0},
        {wifi, "链路类型不支持: IEEE802_11", 0},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.path);
        Collected sink;
        // Calls ReadCapture directly, since the Read helper expects success.
        const ReadResult r = ReadCapture(tc.path, {}, sink);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find(tc.says), std::string::npos) << r.error;
        EXPECT_NE(r.error.find(tc.path), std::string::npos) << r.error;
        // An error does not take back what was delivered: the truncated file still yields the
        // connection from its first four packets.
        EXPECT_EQ(sink.connections.size(), tc.connections);
        // For the missing file this returns false and does not throw.
        std::filesystem::remove(tc.path);
    }
}

}  // namespace
}  // namespace orvo::capture::test
