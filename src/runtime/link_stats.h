#pragma once
// Link statistics of one master: frames and bytes each way, by format, type
// identification and cause; link ups, downs and reconnects; time-outs,
// sequence errors and bytes that did not frame; commands and their outcomes;
// the last general interrogation.
//
// The master's frame paths report frames already classified (the statistics
// read no bytes); they all run on the master's thread, so there is one writer
// at a time and a counter is a relaxed load and store, no locked instruction.
// The command time-outs come from the command procedure, which owns them. Readers on other threads
// take a Snapshot whenever they like; a reset is a baseline the reader subtracts, so the master's
// counters are never written from outside.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "iec60870/frame_class.h"

namespace orvo {

enum class LinkFlavour : uint8_t {
    Apci = 0,  // IEC 104: I, S and U frames, t1/t2/t3, sequence numbers
    Ft12 = 1,  // IEC 101: fixed and variable frames, retransmissions, FCB
};

enum StatCounter : int {
    STAT_SENT_I,
    STAT_SENT_S,
    STAT_SENT_U,
    STAT_RECEIVED_I,
    STAT_RECEIVED_S,
    STAT_RECEIVED_U,
    STAT_SENT_FIXED,
    STAT_SENT_VARIABLE,
    STAT_SENT_SINGLE,
    STAT_RECEIVED_FIXED,
    STAT_RECEIVED_VARIABLE,
    STAT_RECEIVED_SINGLE,
    STAT_BYTES_SENT,
    STAT_BYTES_RECEIVED,
    STAT_LINK_UPS,
    STAT_LINK_DOWNS,
    STAT_RECONNECTS,
    STAT_T1_TIMEOUTS,
    STAT_T2_TIMEOUTS,
    STAT_T3_TIMEOUTS,
    STAT_SEQUENCE_ERRORS,
    STAT_RETRANSMISSIONS,
    STAT_LINK_RESETS,
    STAT_FCB_REPEATS,
    STAT_UNFRAMED,
    STAT_DISCARDED_BYTES,
    STAT_COMMANDS_SENT,
    STAT_COMMANDS_CONFIRMED,
    STAT_COMMANDS_REFUSED,
    STAT_COMMANDS_TIMED_OUT,
    STAT_INTERROGATIONS,
    STAT_LAST_INTERROGATION_MS,      // a gauge: the last one's duration
    STAT_LAST_INTERROGATION_POINTS,  // a gauge: information objects it brought
    STAT_COUNTER_COUNT
};

struct LinkStatsSnapshot {
    LinkFlavour flavour = LinkFlavour::Apci;
    std::array<uint64_t, STAT_COUNTER_COUNT> counters{};
    std::array<uint64_t, 256> sentTi{};
    std::array<uint64_t, 256> receivedTi{};
    std::array<uint64_t, 64> sentCause{};
    std::array<uint64_t, 64> receivedCause{};

    uint64_t operator[](StatCounter c) const { return counters[static_cast<size_t>(c)]; }
    uint64_t FramesSent() const;
    uint64_t FramesReceived() const;
    // What happened since `baseline` (an earlier snapshot of the same master):
    // counts are differences; the last interrogation's figures stay when one
    // completed since, and read 0 otherwise.
    LinkStatsSnapshot Since(const LinkStatsSnapshot& baseline) const;
};

// How a counter is shown: its `STAT` name, its label in the statistics pane,
// and which links have it.
struct StatRow {
    StatCounter counter;
    const char* name;
    const char* label;
    bool apci;  // shown for 104 masters
    bool ft12;  // shown for 101 masters
};
const std::vector<StatRow>& StatRows();
// Whether a row belongs to a link of this flavour.
bool RowApplies(const StatRow& row, LinkFlavour flavour);

// Every "name value" pair orvo-cli prints as `STAT name value`: the rows of
// the flavour, per-second averages over `elapsedMs`, then the counts by type
// identification and by cause that are not zero.
std::vector<std::pair<std::string, std::string>> StatLines(const LinkStatsSnapshot& s,
                                                           uint64_t elapsedMs);

class LinkStats {
public:
    LinkStats() = default;
    LinkStats(const LinkStats&) = delete;
    LinkStats& operator=(const LinkStats&) = delete;

    void SetFlavour(LinkFlavour flavour) { flavour_.store(flavour, std::memory_order_relaxed); }

    // ---- the master's frame paths (on the master's thread) ----
    // A whole frame sent or framed, as iec60870/frame_class.h classified it,
    // and its size in octets.
    void CountFrameSent(const iec60870::FrameClass& frame, size_t bytes, uint32_t now);
    void CountFrameReceived(const iec60870::FrameClass& frame, size_t bytes, uint32_t now);
    // The last frame sent again; its bytes count when it was written.
    void OnRetransmission(size_t size, bool written);
    // Received bytes thrown away while looking for a frame (they count as
    // received too). A stretch of them until the next good frame counts once
    // as a frame that did not frame.
    void OnDiscarded(size_t bytes);
    void OnReconnect() { Add(STAT_RECONNECTS); }
    void OnT1Timeout() { Add(STAT_T1_TIMEOUTS); }
    void OnT2Timeout() { Add(STAT_T2_TIMEOUTS); }
    // t3 ran out on an idle link: the master tests it.
    void CountT3Test() { Add(STAT_T3_TIMEOUTS); }
    void OnSequenceError() { Add(STAT_SEQUENCE_ERRORS); }
    // Once per loop turn, with whether the link is up now: counts the link
    // going up and down. True when the link went up or down since the last turn.
    bool Tick(uint32_t now, bool linkUp);

    // ---- any thread ----
    // A command the command procedure gave up unanswered: the procedure owns
    // the time-out, on the thread of whoever follows the commands.
    void CountCommandTimeout() {
        counters_[static_cast<size_t>(STAT_COMMANDS_TIMED_OUT)].fetch_add(
            1, std::memory_order_relaxed);
    }
    LinkStatsSnapshot Snapshot() const;

private:
    static void Bump(std::atomic<uint64_t>& c, uint64_t n = 1) {
        c.store(c.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
    }
    void Add(StatCounter c, uint64_t n = 1) { Bump(counters_[static_cast<size_t>(c)], n); }
    void Set(StatCounter c, uint64_t v) {
        counters_[static_cast<size_t>(c)].store(v, std::memory_order_relaxed);
    }
    void CountAsdu(bool sent, const iec60870::FrameClass& frame, uint32_t now);

    std::atomic<LinkFlavour> flavour_{LinkFlavour::Apci};
    std::array<std::atomic<uint64_t>, STAT_COUNTER_COUNT> counters_{};
    std::array<std::atomic<uint64_t>, 256> sentTi_{};
    std::array<std::atomic<uint64_t>, 256> receivedTi_{};
    std::array<std::atomic<uint64_t>, 64> sentCause_{};
    std::array<std::atomic<uint64_t>, 64> receivedCause_{};

    // The master's own state (on the master's thread, never read elsewhere).
    bool readPending_ = false;  // a read awaits the data it asked for
    bool discarding_ = false;
    bool linkUp_ = false;
    bool interrogating_ = false;
    uint32_t interrogationStart_ = 0;
    uint64_t interrogationPoints_ = 0;
    bool deviceFcbKnown_ = false;
    bool deviceFcb_ = false;
};

}  // namespace orvo
