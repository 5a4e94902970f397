// Records what a master sent and read into a capture file (libpcap, raw IP
// link type): the bytes as they went and came, with their times, wrapped in
// TCP segments of the connection they travelled on. A serial link's chunks
// travel on a fixed pseudo connection. The master's I/O thread only queues;
// a writer thread of its own builds the packets and writes them.

#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/tcp_packet.h"

typedef struct pcap pcap_t;
typedef struct pcap_dumper pcap_dumper_t;

namespace orvo::capture {

// Microseconds since the epoch (UTC), the time base of capture files.
int64_t WallMicros();

// The pseudo connection a serial link's chunks travel on: master
// 127.0.0.1:2405, device 127.0.0.2:2405.
Endpoint SerialPseudoMaster();
Endpoint SerialPseudoDevice();

class CaptureWriter {
public:
    static constexpr size_t kDefaultQueueBytes = size_t{16} << 20;

    // Creates (or replaces) the file, readable and writable by its owner only
    // (mode 0600 whatever the umask). On failure: nullptr and the reason, an
    // operator text, in *error.
    static std::unique_ptr<CaptureWriter> Open(const std::string& path, std::string* error,
                                               size_t queueBytes = kDefaultQueueBytes);
    ~CaptureWriter();
    CaptureWriter(const CaptureWriter&) = delete;
    CaptureWriter& operator=(const CaptureWriter&) = delete;

    // A new TCP stream (three-way handshake). A stream still open is closed first.
    void Connected(const Endpoint& master, const Endpoint& device, int64_t usec);
    void Sent(const uint8_t* data, size_t size, int64_t usec);      // master -> device
    void Received(const uint8_t* data, size_t size, int64_t usec);  // device -> master
    void Closed(int64_t usec);

    // Writes what is queued, closes the file and stops the writer thread.
    void Finish();

    // Problems since the last call, each an operator text for a red line:
    // the file could not be written (once), bytes that found the queue full.
    std::vector<std::string> TakeReports();
    // Instead of keeping them, hands each report to `sink` as it happens, on
    // whichever thread finds it (the writer's, or Finish's caller). Before any
    // recording.
    void SetReportSink(std::function<void(const std::string&)> sink) { m_sink = std::move(sink); }
    uint64_t BytesNotRecorded() const;
    const std::string& Path() const { return m_path; }

private:
    enum class Kind : uint8_t { Connect, Data, Close };
    struct Event {
        Kind kind;
        bool fromMaster = true;
        int64_t usec = 0;
        Endpoint master, device;
        // Bytes that found the queue full before: of this direction for data,
        // of the master and the device (stream's end) for a connect or close.
        uint64_t skipped = 0;
        uint64_t skippedDevice = 0;
        std::vector<uint8_t> data;
    };
    struct Stream {
        bool open = false;
        Endpoint master, device;
        uint32_t masterSeq = 0, deviceSeq = 0;  // next sequence number of each side
    };

    CaptureWriter(std::string path, pcap_t* pcap, pcap_dumper_t* dumper, size_t queueBytes);
    void Push(Event&& event);
    void Run();
    void Write(const Event& event);
    void WritePacket(const Stream& stream, bool fromMaster, uint8_t flags, const uint8_t* data,
                     size_t size, int64_t usec);
    void CloseStream(int64_t usec);
    void Failed(const std::string& why);
    void Report(std::string text);  // m_mutex not held

    const std::string m_path;
    pcap_t* m_pcap;
    pcap_dumper_t* m_dumper;
    const size_t m_queueLimit;

    // Shared with the producers.
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Event> m_queue;
    size_t m_queuedBytes = 0;
    bool m_stop = false;
    uint64_t m_skipped[2] = {0, 0};  // master, device: not yet carried by an event
    uint64_t m_notRecorded = 0;
    uint64_t m_notRecordedReported = 0;
    bool m_failed = false;
    std::vector<std::string> m_reports;
    std::function<void(const std::string&)> m_sink;

    // The writer thread's own.
    Stream m_stream;
    uint32_t m_nextIsn = 0x10000000;
    uint16_t m_ipId = 0;
    int64_t m_lastUsec = 0;
    std::vector<uint8_t> m_packet;
    bool m_finished = false;
    std::thread m_thread;
};

}  // namespace orvo::capture
