/*
 * Counts one link's frames, bytes, commands and interrogations, and turns the counts into name and
 * value text. The sent and received paths each count a classified frame by its format, then hand
 * one that carries an ASDU to CountAsdu, which matches commands with answers and follows the
 * running interrogation. Readers copy the atomics with Snapshot, take a baseline off with Since
 * and format the result with StatLines. The matching state is plain, not atomic, so the
 * frame-counting calls must stay on one thread.
 */
#include "runtime/link_stats.h"

#include <cstdio>

namespace orvo {

// Adds the three formats of the snapshot's own flavour. Retransmissions have their own counter and
// are not in this sum.
uint64_t LinkStatsSnapshot::FramesSent() const {
    if (flavour == LinkFlavour::Ft12) {
        return (*this)[STAT_SENT_FIXED] + (*this)[STAT_SENT_VARIABLE] + (*this)[STAT_SENT_SINGLE];
    }
    return (*this)[STAT_SENT_I] + (*this)[STAT_SENT_S] + (*this)[STAT_SENT_U];
}

uint64_t LinkStatsSnapshot::FramesReceived() const {
    if (flavour == LinkFlavour::Ft12) {
        return (*this)[STAT_RECEIVED_FIXED] + (*this)[STAT_RECEIVED_VARIABLE] +
               (*this)[STAT_RECEIVED_SINGLE];
    }
    return (*this)[STAT_RECEIVED_I] + (*this)[STAT_RECEIVED_S] + (*this)[STAT_RECEIVED_U];
}

LinkStatsSnapshot LinkStatsSnapshot::Since(const LinkStatsSnapshot& baseline) const {
    LinkStatsSnapshot d = *this;
    auto minus = [](auto& a, const auto& b) {
        // Held at 0 instead of wrapping: 3 against a baseline of 5 gives 0, not a number near
        // 2^64.
        for (size_t i = 0; i < a.size(); ++i) a[i] = a[i] >= b[i] ? a[i] - b[i] : 0;
    };
    minus(d.counters, baseline.counters);
    minus(d.sentTi, baseline.sentTi);
    minus(d.receivedTi, baseline.receivedTi);
    minus(d.sentCause, baseline.sentCause);
    minus(d.receivedCause, baseline.receivedCause);
    // The two last-interrogation figures are not running counts, so the differences just made of
    // them mean nothing and are overwritten: 1200 ms now against 1500 ms in the baseline would
    // have read 0.
    const bool completedSince = d[STAT_INTERROGATIONS] > 0;
    d.counters[STAT_LAST_INTERROGATION_MS] =
        completedSince ? (*this)[STAT_LAST_INTERROGATION_MS] : 0;
    d.counters[STAT_LAST_INTERROGATION_POINTS] =
        completedSince ? (*this)[STAT_LAST_INTERROGATION_POINTS] : 0;
    return d;
}

const std::vector<StatRow>& StatRows() {
    // Built once, on the first call, which the language makes safe between threads. StatLines
    // prints in this order and under these names, so moving or renaming a row changes its output.
    static const std::vector<StatRow> rows = {
        {STAT_SENT_I, "frames_sent_i", "发送 I 帧", true, false},
        {STAT_SENT_S, "frames_sent_s", "发送 S 帧", true, false},
        {STAT_SENT_U, "frames_sent_u", "发送 U 帧", true, false},
        {STAT_RECEIVED_I, "frames_received_i", "接收 I 帧", true, false},
        {STAT_RECEIVED_S, "frames_received_s", "接收 S 帧", true, false},
        {STAT_RECEIVED_U, "frames_received_u", "接收 U 帧", true, false},
        {STAT_SENT_FIXED, "frames_sent_fixed", "发送固定帧", false, true},
        {STAT_SENT_VARIABLE, "frames_sent_variable", "发送变长帧", false, true},
        {STAT_SENT_SINGLE, "frames_sent_single", "发送单字符", false, true},
        {STAT_RECEIVED_FIXED, "frames_received_fixed", "接收固定帧", false, true},
        {STAT_RECEIVED_VARIABLE, "frames_received_variable", "接收变长帧", false, true},
        {STAT_RECEIVED_SINGLE, "frames_received_single", "接收单字符", false, true},
        {STAT_BYTES_SENT, "bytes_sent", "发送字节", true, true},
        {STAT_BYTES_RECEIVED, "bytes_received", "接收字节", true, true},
        {STAT_LINK_UPS, "link_ups", "链路建立", true, true},
        {STAT_LINK_DOWNS, "link_downs", "链路断开", true, true},
        {STAT_RECONNECTS, "reconnects", "重新连接", true, true},
        {STAT_T1_TIMEOUTS, "t1_timeouts", "t1 超时", true, false},
        {STAT_T2_TIMEOUTS, "t2_timeouts", "t2 超时", true, false},
        {STAT_T3_TIMEOUTS, "t3_timeouts", "t3 超时（测试帧）", true, false},
        {STAT_SEQUENCE_ERRORS, "sequence_errors", "序号错误", true, false},
        {STAT_RETRANSMISSIONS, "retransmissions", "重发", false, true},
        {STAT_LINK_RESETS, "link_resets", "链路复位", false, true},
        {STAT_FCB_REPEATS, "fcb_repeats", "FCB 重复", false, true},
        {STAT_UNFRAMED, "unframed", "无法成帧", true, true},
        {STAT_DISCARDED_BYTES, "discarded_bytes", "丢弃字节", true, true},
        {STAT_COMMANDS_SENT, "commands_sent", "命令发送", true, true},
        {STAT_COMMANDS_CONFIRMED, "commands_confirmed", "命令确认", true, true},
        {STAT_COMMANDS_REFUSED, "commands_refused", "命令否认", true, true},
        {STAT_COMMANDS_TIMED_OUT, "commands_timed_out", "命令超时", true, true},
        {STAT_INTERROGATIONS, "interrogations", "总召完成", true, true},
        {STAT_LAST_INTERROGATION_MS, "last_interrogation_ms", "上次总召耗时 (ms)", true, true},
        {STAT_LAST_INTERROGATION_POINTS, "last_interrogation_points", "上次总召信息对象数", true,
         true},
    };
    return rows;
}

bool RowApplies(const StatRow& row, LinkFlavour flavour) {
    return flavour == LinkFlavour::Ft12 ? row.ft12 : row.apci;
}

std::vector<std::pair<std::string, std::string>> StatLines(const LinkStatsSnapshot& s,
                                                           uint64_t elapsedMs) {
    std::vector<std::pair<std::string, std::string>> lines;
    for (const StatRow& row : StatRows()) {
        if (RowApplies(row, s.flavour))
            lines.emplace_back(row.name, std::to_string(s[row.counter]));
    }
    // 45 frames over 2000 ms print as "22.5". An elapsed time of 0 prints "0.0" instead of
    // dividing by zero.
    auto rate = [&](const char* name, uint64_t count) {
        char text[32];
        const double seconds = static_cast<double>(elapsedMs) / 1000.0;
        std::snprintf(text, sizeof text, "%.1f",
                      seconds > 0 ? static_cast<double>(count) / seconds : 0.0);
        lines.emplace_back(name, text);
    };
    rate("frames_sent_per_s", s.FramesSent());
    rate("frames_received_per_s", s.FramesReceived());
    rate("bytes_sent_per_s", s[STAT_BYTES_SENT]);
    rate("bytes_received_per_s", s[STAT_BYTES_RECEIVED]);
    // The array index is the type identification or cause itself, so 7 frames of type 100 sent
    // become "sent_ti_100" with value "7".
    auto byIndex = [&](const char* prefix, const auto& counts) {
        for (size_t i = 0; i < counts.size(); ++i) {
            if (counts[i] != 0)
                lines.emplace_back(prefix + std::to_string(i), std::to_string(counts[i]));
        }
    };
    byIndex("sent_ti_", s.sentTi);
    byIndex("received_ti_", s.receivedTi);
    byIndex("sent_cot_", s.sentCause);
    byIndex("received_cot_", s.receivedCause);
    return lines;
}

// ---- counting ----

void LinkStats::CountFrameSent(const iec60870::FrameClass& f, size_t bytes, uint32_t now) {
    using iec60870::FrameKind;
    if (f.kind == FrameKind::None) return;
    Add(STAT_BYTES_SENT, bytes);
    // Counted besides the frame's format, not in place of it: a reset sent as a fixed frame raises
    // both counters.
    if (iec60870::ResetsLink(f)) Add(STAT_LINK_RESETS);
    switch (f.kind) {
        case FrameKind::I:
            Add(STAT_SENT_I);
            break;
        case FrameKind::S:
            Add(STAT_SENT_S);
            break;
        case FrameKind::U:
            Add(STAT_SENT_U);
            break;
        case FrameKind::Fixed:
            Add(STAT_SENT_FIXED);
            break;
        case FrameKind::Variable:
            Add(STAT_SENT_VARIABLE);
            break;
        case FrameKind::Single:
            Add(STAT_SENT_SINGLE);
            break;
        case FrameKind::None:
            break;
    }
    if (f.hasAsdu) CountAsdu(true, f, now);
}

void LinkStats::CountFrameReceived(const iec60870::FrameClass& f, size_t bytes, uint32_t now) {
    using iec60870::FrameKind;
    // Returns before discarding_ is cleared, so an unclassified frame does not end a stretch of
    // discarded bytes.
    if (f.kind == FrameKind::None) return;
    discarding_ = false;
    Add(STAT_BYTES_RECEIVED, bytes);
    if ((f.kind == FrameKind::Fixed || f.kind == FrameKind::Variable) && f.primary) {
        // The device's own primary frames: with FCV set, FCB must alternate;
        // the same FCB again is the device repeating a frame.
        if (iec60870::ResetsLink(f)) {
            // After a reset the next FCB has no predecessor to compare with, so it must not count
            // as a repeat whatever its value.
            deviceFcbKnown_ = false;
        } else if (f.fcv) {
            // FCB 1, 0, 1 counts nothing; 1, 1 counts one repeat. A frame without FCV leaves the
            // remembered bit alone.
            if (deviceFcbKnown_ && f.fcb == deviceFcb_) Add(STAT_FCB_REPEATS);
            deviceFcbKnown_ = true;
            deviceFcb_ = f.fcb;
        }
    }
    switch (f.kind) {
        case FrameKind::I:
            Add(STAT_RECEIVED_I);
            break;
        case FrameKind::S:
            Add(STAT_RECEIVED_S);
            break;
        case FrameKind::U:
            Add(STAT_RECEIVED_U);
            break;
        case FrameKind::Fixed:
            Add(STAT_RECEIVED_FIXED);
            break;
        case FrameKind::Variable:
            Add(STAT_RECEIVED_VARIABLE);
            break;
        case FrameKind::Single:
            Add(STAT_RECEIVED_SINGLE);
            break;
        case FrameKind::None:
            break;
    }
    if (f.hasAsdu) CountAsdu(false, f, now);
}

void LinkStats::OnRetransmission(size_t size, bool written) {
    // The attempt counts even when nothing was written. It is not added to the frames sent, so
    // those stay a count of distinct sends.
    Add(STAT_RETRANSMISSIONS);
    if (written) Add(STAT_BYTES_SENT, size);
}

void LinkStats::OnDiscarded(size_t bytes) {
    if (bytes == 0) return;
    Add(STAT_BYTES_RECEIVED, bytes);
    Add(STAT_DISCARDED_BYTES, bytes);
    // Three calls of 5 bytes with no good frame between them give 15 discarded bytes but one
    // unframed; CountFrameReceived opens the next stretch.
    if (!discarding_) Add(STAT_UNFRAMED);
    discarding_ = true;
}

void LinkStats::CountAsdu(bool sent, const iec60870::FrameClass& f, uint32_t now) {
    Bump((sent ? sentTi_ : receivedTi_)[f.typeId]);
    // The cause indexes a table of 64 entries, so it must already be below 64 when it gets here.
    Bump((sent ? sentCause_ : receivedCause_)[f.cause]);
    if (sent) {
        if (iec60870::AsksForAnswer(f)) {
            Add(STAT_COMMANDS_SENT);
            // A flag, not a count: two reads sent before any answer are settled by a single one.
            if (f.typeId == iec60870::C_RD_NA_1) readPending_ = true;
        }
        // A start sent while another interrogation runs takes its place: time and points begin
        // again, and the first one never counts as completed.
        if (iec60870::StartsInterrogation(f)) {
            interrogating_ = true;
            interrogationStart_ = now;
            interrogationPoints_ = 0;
        }
        return;
    }
    const bool confirmed = iec60870::ConfirmsCommand(f);
    if (confirmed || iec60870::RefusesCommand(f)) {
        Add(confirmed ? STAT_COMMANDS_CONFIRMED : STAT_COMMANDS_REFUSED);
        // A read confirmed or refused outright is settled here, so data arriving later does not
        // confirm it a second time.
        if (f.typeId == iec60870::C_RD_NA_1) readPending_ = false;
    }
    // An end with no start seen is ignored, as there is no start time to measure from.
    if (iec60870::EndsInterrogation(f) && interrogating_) {
        interrogating_ = false;
        Add(STAT_INTERROGATIONS);
        // Subtracted in 32 bits before widening, so a tick counter that wraps still gives the
        // right time: start 0xFFFFFFF0, end 0x10 gives 32.
        Set(STAT_LAST_INTERROGATION_MS, now - interrogationStart_);
        Set(STAT_LAST_INTERROGATION_POINTS, interrogationPoints_);
    }
    // A read is answered by the data it asked for.
    if (iec60870::AnswersRead(f) && readPending_) {
        // Clearing the flag lets only the first data frame confirm the read; later ones are plain
        // data.
        Add(STAT_COMMANDS_CONFIRMED);
        readPending_ = false;
    }
    // Comes after the end check, so a frame that ends the interrogation adds no points to it.
    if (interrogating_ && iec60870::InterrogatedData(f)) interrogationPoints_ += f.objects;
}

bool LinkStats::Tick(uint32_t, bool linkUp) {
    // linkUp_ starts false, so a link already up on the first turn counts as one link up. A drop
    // and recovery between two turns goes unseen, since only the state at each turn is compared.
    const bool changed = linkUp != linkUp_;
    if (changed) {
        Add(linkUp ? STAT_LINK_UPS : STAT_LINK_DOWNS);
        linkUp_ = linkUp;
    }
    return changed;
}

LinkStatsSnapshot LinkStats::Snapshot() const {
    LinkStatsSnapshot s;
    s.flavour = flavour_.load(std::memory_order_relaxed);
    auto copy = [](auto& to, const auto& from) {
        // Each counter is loaded on its own, so the copy is not one instant: a frame being counted
        // meanwhile may show in the bytes and not yet in the frames.
        for (size_t i = 0; i < to.size(); ++i) to[i] = from[i].load(std::memory_order_relaxed);
    };
    copy(s.counters, counters_);
    copy(s.sentTi, sentTi_);
    copy(s.receivedTi, receivedTi_);
    copy(s.sentCause, sentCause_);
    copy(s.receivedCause, receivedCause_);
    return s;
}

}  // namespace orvo
