#pragma once
// An IEC 104 controlled station for tests, benchmarks and the demo. It listens
// on a loopback address (port 0 picks a free one), takes one master at a time
// and runs on its own thread. What it answers is scripted by its configuration
// and by the calls below, which may come from any thread.
//
// Its files, one job each: iec104_outstation.cpp the thread and the calls
// from outside, sim_tcp_server the socket (sim_tcp_server_tls.cpp its TLS),
// iec104_outstation_link.cpp the APCI, iec104_outstation_answers.cpp the
// answers (through the shared station responder),
// iec104_outstation_generator.cpp spontaneous data and floods,
// iec104_outstation_records.cpp what it saw.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/tls_context.h"
#include "sim/fault_writer.h"
#include "sim/iec104/sim_tcp_server.h"
#include "sim/sim_command_log.h"
#include "sim/sim_objects.h"
#include "sim/station_responder.h"

namespace orvo::sim {

// The reply policy (selectReply, executeReply, setpointReply ...) and the
// faults (silent, acknowledge, splitWrites, garbageEverySeconds,
// closeAfterSeconds ...) are the shared ones.
struct Iec104OutstationConfig : SimReplyPolicy, SimFaults {
    std::string address = "127.0.0.1";
    uint16_t port = 0;
    uint16_t commonAddress = 1;
    // The station's points: the interrogation answers (totals in the counter
    // interrogation's) and the spontaneous changes.
    std::vector<SimObject> points;
    bool giSequence = false;           // interrogation answers with SQ = 1 where addresses run on
    bool spontaneousWithTime = false;  // status changes go out as TI 30/31
    bool sendEndOfInit = true;         // TI 70 right after STARTDT_CON
    bool confirmStartDt = true;
    int ackEvery = 8;  // S-frame after this many I-frames (with `acknowledge`)
    // As a device does: the connection is closed when an I-frame it sent is
    // still unacknowledged this long after; 0 never.
    uint32_t t1Seconds = 15;
    double spontaneousPerSecond = 0;  // changes of the points and objects; 0: none
    // Objects of any monitor-direction type, after `points` in the interrogation
    // answers and in the spontaneous changes.
    std::vector<SimObject> objects;
    // Remote controls whose confirmed executes move a status point of
    // `points`, sent at once as a spontaneous change.
    std::vector<SimFeedback> feedback;
    // Set: every connection speaks TLS (a server context).
    std::shared_ptr<platform::TlsContext> tls;

    // The link rules a device keeps. Off by default, since the masters' tests
    // script frames freely; orvo-outstation turns them on.
    // Closes the connection on an I-frame whose N(S) is not the one expected,
    // an N(R) that acknowledges what was never sent, or an APDU whose length
    // is impossible.
    bool strictLink = false;
    int k = 0;                        // stops sending at k unacknowledged I-frames; 0 never
    uint32_t t3Seconds = 0;           // TESTFR act after this long without a frame; 0 never
    bool checkCommonAddress = false;  // an ASDU to another common address: cause 46
};

// The link and application rules a device keeps, on: the sequence numbers
// and lengths checked, k = 12, its own test frames after 15 s of quiet, its
// common address checked, commands only to the remote-control and setpoint
// addresses (0x6001 to 0x63FF, where the master's default bases put them).
void KeepDeviceRules(Iec104OutstationConfig& config);

struct OutstationStats {
    uint64_t connections = 0;
    uint64_t iFramesReceived = 0;
    uint64_t sFramesReceived = 0;
    uint64_t uFramesReceived = 0;
    uint64_t iFramesSent = 0;
    uint64_t pointsSent = 0;
    uint64_t bytesSent = 0;
    bool connected = false;
    bool started = false;        // STARTDT confirmed on the current connection
    uint64_t tlsHandshakes = 0;  // TLS connections that got past the handshake
    uint64_t tlsResumed = 0;     // of them, resumed sessions
    platform::TlsFailure lastTlsFailure = platform::TlsFailure::None;
};

class CIec104Outstation {
public:
    explicit CIec104Outstation(Iec104OutstationConfig config = {});
    ~CIec104Outstation();
    CIec104Outstation(const CIec104Outstation&) = delete;
    CIec104Outstation& operator=(const CIec104Outstation&) = delete;

    // Binds and starts the station's thread; false (with a reason) when it cannot.
    bool Start(std::string* error = nullptr);
    void Stop();
    uint16_t Port() const { return server_.Port(); }
    // The clock of the timed faults (garbage every S seconds, close after S
    // seconds) and of t1; before Start.
    void SetClock(const platform::Clock* clock) {
        clock_ = clock;
        writer_.SetClock(clock);
    }

    // Changes the configuration while running (on the station's thread).
    void Update(std::function<void(Iec104OutstationConfig&)> change);
    // Raw bytes to the master, as they are.
    void SendRaw(std::vector<uint8_t> bytes);
    // One ASDU in an I-frame with the station's sequence numbers.
    void SendAsdu(std::vector<uint8_t> asdu);
    void SendEndOfInit();
    void CloseConnection();
    // `count` short-float values in ASDUs of `perAsdu` objects (SQ = 1), sent as
    // fast as the connection takes them, starting at address `firstIoa`.
    void Flood(uint64_t count, int perAsdu, uint32_t firstIoa);
    // The same with values of type `ti` (13 short float, 36 short float with
    // CP56Time2a, ...): SQ = 1 with `sequence` where the type allows it, else
    // one address per object, cycling through `perAsdu` addresses.
    void Flood(uint64_t count, int perAsdu, uint32_t firstIoa, uint8_t ti, bool sequence);
    // Objects of any type as they are, with cause `cot`.
    void SendObjects(std::vector<SimObject> objects, uint8_t cot);

    OutstationStats Stats() const;
    // Every frame the master sent, oldest first (the most recent 20000).
    std::vector<std::vector<uint8_t>> ReceivedFrames() const;
    void ClearReceived();
    // The command log (sim_command_log.h) since the last call, oldest first:
    // one line per request answered or left unanswered (the most recent 20000).
    std::vector<std::string> TakeCommandLog();
    // Waits until `done` holds for the stats and frames, at most `timeoutMs`.
    bool WaitFor(const std::function<bool(const OutstationStats&,
                                          const std::deque<std::vector<uint8_t>>&)>& done,
                 int timeoutMs);

    // The ASDUs of `points` as this station packs them, with cause `cot`: SQ = 1
    // throughout with `sequence`; status points with CP56Time2a (TI 30/31)
    // with `withTime`.
    static std::vector<Bytes> PointAsdus(const std::vector<SimObject>& points, uint8_t cot,
                                         bool sequence, bool withTime, uint16_t commonAddress);

private:
    // iec104_outstation.cpp: the thread and the tasks posted to it.
    void ThreadMain();
    void Post(std::function<void()> task);
    void Notify();
    void RunTasks();
    // iec104_outstation_link.cpp: the connection and the APCI.
    void Accept();
    void ReadClient();
    void DropClient();
    void HandleFrame(const uint8_t* frame, size_t size);
    void QueueIFrame(const Bytes& asdu);
    // The I-frame at once, whatever k says.
    void SendIFrame(const Bytes& asdu);
    void QueueU(uint8_t function);
    // N(R) of a frame from the master: what it acknowledges leaves t1's watch,
    // and frames held back by k go out. False when it acknowledges what was
    // never sent.
    bool Acknowledged(uint16_t nr);
    bool T1Expired() const;
    void QueueEndOfInit();
    void FlushOut();
    // With t3Seconds: a test frame of our own once the line has been quiet that long.
    void TestIdleLine();
    // iec104_outstation_answers.cpp
    void HandleAsdu(const uint8_t* asdu, size_t size);
    void QueueInterrogated(bool totals);
    // iec104_outstation_generator.cpp
    void QueueObjects(const std::vector<SimObject>& objects, uint8_t cot, SimPacking packing);
    void Spontaneous();
    void FloodMore();
    Bytes FloodAsdu(int n);
    // iec104_outstation_records.cpp
    void RecordFrame(const uint8_t* frame, size_t size, bool framed, int format);
    void RecordConnection(bool connected);
    void RecordStarted(bool started);
    void RecordSent(uint64_t iFrames, uint64_t points, uint64_t bytes);
    void RecordCommand(std::string line);
    void RecordTls(const CSimTcpServer::TlsNews& news);

    Iec104OutstationConfig config_;
    CSimTcpServer server_;
    CSimFaultWriter writer_;
    const platform::Clock* clock_ = &platform::SystemClock::Instance();
    int wakeFd_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};

    std::mutex taskLock_;
    std::vector<std::function<void()>> tasks_;

    // Station thread only.
    std::vector<uint8_t> in_;
    uint16_t vs_ = 0;
    uint16_t vr_ = 0;
    int unacked_ = 0;
    uint16_t ackedVs_ = 0;            // the oldest I-frame sent and not acknowledged
    std::deque<uint32_t> sentTimes_;  // when each unacknowledged one was sent
    std::deque<Bytes> held_;          // ASDUs waiting for room in the window of k
    uint32_t lastHeard_ = 0;          // ticks of the last frame from the master
    bool testPending_ = false;        // our TESTFR act not yet confirmed
    bool started_ = false;
    size_t spontIndex_ = 0;
    double spontCredit_ = 0;
    int64_t lastSpontUs_ = 0;
    uint64_t floodNext_ = 0;
    int floodPerAsdu_ = 48;
    uint32_t floodIoa_ = 0;
    uint8_t floodTi_ = 13;
    bool floodSequence_ = true;
    std::atomic<uint64_t> floodRemaining_{0};

    mutable std::mutex statsLock_;
    std::condition_variable statsCv_;
    OutstationStats stats_;
    std::deque<std::vector<uint8_t>> received_;
    SimCommandLog commandLog_;
};

}  // namespace orvo::sim
