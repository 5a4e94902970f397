#pragma once
// An IEC 60870-5-101 controlled station on a pty pair, balanced or unbalanced.
// It is a library first: tests create it in-process, drive it one Step at a
// time (or on its own thread), script its answers and misbehaviour, and read
// back what the master sent. orvo-outstation runs it in its program loop (src/cli).
//
// Its files, one job each: iec101_outstation.cpp the pty, the turn and the
// calls from outside, iec101_outstation_link.cpp both link procedures,
// iec101_outstation_answers.cpp the answers (through the shared station
// responder), iec101_outstation_generator.cpp spontaneous data and the flood.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "sim/fault_writer.h"
#include "sim/iec101/ft12_framing.h"
#include "sim/pty_pair.h"
#include "sim/sim_command_log.h"
#include "sim/sim_objects.h"
#include "sim/station_responder.h"

namespace orvo::sim {

// The reply policy (selectReply, executeReply, setpointSelectReply,
// setpointReply) and the faults (silent, splitWrites, splitFrames, garbage,
// garbageEverySeconds) are the shared ones.
struct Iec101SimOptions : SimReplyPolicy, SimFaults {
    // An executed setpoint ends with its termination, as a command does.
    Iec101SimOptions() { setpointReply = SimReply::ConfirmAndTerminate; }

    bool balanced = true;
    std::string ptyLink;  // symlink made to the pty side the master opens; empty: none
    Ft12Format format;    // link_addr_len, cot_len, pub_addr_len
    int linkAddr = 1;
    int pubAddr = 1;

    // The station's points (single points, measured values, totals, ...): the
    // interrogation answers (totals in the counter interrogation's); the first
    // single point and the first short float change spontaneously.
    std::vector<SimObject> points;
    bool sequenceAnswers = false;  // interrogation answers with SQ = 1 where addresses run on
    // Objects of any monitor-direction type, after the points in the
    // interrogation answers and, one at a time, in the spontaneous changes.
    std::vector<SimObject> objects;

    bool endOfInit = true;        // M_EI_NA_1 after each reset of the link
    bool ackWithE5 = false;       // unbalanced: 0xE5 instead of 0x00 / 0x09 when no ACD
    bool initiateOwnLink = true;  // balanced: initialise our own direction after a reset
    uint32_t spontaneousMs = 0;   // period of spontaneous changes; 0 none
    uint32_t retryMs = 1000;      // balanced: wait for the master's confirmation
    int maxRetries = 3;           // balanced: repeats before our direction starts again

    // Misbehaviour of the link on request (the shared faults beside it).
    bool badChecksums = false;         // every frame sent with a wrong checksum
    bool doubleStatusOfLink = false;   // status of link answered twice until the reset
    uint32_t testFrameMs = 0;          // balanced: our own test frames; 0 none
    uint32_t floodBytesPerSecond = 0;  // unconfirmed measured values at this line rate; 0 off
    // An ASDU to another common address than pubAddr (or the broadcast
    // address) is refused with cause 46. Off by default for the masters'
    // tests; orvo-outstation turns it on.
    bool checkCommonAddress = false;
};

// The application rules a device keeps, on: its common address checked,
// commands only to the remote-control and setpoint addresses (0x6001 to
// 0x63FF, where the master's default bases put them).
void KeepDeviceRules(Iec101SimOptions& options);

// Fills the point set the demo uses when none is given: `yx` single points from
// address 1, `yc` short floats from 0x4001, `ym` totals from 0x6401.
void AddDefaultPoints(Iec101SimOptions& options, int yx, int yc, int ym);

// One command or request the master sent, as the station understood it.
struct SimAsdu {
    uint8_t ti = 0;
    uint8_t cot = 0;  // whole cause byte
    int commonAddr = 0;
    Bytes objects;  // information objects
};

class CIec101Outstation {
public:
    explicit CIec101Outstation(Iec101SimOptions options);
    ~CIec101Outstation();
    CIec101Outstation(const CIec101Outstation&) = delete;
    CIec101Outstation& operator=(const CIec101Outstation&) = delete;

    // Creates the pty pair, keeps the controlling side and links options.ptyLink
    // to the other. False with a reason when it cannot.
    bool Open(std::string& error);
    void Close();
    const std::string& DevicePath() const { return pty_.DevicePath(); }
    int ControllerFd() const { return pty_.ControllerFd(); }

    void SetClock(const platform::Clock* clock);

    // One turn: read what the master sent, answer it, run the timers, write.
    void Step();
    // Runs Step on a thread of its own, waking on input or every few ms.
    bool Start();
    void Stop();

    // Scripting, from any thread.
    // Changes the options (faults, replies, points ...) before the next turn.
    void Update(const std::function<void(Iec101SimOptions&)>& change);
    // Balanced: one test frame of our own at the next Step.
    void SendTestFrame();
    // Spontaneous changes (cause 3), sent as class 1 data or confirmed user data.
    void ChangeSinglePoint(int address, int value);
    void ChangeMeasured(int address, float value);
    // Any ASDU (from the type identification), as spontaneous data.
    void QueueAsdu(const Bytes& asdu, bool classOne = true);
    // Objects of any monitor-direction type with cause `cot`, as class 1 data.
    void QueueObjects(const std::vector<SimObject>& objects, uint8_t cot);
    // Writes bytes as they are, outside any frame.
    void WriteRaw(const Bytes& bytes);

    // What happened, from any thread.
    std::vector<Bytes> ReceivedFrames() const;  // every frame the master sent, in order
    std::vector<Bytes> SentFrames() const;      // every frame we sent, before any corruption
    std::vector<SimAsdu> ReceivedAsdus() const;
    // The command log (sim_command_log.h) since the last call, oldest first:
    // one line per request answered or left unanswered (the most recent 20000).
    std::vector<std::string> TakeCommandLog();
    uint64_t RepeatedFrames() const;  // master frames recognised as repeats by their FCB
    uint64_t BadFramesSeen() const;   // master frames with a broken checksum or shape
    uint64_t ForeignFrames() const;   // frames for another link address, left unanswered
    uint64_t FloodFramesSent() const;
    bool MasterResetSeen() const;  // the master reset our link (its direction)
    bool OwnLinkUp() const;        // balanced: our direction is initialised
    void ClearRecords();

private:
    enum class OwnState { Idle, StatusRequested, ResetSent, Up };

    uint32_t Now() const { return clock_->Ticks(); }
    SimAsduFormat AsduFormat() const;
    void ReadInput();
    void Flush();
    // iec101_outstation_link.cpp
    void HandleFrame(const Ft12Frame& frame);
    void HandleBalanced(const Ft12Frame& frame);
    void HandleUnbalanced(const Ft12Frame& frame);
    bool IsRepeat(const Ft12Frame& frame);
    void OnMasterReset();
    void Respond(const Bytes& frame);
    void SendFrame(const Bytes& frame);
    void SendPrimaryFixed(uint8_t function);
    void SendUserData(const Bytes& asdu);
    uint8_t SecondaryControl(uint8_t function) const;
    void RunLinkTimers();
    // iec101_outstation_answers.cpp
    void HandleAsdu(const Bytes& asdu);
    void QueueResponse(const Bytes& asdu, bool classOne);
    void QueueInterrogated(bool totals);
    void QueueObjectAsdus(const std::vector<SimObject>& objects, uint8_t cot, bool sequence,
                          bool classOne);
    Bytes EndOfInitAsdu() const;
    // iec101_outstation_generator.cpp
    void RunGenerator();
    void SpontaneousChanges();

    Iec101SimOptions opt_;
    const platform::Clock* clock_;
    CPtyPair pty_;
    CSimFaultWriter writer_;

    // Guards everything below and the options: the station's turn and the
    // calls from outside take it in turn.
    mutable std::mutex lock_;
    Ft12Parser parser_;

    // Secondary side (answers to the master's primary frames).
    int lastFcb_ = -1;  // FCB of the last accepted FCV frame; -1 none
    Bytes lastResponse_;
    bool masterReset_ = false;
    std::vector<Bytes> class1_;
    std::vector<Bytes> class2_;

    // Primary side (balanced).
    OwnState own_ = OwnState::Idle;
    bool ownFcb_ = false;
    Bytes outstanding_;  // our primary frame awaiting confirmation
    uint32_t outstandingAt_ = 0;
    int retries_ = 0;
    std::vector<Bytes> userQueue_;
    bool testRequested_ = false;
    uint32_t lastTestAt_ = 0;

    uint32_t lastSpontaneousAt_ = 0;
    size_t nextSpontaneousObject_ = 0;
    bool spontaneousStarted_ = false;
    uint32_t floodRate_ = 0;  // the rate the flood's credit was counted at
    uint32_t floodAt_ = 0;
    uint64_t floodCredit_ = 0;
    uint64_t floodSent_ = 0;
    int floodValue_ = 0;

    std::vector<Bytes> received_;
    std::vector<Bytes> sent_;
    std::vector<SimAsdu> asdus_;
    SimCommandLog commandLog_;
    uint64_t repeats_ = 0;
    uint64_t foreignFrames_ = 0;

    std::thread thread_;
    std::atomic<bool> stopThread_{false};
};

}  // namespace orvo::sim
