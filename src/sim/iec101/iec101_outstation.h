#pragma once
// An IEC 60870-5-101 controlled station on a pty pair, balanced or unbalanced.
// It is a library first: tests create it in-process, drive it one Step at a
// time (or on its own thread), script its answers and misbehaviour, and read
// back what the master sent. orvo-outstation runs it in its program loop (src/cli).

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "sim/iec101/ft12_framing.h"
#include "sim/sim_objects.h"

namespace orvo::sim {

// How the station answers a command (single command, setpoint).
enum class ConfirmMode { Positive, Negative, None };

struct SimSinglePoint {
    int address = 0;
    int value = 0;
};
struct SimMeasured {
    int address = 0;
    float value = 0;
};
struct SimTotal {
    int address = 0;
    int32_t value = 0;
};

struct Iec101SimOptions {
    bool balanced = true;
    std::string ptyLink;  // symlink made to the pty side the master opens; empty: none
    Ft12Format format;    // link_addr_len, cot_len, pub_addr_len
    int linkAddr = 1;
    int pubAddr = 1;

    std::vector<SimSinglePoint> singlePoints;
    std::vector<SimMeasured> measured;
    std::vector<SimTotal> totals;
    bool sequenceAnswers = false;  // interrogation answers with SQ = 1 where addresses run on
    // Objects of any monitor-direction type, after the lists above in the
    // interrogation answers (totals in the counter interrogation's) and, one
    // at a time, in the spontaneous changes.
    std::vector<SimObject> objects;

    ConfirmMode controlConfirm = ConfirmMode::Positive;
    ConfirmMode setpointConfirm = ConfirmMode::Positive;
    bool terminations = true;     // activation termination after an executed command
    bool endOfInit = true;        // M_EI_NA_1 after each reset of the link
    bool ackWithE5 = false;       // unbalanced: 0xE5 instead of 0x00 / 0x09 when no ACD
    bool initiateOwnLink = true;  // balanced: initialise our own direction after a reset
    uint32_t spontaneousMs = 0;   // period of spontaneous changes; 0 none
    uint32_t retryMs = 1000;      // balanced: wait for the master's confirmation
    int maxRetries = 3;           // balanced: repeats before our direction starts again

    // Misbehaviour on request.
    bool silent = false;              // record what the master sends, answer nothing
    bool badChecksums = false;        // every frame sent with a wrong checksum
    bool garbage = false;             // noise bytes before every frame
    bool splitFrames = false;         // each frame written in two writes, a Step apart
    size_t splitPiece = 0;            // > 0: frames written in pieces of at most this, a Step apart
    bool doubleStatusOfLink = false;  // status of link answered twice until the reset
    uint32_t testFrameMs = 0;         // balanced: our own test frames; 0 none
    uint32_t floodBytesPerSecond = 0;  // unconfirmed measured values at this line rate; 0 off

    // The program loop's own (RunIec101Outstation): noise on the line every
    // this many seconds; 0 none.
    uint32_t garbageEverySeconds = 0;
};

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
    const std::string& DevicePath() const { return devicePath_; }
    int ControllerFd() const { return masterFd_; }

    void SetClock(const platform::Clock* clock) { clock_ = clock; }

    // One turn: read what the master sent, answer it, run the timers, write.
    void Step();
    // Runs Step on a thread of its own, waking on input or every few ms.
    bool Start();
    void Stop();

    // Scripting, from any thread.
    void SetSilent(bool on);
    void SetBadChecksums(bool on);
    void SetGarbage(bool on);
    void SetSplitFrames(bool on);
    void SetDoubleStatusOfLink(bool on);
    void SetControlConfirm(ConfirmMode mode);
    void SetSetpointConfirm(ConfirmMode mode);
    void SetTerminations(bool on);
    void SetEndOfInit(bool on);
    void SetFloodRate(uint32_t bytesPerSecond);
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
    void ReadInput();
    void HandleFrame(const Ft12Frame& frame);
    void HandleBalanced(const Ft12Frame& frame);
    void HandleUnbalanced(const Ft12Frame& frame);
    bool IsRepeat(const Ft12Frame& frame);
    void HandleAsdu(const Bytes& asdu);
    void OnMasterReset();
    void RunTimers();

    // Answers and data.
    void Respond(const Bytes& frame);
    void SendFrame(const Bytes& frame);
    void SendPrimaryFixed(uint8_t function);
    void SendUserData(const Bytes& asdu);
    void QueueResponse(const Bytes& asdu, bool classOne);
    Bytes EndOfInitAsdu() const;
    void QueueInterrogation(const Bytes& request);
    void QueueCounterInterrogation(const Bytes& request);
    // iec101_outstation_objects.cpp
    void QueueObjectAsdus(const std::vector<SimObject>& objects, uint8_t cot, bool sequence);
    void QueueInterrogatedObjects(bool totals, uint8_t cot);
    void SpontaneousObject();
    void AnswerCommand(const AsduHeader& header, const Bytes& asdu, ConfirmMode mode);
    uint8_t SecondaryControl(uint8_t function) const;
    void Flush();

    Iec101SimOptions opt_;
    const platform::Clock* clock_;
    int masterFd_ = -1;
    int slaveFd_ = -1;
    std::string devicePath_;
    bool linkMade_ = false;

    mutable std::recursive_mutex lock_;
    Ft12Parser parser_;
    Bytes out_;                 // waiting to be written
    std::deque<Bytes> pieces_;  // later pieces of split frames, one written per Step
    uint32_t lcg_ = 12345;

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
    uint32_t floodAt_ = 0;
    uint64_t floodCredit_ = 0;
    uint64_t floodSent_ = 0;
    int floodValue_ = 0;

    std::vector<Bytes> received_;
    std::vector<Bytes> sent_;
    std::vector<SimAsdu> asdus_;
    uint64_t repeats_ = 0;
    uint64_t foreignFrames_ = 0;

    std::thread thread_;
    std::atomic<bool> stopThread_{false};
};

}  // namespace orvo::sim
