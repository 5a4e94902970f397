#pragma once
// An IEC 104 controlled station for tests, benchmarks and the demo. It listens
// on a loopback address (port 0 picks a free one), takes one master at a time
// and runs on its own thread. What it answers is scripted by its configuration
// and by the calls below, which may come from any thread.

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
#include "sim/sim_objects.h"

namespace orvo::sim {

enum class SimPointType { Single, Double, Normalised, Scaled, Float, Totals };

struct SimPoint {
    SimPointType type = SimPointType::Single;
    uint32_t ioa = 0;
    double value = 0;
};

// How the station answers a select, an execute or a setpoint.
enum class SimReply {
    Confirm,              // positive activation confirmation
    ConfirmAndTerminate,  // confirmation, then activation termination
    Refuse,               // negative confirmation (cause 0x47)
    Silent,               // no answer at all
};

struct Iec104OutstationConfig {
    std::string address = "127.0.0.1";
    uint16_t port = 0;
    uint16_t commonAddress = 1;
    std::vector<SimPoint> points;
    bool giSequence = false;           // GI answers with SQ = 1 where addresses run on
    bool spontaneousWithTime = false;  // status changes go out as TI 30/31
    bool sendEndOfInit = true;         // TI 70 right after STARTDT_CON
    bool confirmStartDt = true;
    bool silent = false;      // reads everything, answers nothing
    bool acknowledge = true;  // S-frames for the master's I-frames
    int ackEvery = 8;
    SimReply selectReply = SimReply::Confirm;
    SimReply executeReply = SimReply::ConfirmAndTerminate;
    SimReply setpointReply = SimReply::Confirm;
    size_t splitWrites = 0;           // > 0: bytes go out in pieces of at most this size
    double spontaneousPerSecond = 0;  // changes of the configured points; 0: none
    // Objects of any monitor-direction type, after `points` in the interrogation
    // answers (totals in the counter interrogation's) and in the spontaneous changes.
    std::vector<SimObject> objects;
    // Set: every connection speaks TLS (a server context).
    std::shared_ptr<platform::TlsContext> tls;
};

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

// `perKind` points of each type at the master's default bases: single points
// from 1, double points after them, normalised, scaled and short-float
// measured values from 0x4001, integrated totals from 0x6401. Above 3072 of
// each, which the bases cannot hold apart, the kinds follow one another from 1.
std::vector<SimPoint> DefaultPointSet(int perKind);

class CIec104Outstation {
public:
    explicit CIec104Outstation(Iec104OutstationConfig config = {});
    ~CIec104Outstation();
    CIec104Outstation(const CIec104Outstation&) = delete;
    CIec104Outstation& operator=(const CIec104Outstation&) = delete;

    // Binds and starts the station's thread; false (with a reason) when it cannot.
    bool Start(std::string* error = nullptr);
    void Stop();
    uint16_t Port() const { return port_; }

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
    // Waits until `done` holds for the stats and frames, at most `timeoutMs`.
    bool WaitFor(const std::function<bool(const OutstationStats&,
                                          const std::deque<std::vector<uint8_t>>&)>& done,
                 int timeoutMs);

    // The ASDUs answering a general interrogation of `points` (cause 20).
    static std::vector<std::vector<uint8_t>> PointAsdus(const std::vector<SimPoint>& points,
                                                        uint8_t cot, bool sequence, bool withTime,
                                                        uint16_t commonAddress);

private:
    void ThreadMain();
    void RunTasks();
    void Accept();
    void ReadClient();
    void HandleFrame(const uint8_t* frame, size_t size);
    void HandleAsdu(const uint8_t* asdu, size_t size);
    void QueueBytes(const uint8_t* data, size_t size);
    void QueueIFrame(const std::vector<uint8_t>& asdu);
    void QueueU(uint8_t function);
    void FlushOut();
    void DropClient();
    void Spontaneous();
    void FloodMore();
    // iec104_outstation_objects.cpp
    void QueueObjects(const std::vector<SimObject>& objects, uint8_t cot, bool sequence);
    void QueueInterrogatedObjects(bool totals, uint8_t cot);
    std::vector<uint8_t> FloodAsdu(int n);
    void Post(std::function<void()> task);
    void Notify();
    // The client connection's bytes, through TLS when configured
    // (iec104_outstation_tls.cpp): recv/send results and errno.
    ssize_t ClientRecv(uint8_t* buffer, size_t size);
    ssize_t ClientSend(const uint8_t* data, size_t size);
    // TLS holds bytes (or a reply) the descriptor will not signal.
    bool ClientPending() const;

    Iec104OutstationConfig config_;
    int listenFd_ = -1;
    int clientFd_ = -1;
    int wakeFd_ = -1;
    std::unique_ptr<platform::TlsStream> tls_;
    bool tlsRefused_ = false;  // handshake failed: drained until the master hangs up
    uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};

    std::mutex taskLock_;
    std::vector<std::function<void()>> tasks_;

    // Station thread only.
    std::vector<uint8_t> in_;
    std::vector<uint8_t> out_;
    size_t outPos_ = 0;
    uint16_t vs_ = 0;
    uint16_t vr_ = 0;
    int unacked_ = 0;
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
};

}  // namespace orvo::sim
