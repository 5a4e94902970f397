/*
 * Reads a packet capture through libpcap and turns its TCP traffic on the chosen ports into
 * ordered byte streams for a CaptureSink. ReadCapture strips each frame down to a TcpSegment and
 * hands it to Reader, which finds or creates the Connection for the two endpoints. A Connection
 * puts both directions back in sequence, reports lost bytes as gaps and works out which side is
 * the master; until then chunks wait in m_undecided. The sink hears OnConnection, then OnChunk,
 * then OnConnectionEnd. Reader::End has to follow the last packet, or held and undecided bytes
 * would be lost.
 */
#include "capture/capture_reader.h"

#include <pcap/pcap.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>

#include "iec60870/apci_codec.h"

namespace orvo::capture {
namespace {

// Out-of-order bytes held while waiting for a hole to fill; beyond this the
// hole is taken as never captured.
constexpr size_t kMaxHeldBytes = 256 * 1024;
// Bytes held before the master's side is known (no SYN, no STARTDT yet).
constexpr size_t kMaxUndecidedBytes = 1024 * 1024;
const uint8_t kStartDtAct[] = {iec104::kStartByte, 0x04, iec104::U_STARTDT_ACT, 0x00, 0x00, 0x00};

// The signed distance from b to a, right across the wrap of the 32-bit sequence numbers while the
// two lie less than 2^31 apart. For a = 5 and b = 0xFFFFFFFB it is 10, where a plain comparison
// would put a first.
int32_t SeqDiff(uint32_t a, uint32_t b) {
    return static_cast<int32_t>(a - b);
}

// The IP packet inside a link-layer frame; nullptr when it carries none.
const uint8_t* IpPacket(int linkType, const uint8_t* p, size_t size, size_t* ipSize) {
    size_t at = 0;
    uint16_t type = 0;
    auto get16 = [p](size_t i) { return static_cast<uint16_t>(p[i] << 8 | p[i + 1]); };
    switch (linkType) {
        case DLT_EN10MB:
            if (size < 14) return nullptr;
            type = get16(12);
            at = 14;
            // 802.1Q and 802.1ad tags, stacked or not.
            while (type == 0x8100 || type == 0x88A8 || type == 0x9100) {
                // From `at` come two bytes of tag data, then the type of what follows. With one
                // tag on Ethernet the type is read at 16 and the packet starts at 18.
                if (size < at + 4) return nullptr;
                type = get16(at + 2);
                at += 4;
            }
            break;
        case DLT_LINUX_SLL:
            if (size < 16) return nullptr;
            type = get16(14);
            at = 16;
            break;
        case DLT_LINUX_SLL2:
            if (size < 20) return nullptr;
            type = get16(0);
            at = 20;
            break;
        case DLT_NULL:
        case DLT_LOOP:
            // The address family (in the capturing host's byte order for
            // DLT_NULL); the IP version nibble says the same and needs no order.
            at = 4;
            type = 0x0800;
            break;
        case DLT_RAW:
        case DLT_IPV4:
        case DLT_IPV6:
            // There is no link header to skip; the type is set just to pass the check below. It is
            // not handed on, so IPv6 packets can come this way too.
            type = 0x0800;
            break;
        default:
            return nullptr;
    }
    if (type != 0x0800 && type != 0x86DD) return nullptr;
    // At least one byte has to remain. This is also the length check for the four-byte header of
    // DLT_NULL and DLT_LOOP.
    if (size <= at) return nullptr;
    *ipSize = size - at;
    return p + at;
}

// Has to list the same link types as IpPacket. A type missing here makes ReadCapture refuse the
// whole file; one missing there has its frames counted as other packets.
bool LinkTypeKnown(int linkType) {
    switch (linkType) {
        case DLT_EN10MB:
        case DLT_LINUX_SLL:
        case DLT_LINUX_SLL2:
        case DLT_NULL:
        case DLT_LOOP:
        case DLT_RAW:
        case DLT_IPV4:
        case DLT_IPV6:
            return true;
        default:
            return false;
    }
}

// Reader puts the smaller endpoint in a, so both directions of a connection find the same entry.
struct Key {
    Endpoint a, b;
    auto operator<=>(const Key&) const = default;
};

class Reader;

// One TCP connection: both directions put back in order.
class Connection {
public:
    Connection(Reader& reader, const Endpoint& a, const Endpoint& b) : m_reader(reader) {
        m_side[0].endpoint = a;
        m_side[1].endpoint = b;
    }
    void Packet(const TcpSegment& s, int64_t usec);
    // The connection is over (FIN both ways, RST, a new SYN, the file's end).
    void End(int64_t usec);
    bool Ended() const { return m_ended; }
    int Id() const { return m_id; }  // 0 while not announced
    // A SYN that starts a new connection on the same endpoints (not a
    // retransmitted one).
    bool OpensAnew(const TcpSegment& s) const {
        // A SYN with ACK answers another and opens nothing. A bare SYN with the number already
        // noted is a repeat; another number, or no SYN noted because the connection was picked up
        // midway, means a new connection.
        if ((s.flags & (kTcpSyn | kTcpAck)) != kTcpSyn) return false;
        return m_ended || !m_synSeq || *m_synSeq != s.seq;
    }

private:
    struct Held {
        int64_t usec;
        std::vector<uint8_t> bytes;
    };
    struct Side {
        Endpoint endpoint;
        bool synced = false;
        uint32_t next = 0;              // the next sequence number expected
        std::map<uint32_t, Held> held;  // by offset from `base`
        // Fixed when the side is synced. Offsets from it keep the map in stream order when the raw
        // numbers wrap: with base 0xFFFFFF00, 0xFFFFFFF0 has offset 0xF0 and 0x10 has offset
        // 0x110, so it sorts after.
        uint32_t base = 0;
        size_t heldBytes = 0;
        // The furthest sequence number known to have been sent (acknowledged
        // by the peer, or this side's FIN).
        bool hasKnown = false;
        uint32_t known = 0;
        bool fin = false;
        uint32_t finSeq = 0;
        void Known(uint32_t seq) {
            if (!hasKnown || SeqDiff(seq, known) > 0) known = seq;
            hasKnown = true;
        }
    };
    struct Undecided {
        int side;
        int64_t usec;
        std::vector<uint8_t> bytes;
        uint64_t gap;
    };

    void Data(int side, uint32_t seq, const uint8_t* data, size_t size, int64_t usec);
    void Drain(int side);
    void Gap(int side, uint32_t upTo, int64_t usec);
    void Deliver(int side, int64_t usec, const uint8_t* data, size_t size, uint64_t gap);
    void Decide(int masterSide, MasterSide how);
    void DecideByPort();

    Reader& m_reader;
    Side m_side[2];
    int m_master = -1;  // 0 or 1 once known
    MasterSide m_how = MasterSide::Port;
    std::vector<Undecided> m_undecided;
    size_t m_undecidedBytes = 0;
    int m_id = 0;
    bool m_ended = false;
    std::optional<uint32_t> m_synSeq;
};

class Reader {
public:
    Reader(const ReadOptions& options, CaptureSink& sink, ReadResult& result)
        : m_options(options), m_sink(sink), m_result(result) {}

    void Packet(const TcpSegment& s, int64_t usec) {
        Key key{s.src, s.dst};
        if (key.b < key.a) std::swap(key.a, key.b);
        auto it = m_connections.find(key);
        if (it != m_connections.end() && it->second->OpensAnew(s)) {
            // Not remembered as ended, since this SYN takes the same endpoints up again.
            Close(it, usec, false);
            it = m_connections.end();
        }
        if (it == m_connections.end()) {
            if (!Wanted(s)) {
                ++m_result.otherPackets;
                return;
            }
            const bool bareSyn = (s.flags & (kTcpSyn | kTcpAck)) == kTcpSyn;
            // A bare SYN may reuse the endpoints of an ended connection. Anything else on them is
            // left over, such as the last ACK after both FINs.
            if (!bareSyn && m_ended.Holds(key)) {
                // Late segments of a connection already over.
                m_result.retransmitted += s.size;
                return;
            }
            // The rest of a connection not followed (its SYN again included).
            if (m_refused.Holds(key) && (!bareSyn || m_refused.SynOf(key) == s.seq)) return;
            if (m_connections.size() >= m_options.maxOpenConnections) {
                // Noting the endpoints makes later segments return above, so the connection is not
                // counted again for each of them. A SYN with another number gets past that test
                // and has a new chance.
                m_refused.Add(key, bareSyn ? std::optional<uint32_t>(s.seq) : std::nullopt);
                ++m_result.connectionsNotFollowed;
                return;
            }
            m_ended.Forget(key);
            m_refused.Forget(key);
            it =
                m_connections.emplace(key, std::make_unique<Connection>(*this, s.src, s.dst)).first;
            m_result.mostOpen = std::max(m_result.mostOpen, m_connections.size());
        }
        it->second->Packet(s, usec);
        if (it->second->Ended()) Close(it, usec, true);
    }

    void End(int64_t usec) {
        while (!m_connections.empty()) Close(m_connections.begin(), usec, false);
    }

    bool Wanted(const TcpSegment& s) const { return IsPort(s.src.port) || IsPort(s.dst.port); }
    bool IsPort(uint16_t port) const {
        return std::find(m_options.ports.begin(), m_options.ports.end(), port) !=
               m_options.ports.end();
    }
    int Announce(ConnectionInfo info) {
        // Numbers start at 1, which leaves 0 to mean not announced.
        info.id = ++m_result.connections;
        m_sink.OnConnection(info);
        return info.id;
    }
    CaptureSink& Sink() { return m_sink; }
    ReadResult& Result() { return m_result; }

private:
    using Connections = std::map<Key, std::unique_ptr<Connection>>;

    // Endpoints recently seen, at most `bound` of them (the oldest forgotten
    // first), with the SYN that opened each when there was one.
    class RecentKeys {
    public:
        explicit RecentKeys(size_t bound) : m_bound(bound) {}
        bool Holds(const Key& key) const { return m_keys.count(key) != 0; }
        std::optional<uint32_t> SynOf(const Key& key) const {
            auto it = m_keys.find(key);
            return it != m_keys.end() ? it->second.syn : std::nullopt;
        }
        // Eviction takes m_order from the oldest and passes over entries whose serial is no longer
        // the key's. With a bound of 2, adding A, B, A, C gives serials 1 to 4: at C the entry A/1
        // is stale, B/2 is evicted, and A and C stay.
        void Add(const Key& key, std::optional<uint32_t> syn) {
            m_keys[key] = Entry{++m_serial, syn};
            m_order.emplace_back(key, m_serial);
            while (m_keys.size() > m_bound && !m_order.empty()) {
                auto [oldest, serial] = m_order.front();
                m_order.pop_front();
                auto it = m_keys.find(oldest);
                if (it != m_keys.end() && it->second.serial == serial) m_keys.erase(it);
            }
            // Entries replaced or forgotten since leave stale order entries behind.
            if (m_order.size() > 2 * m_bound + 16) Compact();
        }
        void Forget(const Key& key) { m_keys.erase(key); }

    private:
        struct Entry {
            uint64_t serial;
            std::optional<uint32_t> syn;
        };
        void Compact() {
            std::deque<std::pair<Key, uint64_t>> kept;
            for (const auto& [key, serial] : m_order) {
                auto it = m_keys.find(key);
                if (it != m_keys.end() && it->second.serial == serial)
                    kept.emplace_back(key, serial);
            }
            m_order.swap(kept);
        }
        size_t m_bound;
        uint64_t m_serial = 0;
        std::map<Key, Entry> m_keys;
        std::deque<std::pair<Key, uint64_t>> m_order;
    };

    // The connection is over: the sink hears so and its state goes. Its
    // endpoints are remembered a while, so that late segments stay its own.
    void Close(Connections::iterator it, int64_t usec, bool remember) {
        // Copied first, because the erase destroys the map's key and invalidates the iterator.
        const Key key = it->first;
        std::unique_ptr<Connection> connection = std::move(it->second);
        m_connections.erase(it);
        // Comes before OnConnectionEnd, because it may deliver the last chunks and even settle the
        // master, which gives the connection its number.
        connection->End(usec);
        if (remember) m_ended.Add(key, std::nullopt);
        if (connection->Id() != 0) m_sink.OnConnectionEnd(connection->Id());
    }

    const ReadOptions& m_options;
    CaptureSink& m_sink;
    ReadResult& m_result;
    Connections m_connections;
    RecentKeys m_ended{kMaxOpenConnections};
    RecentKeys m_refused{kMaxOpenConnections};
};

// The SYN is handled before the data and the FIN after it: the SYN fixes where the stream starts,
// and the FIN's place is counted from the end of the segment's data.
void Connection::Packet(const TcpSegment& s, int64_t usec) {
    const int side = s.src == m_side[0].endpoint ? 0 : 1;
    Side& me = m_side[side];
    Side& peer = m_side[1 - side];
    uint32_t dataSeq = s.seq;
    if (s.flags & kTcpSyn) {
        if (!(s.flags & kTcpAck)) {
            m_synSeq = s.seq;
            Decide(side, MasterSide::Syn);
        } else if (m_master < 0) {
            Decide(1 - side, MasterSide::Syn);
        }
        // The SYN takes up one sequence number: after a SYN numbered 1000 the first data byte is
        // 1001.
        ++dataSeq;
        if (!me.synced) {
            me.synced = true;
            me.next = me.base = dataSeq;
        }
    }
    if (s.size > 0) Data(side, dataSeq, s.payload, s.size, usec);
    // The peer acknowledged bytes past a hole of ours: they went by on the
    // wire and the capture missed them.
    if ((s.flags & kTcpAck) && peer.synced) {
        peer.Known(s.ack);
        // With next at 1000, a block held at 1200 and an acknowledgement of 1300, bytes 1000 to
        // 1199 are reported as a gap and the block is released.
        if (!peer.held.empty()) {
            const uint32_t firstHeld = peer.base + peer.held.begin()->first;
            if (SeqDiff(s.ack, firstHeld) > 0) Gap(1 - side, firstHeld, usec);
        }
    }
    if ((s.flags & kTcpFin) && me.synced) {
        me.fin = true;
        me.finSeq = dataSeq + static_cast<uint32_t>(s.size);
        me.Known(me.finSeq);
    }
    // Reader sees Ended() right after this and closes the connection; End, called again from
    // there, returns at once.
    if ((s.flags & kTcpRst) || (m_side[0].fin && m_side[1].fin)) End(usec);
}

void Connection::Data(int side, uint32_t seq, const uint8_t* data, size_t size, int64_t usec) {
    Side& me = m_side[side];
    if (!me.synced) {
        me.synced = true;
        me.next = me.base = seq;
    }
    const int32_t ahead = SeqDiff(seq, me.next);
    if (ahead <= 0) {
        // With next at 1000, a segment of 150 bytes at 900 has 100 old bytes: the other 50 are
        // delivered and next becomes 1050. Widening before the negation avoids an overflow at the
        // lowest int32_t.
        const size_t old = static_cast<size_t>(-static_cast<int64_t>(ahead));
        if (old >= size) {
            m_reader.Result().retransmitted += size;
            return;
        }
        m_reader.Result().retransmitted += old;
        Deliver(side, usec, data + old, size - old, 0);
        me.next += static_cast<uint32_t>(size - old);
        Drain(side);
        return;
    }
    const uint32_t offset = seq - me.base;
    auto it = me.held.find(offset);
    // Of two segments at the same offset the longer is kept. The old block's size is taken off
    // here because the assignment below replaces it.
    if (it != me.held.end()) {
        if (it->second.bytes.size() >= size) {
            m_reader.Result().retransmitted += size;
            return;
        }
        me.heldBytes -= it->second.bytes.size();
    }
    // Copied, since libpcap may reuse the packet's buffer at the next read.
    me.held[offset] = Held{usec, std::vector<uint8_t>(data, data + size)};
    me.heldBytes += size;
    // Over the limit the first hole is given up, which lets Drain release the blocks behind it.
    if (me.heldBytes > kMaxHeldBytes) Gap(side, me.base + me.held.begin()->first, usec);
}

// Delivers the held blocks that next has reached, less any overlap. It has to run whenever next
// moves: afterwards the first block still held starts beyond next, and End's loop relies on that.
// Blocks keep their own capture time, so the sink can see times step back when a late segment
// fills a hole.
void Connection::Drain(int side) {
    Side& me = m_side[side];
    while (!me.held.empty()) {
        auto it = me.held.begin();
        const uint32_t seq = me.base + it->first;
        const int32_t ahead = SeqDiff(seq, me.next);
        if (ahead > 0) break;
        Held held = std::move(it->second);
        me.held.erase(it);
        me.heldBytes -= held.bytes.size();
        const size_t old = static_cast<size_t>(-static_cast<int64_t>(ahead));
        if (old >= held.bytes.size()) {
            m_reader.Result().retransmitted += held.bytes.size();
            continue;
        }
        m_reader.Result().retransmitted += old;
        Deliver(side, held.usec, held.bytes.data() + old, held.bytes.size() - old, 0);
        me.next += static_cast<uint32_t>(held.bytes.size() - old);
    }
}

// Reports the bytes from next up to upTo as missing and goes on from there; when upTo is not
// beyond next, nothing happens.
void Connection::Gap(int side, uint32_t upTo, int64_t usec) {
    Side& me = m_side[side];
    const int32_t missing = SeqDiff(upTo, me.next);
    if (missing <= 0) return;
    Deliver(side, usec, nullptr, 0, static_cast<uint64_t>(missing));
    me.next = upTo;
    Drain(side);
}

void Connection::End(int64_t usec) {
    if (m_ended) return;
    for (int side = 0; side < 2; ++side) {
        // Whatever is still held lies behind holes that will never fill.
        Side& me = m_side[side];
        while (!me.held.empty()) Gap(side, me.base + me.held.begin()->first, usec);
        // Bytes at the end that were sent (acknowledged, or before the FIN)
        // and not captured; an acknowledgement of the FIN counts one more.
        if (me.hasKnown && me.synced) {
            // With a FIN at 5000 acknowledged as 5001, the end is 5000, and the FIN is not taken
            // for a missing byte.
            const uint32_t end = me.fin && SeqDiff(me.known, me.finSeq) > 0 ? me.finSeq : me.known;
            Gap(side, end, usec);
        }
    }
    // Done after the loop, whose gaps and released blocks may have joined the queue.
    if (m_master < 0 && !m_undecided.empty()) DecideByPort();
    m_ended = true;
}

void Connection::Deliver(int side, int64_t usec, const uint8_t* data, size_t size, uint64_t gap) {
    if (m_master < 0 && size >= sizeof kStartDtAct &&
        std::search(data, data + size, kStartDtAct, kStartDtAct + sizeof kStartDtAct) !=
            data + size) {
        // The master is the side that sends STARTDT act. The search covers one chunk, so a frame
        // split over two does not decide. Decide passes on the waiting chunks first, and this one
        // then follows in its place.
        Decide(side, MasterSide::StartDt);
    }
    if (m_master < 0) {
        m_undecided.push_back(Undecided{side, usec, std::vector<uint8_t>(data, data + size), gap});
        m_undecidedBytes += size;
        // This chunk is already in the queue, so DecideByPort delivers it with the rest.
        if (m_undecidedBytes > kMaxUndecidedBytes) DecideByPort();
        return;
    }
    CaptureChunk chunk;
    chunk.usec = usec;
    chunk.fromMaster = side == m_master;
    // Points into the packet or a block about to be freed, so a sink that needs the bytes after
    // OnChunk has to copy them.
    chunk.data = data;
    chunk.size = size;
    chunk.gap = gap;
    m_reader.Sink().OnChunk(m_id, chunk);
}

void Connection::Decide(int masterSide, MasterSide how) {
    // The first decision stands; chunks may already have gone out under it.
    if (m_master >= 0) return;
    // Set before the replay below, so that Deliver passes the chunks to the sink instead of
    // queuing them again.
    m_master = masterSide;
    m_how = how;
    ConnectionInfo info;
    info.master = m_side[masterSide].endpoint;
    info.device = m_side[1 - masterSide].endpoint;
    info.how = how;
    m_id = m_reader.Announce(info);
    std::vector<Undecided> held = std::move(m_undecided);
    m_undecided.clear();
    m_undecidedBytes = 0;
    for (const Undecided& u : held) Deliver(u.side, u.usec, u.bytes.data(), u.bytes.size(), u.gap);
}

void Connection::DecideByPort() {
    // The device listens on the port; with it on both sides or neither, the
    // lower port is taken for the listening one.
    const bool first = m_reader.IsPort(m_side[0].endpoint.port);
    const bool second = m_reader.IsPort(m_side[1].endpoint.port);
    int device = 0;
    // With 2404 listed, a connection between 2404 and 50000 has its device at 2404. With 2404 and
    // 2405 both listed, the lower one, 2404, is the device.
    if (first != second) {
        device = first ? 0 : 1;
    } else {
        device = m_side[0].endpoint.port <= m_side[1].endpoint.port ? 0 : 1;
    }
    Decide(1 - device, MasterSide::Port);
}

// Closes the file on every way out of ReadCapture; unique_ptr does not call it for a null handle.
struct PcapCloser {
    void operator()(pcap_t* p) const { pcap_close(p); }
};

}  // namespace

std::string ConnectionInfo::Describe() const {
    const char* how = "";
    // The local text hides the member of the same name, hence `this->`.
    switch (this->how) {
        case MasterSide::Syn:
            how = "由连接建立报文判定主站";
            break;
        case MasterSide::StartDt:
            how = "由 STARTDT 判定主站";
            break;
        case MasterSide::Port:
            how = "由端口判定主站";
            break;
    }
    return "连接 " + std::to_string(id) + ": 主站 " + master.Text() + " <-> 从站 " + device.Text() +
           " (" + how + ")";
}

ReadResult ReadCapture(const std::string& path, const ReadOptions& options, CaptureSink& sink) {
    ReadResult result;
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    std::unique_ptr<pcap_t, PcapCloser> pcap(
        pcap_open_offline_with_tstamp_precision(path.c_str(), PCAP_TSTAMP_PRECISION_MICRO, errbuf));
    if (!pcap) {
        result.ok = false;
        result.error = "无法打开报文捕获文件 " + path + ": " + errbuf;
        return result;
    }
    const int linkType = pcap_datalink(pcap.get());
    if (!LinkTypeKnown(linkType)) {
        const char* name = pcap_datalink_val_to_name(linkType);
        result.ok = false;
        result.error = "报文捕获文件 " + path + " 的链路类型不支持: " +
                       (name ? std::string(name) : std::to_string(linkType));
        return result;
    }
    // Keeps references to all three, so its counts land directly in the result returned.
    Reader reader(options, sink, result);
    int64_t lastUsec = 0;
    for (;;) {
        pcap_pkthdr* header = nullptr;
        const u_char* data = nullptr;
        if (sink.Stopped()) break;
        const int status = pcap_next_ex(pcap.get(), &header, &data);
        // For a file this status means that its end was reached.
        if (status == PCAP_ERROR_BREAK) break;
        // What was read before the error stays counted and delivered. After 41 good packets the
        // message names number 42.
        if (status != 1) {
            result.ok = false;
            result.error = "报文捕获文件 " + path + " 读取出错 (第 " +
                           std::to_string(result.packets + 1) +
                           " 个报文): " + pcap_geterr(pcap.get());
            break;
        }
        ++result.packets;
        // Opened with microsecond precision, so tv_usec holds microseconds even when the file has
        // nanoseconds.
        lastUsec = static_cast<int64_t>(header->ts.tv_sec) * 1000000 + header->ts.tv_usec;
        size_t ipSize = 0;
        // caplen is what was saved of the frame, which can be less than its length on the wire.
        const uint8_t* ip = IpPacket(linkType, data, header->caplen, &ipSize);
        const std::optional<TcpSegment> segment = ip ? ParseIpPacket(ip, ipSize) : std::nullopt;
        if (!segment) {
            ++result.otherPackets;
            continue;
        }
        reader.Packet(*segment, lastUsec);
    }
    // Runs after a stop or a read error too, so the sink can still get chunks once Stopped() is
    // true, and announced connections get their end.
    reader.End(lastUsec);
    return result;
}

}  // namespace orvo::capture
