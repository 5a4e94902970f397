// The 101 station's pty, its turn and the calls that reach it from outside.

#include "sim/iec101/iec101_outstation.h"

#include <poll.h>

#include "iec60870/asdu_types.h"
#include "iec60870/records.h"
#include "sim/iec101/iec101_outstation_link.h"

namespace orvo::sim {

using namespace orvo::iec60870;
using namespace outstation101;

namespace {

// Noise for the FT1.2 line: every start octet among it, so the master has to
// resynchronise.
SimNoise Noise101() {
    // The second list ends in a start octet and two equal lengths. Sent whole before a variable
    // frame, it completes a believable header, 68 01 01 68, which a receiver can only reject
    // further on.
    return {{0x00, 0x68, 0x10, 0xFF, 0x16, 0x7E},
            {0x00, 0x68, 0x10, 0xFF, 0x16, 0x7E, 0x68, 0x01, 0x01}};
}

SimObject Point(uint8_t ti, uint32_t address, double value, uint32_t quality = 0) {
    SimObject o;
    o.ti = ti;
    o.address = address;
    o.value = value;
    o.quality = quality;
    return o;
}

}  // namespace

void KeepDeviceRules(Iec101SimOptions& options) {
    options.checkCommonAddress = true;
    // Replaces any ranges set before instead of adding to them.
    options.commandAddresses = {{0x6001, 0x63FF}};
}

// Appends to the points already there; a count of 0 adds none. Single points alternate 0, 1, 0;
// floats run 0, 1.5, 3; totals run 1000, 2000, 3000. The sequence number has five bits, so the
// 33rd total starts again at 0.
void AddDefaultPoints(Iec101SimOptions& options, int yx, int yc, int ym) {
    for (int i = 0; i < yx; ++i)
        options.points.push_back(Point(M_SP_NA_1, static_cast<uint32_t>(1 + i), i % 2));
    for (int i = 0; i < yc; ++i)
        options.points.push_back(
            Point(M_ME_NC_1, static_cast<uint32_t>(0x4001 + i), static_cast<float>(i) * 1.5f));
    // Each total carries its sequence number, counting from 0.
    for (int i = 0; i < ym; ++i)
        options.points.push_back(Point(M_IT_NA_1, static_cast<uint32_t>(0x6401 + i), 1000 * (i + 1),
                                       static_cast<uint32_t>(i & 0x1F) << kQualitySequenceShift));
}

// The writer keeps a reference to opt_, so opt_ has to be declared before it, and fault changes
// made through Update reach it at once. The parser copies the format instead, so field sizes must
// be settled before construction.
CIec101Outstation::CIec101Outstation(Iec101SimOptions options)
    : opt_(std::move(options)),
      clock_(&platform::SystemClock::Instance()),
      writer_(opt_, Noise101()),
      parser_(opt_.format) {}

CIec101Outstation::~CIec101Outstation() {
    // The thread has to be joined first, since it polls the pty's descriptor.
    Stop();
    Close();
}

void CIec101Outstation::SetClock(const platform::Clock* clock) {
    std::lock_guard<std::mutex> guard(lock_);
    // The clock is kept as a plain pointer and must outlive its use here.
    clock_ = clock;
    writer_.SetClock(clock);
}

SimAsduFormat CIec101Outstation::AsduFormat() const {
    return {opt_.format.cotLen, opt_.format.pubAddrLen, 2, false};
}

bool CIec101Outstation::Open(std::string& error) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!pty_.Open(opt_.ptyLink, error)) return false;
    // Drops whatever was queued for an earlier line and restarts the noise and close timers from
    // this opening.
    writer_.Restart();
    return true;
}

void CIec101Outstation::Close() {
    std::lock_guard<std::mutex> guard(lock_);
    pty_.Close();
}

bool CIec101Outstation::Start() {
    // A second Start while the thread exists is refused, as is one before Open.
    if (thread_.joinable() || !pty_.IsOpen()) return false;
    // Stop leaves this flag set; without clearing it the new thread would end before its first
    // turn.
    stopThread_ = false;
    thread_ = std::thread([this] {
        while (!stopThread_.load()) {
            // Waits at most 5 ms, so timers and waiting pieces move on without input. The lock is
            // not held meanwhile, which lets outside calls in between turns.
            pollfd p{pty_.ControllerFd(), POLLIN, 0};
            ::poll(&p, 1, 5);
            Step();
        }
    });
    return true;
}

void CIec101Outstation::Stop() {
    stopThread_ = true;
    // Waits for the current turn to end. That turn needs lock_, so a caller holding it would
    // deadlock here.
    if (thread_.joinable()) thread_.join();
}

// ---- scripting ----

void CIec101Outstation::Update(const std::function<void(Iec101SimOptions&)>& change) {
    std::lock_guard<std::mutex> guard(lock_);
    // The callback runs under lock_, which is not recursive: it must not call the station's other
    // locking methods.
    change(opt_);
}

void CIec101Outstation::SendTestFrame() {
    std::lock_guard<std::mutex> guard(lock_);
    testRequested_ = true;
}

void CIec101Outstation::ChangeSinglePoint(int address, int value) {
    std::lock_guard<std::mutex> guard(lock_);
    // Only the lowest bit of the value counts, so 2 is sent as 0.
    QueueObjectAsdus({Point(M_SP_NA_1, static_cast<uint32_t>(address), value & 1)}, COT_SPONTANEOUS,
                     false, true);
}

void CIec101Outstation::ChangeMeasured(int address, float value) {
    std::lock_guard<std::mutex> guard(lock_);
    // Not class 1: an unbalanced station puts this in the class 2 queue, while a balanced one uses
    // the same queue as for single points.
    QueueObjectAsdus({Point(M_ME_NC_1, static_cast<uint32_t>(address), value)}, COT_SPONTANEOUS,
                     false, false);
}

void CIec101Outstation::QueueAsdu(const Bytes& asdu, bool classOne) {
    std::lock_guard<std::mutex> guard(lock_);
    QueueResponse(asdu, classOne);
}

void CIec101Outstation::QueueObjects(const std::vector<SimObject>& objects, uint8_t cot) {
    std::lock_guard<std::mutex> guard(lock_);
    QueueObjectAsdus(objects, cot, false, true);
}

void CIec101Outstation::WriteRaw(const Bytes& bytes) {
    std::lock_guard<std::mutex> guard(lock_);
    writer_.SendRaw(bytes);
    // Writes at once instead of at the next turn. These bytes are not recorded in SentFrames.
    Flush();
}

std::vector<Bytes> CIec101Outstation::ReceivedFrames() const {
    std::lock_guard<std::mutex> guard(lock_);
    return received_;
}
std::vector<Bytes> CIec101Outstation::SentFrames() const {
    std::lock_guard<std::mutex> guard(lock_);
    return sent_;
}
std::vector<SimAsdu> CIec101Outstation::ReceivedAsdus() const {
    std::lock_guard<std::mutex> guard(lock_);
    return asdus_;
}
std::vector<std::string> CIec101Outstation::TakeCommandLog() {
    std::lock_guard<std::mutex> guard(lock_);
    return commandLog_.Take();
}
uint64_t CIec101Outstation::RepeatedFrames() const {
    std::lock_guard<std::mutex> guard(lock_);
    return repeats_;
}
uint64_t CIec101Outstation::ForeignFrames() const {
    std::lock_guard<std::mutex> guard(lock_);
    return foreignFrames_;
}
uint64_t CIec101Outstation::BadFramesSeen() const {
    std::lock_guard<std::mutex> guard(lock_);
    return parser_.BadFrames();
}
uint64_t CIec101Outstation::FloodFramesSent() const {
    std::lock_guard<std::mutex> guard(lock_);
    return floodSent_;
}
bool CIec101Outstation::MasterResetSeen() const {
    std::lock_guard<std::mutex> guard(lock_);
    return masterReset_;
}
bool CIec101Outstation::OwnLinkUp() const {
    std::lock_guard<std::mutex> guard(lock_);
    return own_ == OwnState::Up;
}
void CIec101Outstation::ClearRecords() {
    std::lock_guard<std::mutex> guard(lock_);
    // Only the lists are emptied; the counters for repeats, foreign frames and the flood run on.
    received_.clear();
    sent_.clear();
    asdus_.clear();
    commandLog_.Clear();
}

// ---- one turn ----

void CIec101Outstation::Step() {
    std::lock_guard<std::mutex> guard(lock_);
    if (!pty_.IsOpen()) return;
    // Pieces of cut frames go out one per turn, in the order the frames were sent.
    writer_.Turn();
    ReadInput();
    Ft12Frame frame;
    // One read may hold several frames, so the loop runs until the parser has no complete one
    // left.
    while (parser_.Next(frame)) {
        if (opt_.silent)
            received_.push_back(frame.raw);  // heard, never answered
        else
            HandleFrame(frame);
    }
    // A silent station also stops its spontaneous data and link timers, but Flush below still
    // writes what was queued earlier, and periodic noise.
    if (!opt_.silent) {
        RunGenerator();
        RunLinkTimers();
    }
    Flush();
}

void CIec101Outstation::ReadInput() {
    uint8_t buffer[4096];
    // Reads until nothing is left, so a burst larger than the buffer is still handled in one turn.
    for (;;) {
        const size_t n = pty_.Read(buffer, sizeof buffer);
        if (n == 0) break;
        parser_.Feed(buffer, n);
    }
}

void CIec101Outstation::Flush() {
    while (writer_.ReadySize() > 0) {
        const size_t n = pty_.Write(writer_.Ready(), writer_.ReadySize());
        if (n == 0) break;  // full: the rest goes at the next turn
        // The pty may take only part: with 10 bytes ready and 6 taken, the next pass offers the
        // remaining 4.
        writer_.Written(n);
    }
}

}  // namespace orvo::sim
