/*
 * Turns the chunks a master sends and reads into a pcap file of synthetic TCP packets. Connected,
 * Sent, Received and Closed fill events that Push queues under m_mutex; the thread in Run swaps
 * the queue out and lets Write turn each event into packets outside the lock. The sequence numbers
 * in m_stream carry over from packet to packet, and refused bytes advance them, so a hole stays
 * visible. Open returns the object with its thread running; Finish joins that thread before it
 * touches the stream and closes the file.
 */
#include "capture/capture_writer.h"

#include <fcntl.h>
#include <pcap/pcap.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

namespace orvo::capture {
namespace {

// Payload per segment: a read can be larger than an IP packet holds.
constexpr size_t kMaxSegmentPayload = 32768;
// Counted for each event so that many tiny chunks also reach the queue limit: with 8-byte pointers
// it is 128, so a 10-byte chunk costs 138.
constexpr size_t kEventOverhead = sizeof(void*) * 16;  // what a queued event costs beyond its bytes
constexpr auto kFlushInterval = std::chrono::milliseconds(500);
constexpr auto kIdleWake = std::chrono::milliseconds(250);

}  // namespace

int64_t WallMicros() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// Both ends share a port, so only the address tells them apart. The literals always parse, which
// is why the optional is dereferenced unchecked.
Endpoint SerialPseudoMaster() {
    return *ParseEndpoint("127.0.0.1", 2405);
}
Endpoint SerialPseudoDevice() {
    return *ParseEndpoint("127.0.0.2", 2405);
}

std::unique_ptr<CaptureWriter> CaptureWriter::Open(const std::string& path, std::string* error,
                                                   size_t queueBytes) {
    // A dead handle captures nothing; it supplies the link type and snapshot length for the file
    // header.
    pcap_t* pcap =
        pcap_open_dead_with_tstamp_precision(DLT_RAW, 65535, PCAP_TSTAMP_PRECISION_MICRO);
    if (pcap == nullptr) {
        if (error) *error = "无法创建报文捕获文件: " + path;
        return nullptr;
    }
    // The file holds what the link carried, over TLS the decrypted APDUs: it
    // is the owner's alone whatever the umask (pcap_dump_open would create it
    // with the umask's mode). An existing file keeps its inode but not its mode.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::fchmod(fd, 0600) != 0) {
        const int why = errno;
        if (fd >= 0) ::close(fd);
        if (error) *error = "无法创建报文捕获文件 " + path + ": " + std::strerror(why);
        pcap_close(pcap);
        return nullptr;
    }
    // On success the stream owns fd and the dumper then owns the stream, so pcap_dump_close in
    // Finish ends all three.
    FILE* file = ::fdopen(fd, "wb");
    pcap_dumper_t* dumper = file != nullptr ? pcap_dump_fopen(pcap, file) : nullptr;
    if (dumper == nullptr) {
        if (error) {
            *error = "无法创建报文捕获文件 " + path + ": " +
                     (file == nullptr ? std::string(std::strerror(errno)) : pcap_geterr(pcap));
        }
        if (file != nullptr) {
            std::fclose(file);
        } else {
            ::close(fd);
        }
        pcap_close(pcap);
        return nullptr;
    }
    return std::unique_ptr<CaptureWriter>(new CaptureWriter(path, pcap, dumper, queueBytes));
}

CaptureWriter::CaptureWriter(std::string path, pcap_t* pcap, pcap_dumper_t* dumper,
                             size_t queueBytes)
    : m_path(std::move(path)), m_pcap(pcap), m_dumper(dumper), m_queueLimit(queueBytes) {
    m_thread = std::thread([this] { Run(); });
}

CaptureWriter::~CaptureWriter() {
    Finish();
}

void CaptureWriter::Connected(const Endpoint& master, const Endpoint& device, int64_t usec) {
    Event e{Kind::Connect};
    e.usec = usec;
    e.master = master;
    e.device = device;
    Push(std::move(e));
}

void CaptureWriter::Sent(const uint8_t* data, size_t size, int64_t usec) {
    if (size == 0) return;
    Event e{Kind::Data};
    e.usec = usec;
    e.data.assign(data, data + size);
    Push(std::move(e));
}

void CaptureWriter::Received(const uint8_t* data, size_t size, int64_t usec) {
    if (size == 0) return;
    Event e{Kind::Data};
    e.fromMaster = false;
    e.usec = usec;
    e.data.assign(data, data + size);
    Push(std::move(e));
}

void CaptureWriter::Closed(int64_t usec) {
    Event e{Kind::Close};
    e.usec = usec;
    Push(std::move(e));
}

// Only data is refused for lack of room; connects and closes are queued even over the limit, since
// losing one would put later bytes on the wrong stream. Once Finish has set m_stop, events are
// dropped uncounted.
void CaptureWriter::Push(Event&& e) {
    const size_t cost = e.data.size() + kEventOverhead;
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stop) return;
        uint64_t& skipped = m_skipped[e.fromMaster ? 0 : 1];
        if (e.kind == Kind::Data && (m_failed || m_queuedBytes + cost > m_queueLimit)) {
            // The writer cannot keep up (or the file is gone): the bytes are
            // counted, and their sequence numbers still advance, so that the
            // capture shows the hole where they were.
            skipped += e.data.size();
            m_notRecorded += e.data.size();
            return;
        }
        if (e.kind == Kind::Data) {
            // Example: 100 master bytes are refused, then a chunk is accepted. That event carries
            // skipped = 100, and Write moves masterSeq on by 100 before its first segment.
            e.skipped = skipped;
            skipped = 0;
        } else {
            // A connect or close ends the current stream, so it takes the holes of both directions
            // with it; left behind, they would shift the next stream's numbers.
            e.skipped = std::exchange(m_skipped[0], 0);
            e.skippedDevice = std::exchange(m_skipped[1], 0);
        }
        // Run takes the whole queue at once, so only the step from empty to non-empty needs a
        // notify.
        wake = m_queue.empty();
        m_queuedBytes += cost;
        m_queue.push_back(std::move(e));
    }
    if (wake) m_wake.notify_one();
}

void CaptureWriter::Run() {
    auto lastFlush = std::chrono::steady_clock::now();
    bool dirty = false;
    std::deque<Event> batch;
    for (;;) {
        bool stop = false;
        std::string queueReport;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // The timeout brings the loop round without new events, so that a pending flush or a
            // drop report does not wait for the next chunk.
            m_wake.wait_for(lock, kIdleWake, [this] { return m_stop || !m_queue.empty(); });
            // Swapped under the lock and written outside it, so a slow disk does not block Push.
            // The batch in hand no longer counts towards the limit.
            batch.swap(m_queue);
            m_queuedBytes = 0;
            // Read under the same lock as the swap: Push refuses events once m_stop is set, so a
            // batch taken with stop true is the last one.
            stop = m_stop;
            // Bytes dropped while the queue was full are reported once it drains.
            if (batch.empty() && m_notRecorded > m_notRecordedReported && !m_failed) {
                queueReport = "报文捕获队列已满，" +
                              std::to_string(m_notRecorded - m_notRecordedReported) + " 字节未记录";
                m_notRecordedReported = m_notRecorded;
            }
        }
        if (!queueReport.empty()) Report(std::move(queueReport));
        for (const Event& e : batch) Write(e);
        dirty = dirty || !batch.empty();
        // A write that failed inside stdio's buffer shows only in the stream's error flag.
        if (dirty && std::ferror(pcap_dump_file(m_dumper))) Failed(std::strerror(errno));
        batch.clear();
        const auto now = std::chrono::steady_clock::now();
        if (dirty && (stop || now - lastFlush >= kFlushInterval)) {
            if (pcap_dump_flush(m_dumper) != 0) Failed(std::strerror(errno));
            lastFlush = now;
            dirty = false;
        }
        if (stop) break;
    }
}

void CaptureWriter::Write(const Event& e) {
    m_lastUsec = e.usec;
    // Trailing holes are applied before the old stream is closed, so its FINs come after the
    // missing bytes.
    if (e.kind != Kind::Data && m_stream.open) {
        m_stream.masterSeq += static_cast<uint32_t>(e.skipped);
        m_stream.deviceSeq += static_cast<uint32_t>(e.skippedDevice);
    }
    switch (e.kind) {
        case Kind::Connect: {
            CloseStream(e.usec);
            m_stream.open = true;
            m_stream.master = e.master;
            m_stream.device = e.device;
            // The two sides start 8 MiB apart and successive streams 16 MiB apart: the first uses
            // 0x10000000 and 0x10800000, the next begins at 0x11000000. The unsigned addition
            // wraps.
            const uint32_t masterIsn = m_nextIsn;
            const uint32_t deviceIsn = m_nextIsn + 0x00800000;
            m_nextIsn += 0x01000000;
            m_stream.masterSeq = masterIsn;
            m_stream.deviceSeq = deviceIsn;
            WritePacket(m_stream, true, kTcpSyn, nullptr, 0, e.usec);
            // A SYN takes one sequence number, so the SYN-ACK already acknowledges masterIsn + 1.
            m_stream.masterSeq = masterIsn + 1;
            WritePacket(m_stream, false, kTcpSyn | kTcpAck, nullptr, 0, e.usec);
            m_stream.deviceSeq = deviceIsn + 1;
            WritePacket(m_stream, true, kTcpAck, nullptr, 0, e.usec);
            break;
        }
        case Kind::Data: {
            if (!m_stream.open) {
                // Bytes before any connection: a serial link, on its pseudo connection.
                Event connect{Kind::Connect};
                connect.usec = e.usec;
                connect.master = SerialPseudoMaster();
                connect.device = SerialPseudoDevice();
                Write(connect);
            }
            uint32_t& seq = e.fromMaster ? m_stream.masterSeq : m_stream.deviceSeq;
            // seq refers into m_stream, which WritePacket reads, so advancing it here moves the
            // next segment. A 70000-byte chunk becomes segments of 32768, 32768 and 4464 bytes,
            // all with the same time.
            seq += static_cast<uint32_t>(e.skipped);
            for (size_t at = 0; at < e.data.size(); at += kMaxSegmentPayload) {
                const size_t n = std::min(kMaxSegmentPayload, e.data.size() - at);
                WritePacket(m_stream, e.fromMaster, kTcpPsh | kTcpAck, e.data.data() + at, n,
                            e.usec);
                seq += static_cast<uint32_t>(n);
            }
            break;
        }
        case Kind::Close:
            CloseStream(e.usec);
            break;
    }
}

// Does nothing without an open stream, so a repeated close writes no packets. Each FIN takes one
// sequence number, which the other side's next packet acknowledges.
void CaptureWriter::CloseStream(int64_t usec) {
    if (!m_stream.open) return;
    WritePacket(m_stream, true, kTcpFin | kTcpAck, nullptr, 0, usec);
    ++m_stream.masterSeq;
    WritePacket(m_stream, false, kTcpFin | kTcpAck, nullptr, 0, usec);
    ++m_stream.deviceSeq;
    WritePacket(m_stream, true, kTcpAck, nullptr, 0, usec);
    m_stream.open = false;
}

// Takes seq and ack from the stream but does not advance them; callers do that after each packet
// that carries payload, SYN or FIN.
void CaptureWriter::WritePacket(const Stream& s, bool fromMaster, uint8_t flags,
                                const uint8_t* data, size_t size, int64_t usec) {
    TcpSegment segment;
    segment.src = fromMaster ? s.master : s.device;
    segment.dst = fromMaster ? s.device : s.master;
    segment.seq = fromMaster ? s.masterSeq : s.deviceSeq;
    segment.ack = fromMaster ? s.deviceSeq : s.masterSeq;
    segment.flags = flags;
    segment.payload = data;
    segment.size = size;
    m_packet.clear();
    AppendIpPacket(m_packet, segment, m_ipId++);
    pcap_pkthdr header{};
    header.ts.tv_sec = static_cast<time_t>(usec / 1000000);
    header.ts.tv_usec = static_cast<suseconds_t>(usec % 1000000);
    header.caplen = header.len = static_cast<bpf_u_int32>(m_packet.size());
    pcap_dump(reinterpret_cast<u_char*>(m_dumper), &header, m_packet.data());
}

// Reports just the first failure; from then on Push refuses data. The lock is released before
// Report, which may take the same mutex.
void CaptureWriter::Failed(const std::string& why) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_failed) return;
        m_failed = true;
    }
    Report("报文捕获文件写入失败 (" + m_path + "): " + why + "，此后的报文不再记录");
}

void CaptureWriter::Report(std::string text) {
    if (m_sink) {
        m_sink(text);
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_reports.push_back(std::move(text));
}

void CaptureWriter::Finish() {
    // Lets the destructor follow an explicit Finish. The flag is not locked, so the two calls must
    // not overlap.
    if (m_finished) return;
    m_finished = true;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    // Waits for the last batch; after this, m_stream and the dumper belong to the calling thread.
    m_thread.join();
    // The stream's end, when the master never said so (the run stopped).
    if (m_stream.open) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stream.masterSeq += static_cast<uint32_t>(m_skipped[0]);
        m_stream.deviceSeq += static_cast<uint32_t>(m_skipped[1]);
        CloseStream(m_lastUsec);
    }
    if (pcap_dump_flush(m_dumper) != 0 || std::ferror(pcap_dump_file(m_dumper))) {
        Failed(std::strerror(errno));
    }
    pcap_dump_close(m_dumper);
    pcap_close(m_pcap);
    std::string queueReport;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_notRecorded > m_notRecordedReported && !m_failed) {
            queueReport = "报文捕获队列已满，" +
                          std::to_string(m_notRecorded - m_notRecordedReported) + " 字节未记录";
            m_notRecordedReported = m_notRecorded;
        }
    }
    if (!queueReport.empty()) Report(std::move(queueReport));
}

std::vector<std::string> CaptureWriter::TakeReports() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(m_reports, {});
}

uint64_t CaptureWriter::BytesNotRecorded() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_notRecorded;
}

}  // namespace orvo::capture
