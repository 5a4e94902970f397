// What the 104 station saw and did, for the tests to read and wait on from
// any thread.

#include "iec60870/apci_codec.h"
#include "sim/iec104/iec104_outstation.h"

namespace orvo::sim {

using namespace orvo::iec104;

namespace {

// Keeps the counters, the received frames and the command log that the station's thread writes and
// other threads read. statsLock_ guards all of them, and readers get copies. Most records also
// wake statsCv_, on which WaitFor checks its condition again.
constexpr size_t kReceivedKept = 20000;

}  // namespace

// A frame that could not be parsed is kept among the received ones but raises no counter.
void CIec104Outstation::RecordFrame(const uint8_t* frame, size_t size, bool framed, int format) {
    std::lock_guard<std::mutex> lock(statsLock_);
    received_.emplace_back(frame, frame + size);
    if (received_.size() > kReceivedKept) received_.pop_front();
    if (framed) {
        switch (format) {
            case FRAME_I:
                ++stats_.iFramesReceived;
                break;
            case FRAME_S:
                ++stats_.sFramesReceived;
                break;
            case FRAME_U:
                ++stats_.uFramesReceived;
                break;
        }
    }
    statsCv_.notify_all();
}

void CIec104Outstation::RecordConnection(bool connected) {
    std::lock_guard<std::mutex> lock(statsLock_);
    if (connected) ++stats_.connections;
    stats_.connected = connected;
    // STARTDT belongs to one connection, so both a new connection and a drop clear it.
    stats_.started = false;
    statsCv_.notify_all();
}

void CIec104Outstation::RecordStarted(bool started) {
    std::lock_guard<std::mutex> lock(statsLock_);
    stats_.started = started;
    statsCv_.notify_all();
}

// Adds amounts, zero for what does not apply, since frames, points and bytes are counted at
// different places. It wakes nobody: a WaitFor on these counts looks again at the next
// notification or at its timeout.
void CIec104Outstation::RecordSent(uint64_t iFrames, uint64_t points, uint64_t bytes) {
    std::lock_guard<std::mutex> lock(statsLock_);
    stats_.iFramesSent += iFrames;
    stats_.pointsSent += points;
    stats_.bytesSent += bytes;
}

void CIec104Outstation::RecordCommand(std::string line) {
    std::lock_guard<std::mutex> lock(statsLock_);
    commandLog_.Add(std::move(line));
    statsCv_.notify_all();
}

std::vector<std::string> CIec104Outstation::TakeCommandLog() {
    std::lock_guard<std::mutex> lock(statsLock_);
    return commandLog_.Take();
}

void CIec104Outstation::RecordTls(const CSimTcpServer::TlsNews& news) {
    std::lock_guard<std::mutex> lock(statsLock_);
    if (news.established) {
        ++stats_.tlsHandshakes;
        if (news.resumed) ++stats_.tlsResumed;
    } else {
        // Stays after a later successful handshake, so it tells the last failure and not the
        // current state.
        stats_.lastTlsFailure = news.failure;
    }
    statsCv_.notify_all();
}

OutstationStats CIec104Outstation::Stats() const {
    std::lock_guard<std::mutex> lock(statsLock_);
    return stats_;
}

std::vector<std::vector<uint8_t>> CIec104Outstation::ReceivedFrames() const {
    std::lock_guard<std::mutex> lock(statsLock_);
    return {received_.begin(), received_.end()};
}

void CIec104Outstation::ClearReceived() {
    std::lock_guard<std::mutex> lock(statsLock_);
    // Only the frames go; the counters and the command log stay.
    received_.clear();
}

bool CIec104Outstation::WaitFor(
    const std::function<bool(const OutstationStats&, const std::deque<std::vector<uint8_t>>&)>&
        done,
    int timeoutMs) {
    std::unique_lock<std::mutex> lock(statsLock_);
    // The condition is checked before the first wait and once more at the timeout, and that result
    // is returned. It runs with statsLock_ held, so it must use its arguments: calling Stats() or
    // ReceivedFrames() from it would lock the same mutex twice.
    return statsCv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return done(stats_, received_); });
}

}  // namespace orvo::sim
