#include "runtime/link_stats.h"

#include <cstdio>

#include "runtime/command_spec.h"

namespace orvo {

namespace {

constexpr uint8_t kCauseRequest = 5;
constexpr uint8_t kCauseActivation = 6;
constexpr uint8_t kCauseActivationCon = 7;
constexpr uint8_t kCauseDeactivation = 8;
constexpr uint8_t kCauseDeactivationCon = 9;
constexpr uint8_t kCauseActivationTerm = 10;
constexpr uint8_t kCauseInterrogated = 20;  // interrogated by station
constexpr uint8_t kTiInterrogation = 100;
constexpr uint8_t kTiRead = 102;
constexpr uint8_t kUTestFrAct = 0x43;

// Type identifications of the control direction that ask for a confirmation.
bool IsCommand(uint8_t ti) {
    return (ti >= 45 && ti <= 69) || (ti >= 100 && ti <= 107);
}

// Control field of an FT1.2 frame; false for the single character.
bool Ft12Control(const uint8_t* frame, size_t size, uint8_t& control) {
    if (size >= 2 && frame[0] == 0x10) {
        control = frame[1];
        return true;
    }
    if (size >= 5 && frame[0] == 0x68) {
        control = frame[4];
        return true;
    }
    return false;
}

}  // namespace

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
        for (size_t i = 0; i < a.size(); ++i) a[i] = a[i] >= b[i] ? a[i] - b[i] : 0;
    };
    minus(d.counters, baseline.counters);
    minus(d.sentTi, baseline.sentTi);
    minus(d.receivedTi, baseline.receivedTi);
    minus(d.sentCause, baseline.sentCause);
    minus(d.receivedCause, baseline.receivedCause);
    const bool completedSince = d[STAT_INTERROGATIONS] > 0;
    d.counters[STAT_LAST_INTERROGATION_MS] =
        completedSince ? (*this)[STAT_LAST_INTERROGATION_MS] : 0;
    d.counters[STAT_LAST_INTERROGATION_POINTS] =
        completedSince ? (*this)[STAT_LAST_INTERROGATION_POINTS] : 0;
    return d;
}

const std::vector<StatRow>& StatRows() {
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

void LinkStats::OnApduSent(const uint8_t* apdu, size_t size, uint32_t now) {
    if (apdu == nullptr || size < 6) return;
    Add(STAT_BYTES_SENT, size);
    const uint8_t c = apdu[2];
    if ((c & 0x01) == 0) {
        Add(STAT_SENT_I);
        OnAsdu(true, apdu + 6, size - 6, now);
    } else if ((c & 0x03) == 0x01) {
        Add(STAT_SENT_S);
    } else {
        Add(STAT_SENT_U);
        // The master tests an idle link only when t3 ran out.
        if (c == kUTestFrAct) Add(STAT_T3_TIMEOUTS);
    }
}

void LinkStats::OnApduReceived(const uint8_t* apdu, size_t size, uint32_t now) {
    if (apdu == nullptr || size < 6) return;
    discarding_ = false;
    Add(STAT_BYTES_RECEIVED, size);
    const uint8_t c = apdu[2];
    if ((c & 0x01) == 0) {
        Add(STAT_RECEIVED_I);
        OnAsdu(false, apdu + 6, size - 6, now);
    } else if ((c & 0x03) == 0x01) {
        Add(STAT_RECEIVED_S);
    } else {
        Add(STAT_RECEIVED_U);
    }
}

void LinkStats::OnFt12Sent(const uint8_t* frame, size_t size, int linkAddressLength, uint32_t now) {
    if (frame == nullptr || size == 0) return;
    Add(STAT_BYTES_SENT, size);
    uint8_t control = 0;
    if (!Ft12Control(frame, size, control)) {
        Add(STAT_SENT_SINGLE);
        return;
    }
    // Reset of remote link: primary message, function 0.
    if ((control & 0x40) != 0 && (control & 0x0F) == 0) Add(STAT_LINK_RESETS);
    if (frame[0] == 0x10) {
        Add(STAT_SENT_FIXED);
        return;
    }
    Add(STAT_SENT_VARIABLE);
    const size_t header = 5 + static_cast<size_t>(linkAddressLength);
    if (size >= header + 2 + 3) OnAsdu(true, frame + header, size - header - 2, now);
}

void LinkStats::OnFt12Received(const uint8_t* frame, size_t size, int linkAddressLength,
                               uint32_t now) {
    if (frame == nullptr || size == 0) return;
    discarding_ = false;
    Add(STAT_BYTES_RECEIVED, size);
    uint8_t control = 0;
    if (!Ft12Control(frame, size, control)) {
        Add(STAT_RECEIVED_SINGLE);
        return;
    }
    if ((control & 0x40) != 0) {
        // The device's own primary frames: with FCV set, FCB must alternate;
        // the same FCB again is the device repeating a frame.
        if ((control & 0x0F) == 0) {
            deviceFcbKnown_ = false;
        } else if ((control & 0x10) != 0) {
            const bool fcb = (control & 0x20) != 0;
            if (deviceFcbKnown_ && fcb == deviceFcb_) Add(STAT_FCB_REPEATS);
            deviceFcbKnown_ = true;
            deviceFcb_ = fcb;
        }
    }
    if (frame[0] == 0x10) {
        Add(STAT_RECEIVED_FIXED);
        return;
    }
    Add(STAT_RECEIVED_VARIABLE);
    const size_t header = 5 + static_cast<size_t>(linkAddressLength);
    if (size >= header + 2 + 3) OnAsdu(false, frame + header, size - header - 2, now);
}

void LinkStats::OnRetransmission(size_t size, bool written) {
    Add(STAT_RETRANSMISSIONS);
    if (written) Add(STAT_BYTES_SENT, size);
}

void LinkStats::OnDiscarded(size_t bytes) {
    if (bytes == 0) return;
    Add(STAT_BYTES_RECEIVED, bytes);
    Add(STAT_DISCARDED_BYTES, bytes);
    if (!discarding_) Add(STAT_UNFRAMED);
    discarding_ = true;
}

void LinkStats::OnAsdu(bool sent, const uint8_t* asdu, size_t size, uint32_t now) {
    if (size < 3) return;
    const uint8_t ti = asdu[0];
    const uint8_t cause = asdu[2] & 0x3F;
    const bool negative = (asdu[2] & 0x40) != 0;
    Bump((sent ? sentTi_ : receivedTi_)[ti]);
    Bump((sent ? sentCause_ : receivedCause_)[cause]);
    if (sent) {
        const bool asks = cause == kCauseActivation || cause == kCauseDeactivation ||
                          (ti == kTiRead && cause == kCauseRequest);
        if (IsCommand(ti) && asks) {
            Add(STAT_COMMANDS_SENT);
            if (!pending_[ti].waiting) ++waiting_;
            pending_[ti] = {true, now};
        }
        if (ti == kTiInterrogation && cause == kCauseActivation) {
            interrogating_ = true;
            interrogationStart_ = now;
            interrogationPoints_ = 0;
        }
        return;
    }
    if (IsCommand(ti)) {
        const bool refused = IsRefusalCause(cause, negative);
        const bool confirmed =
            !negative && (cause == kCauseActivationCon || cause == kCauseDeactivationCon);
        if (refused || confirmed) {
            Add(confirmed ? STAT_COMMANDS_CONFIRMED : STAT_COMMANDS_REFUSED);
            Answered(ti);
        }
        if (ti == kTiInterrogation && cause == kCauseActivationTerm && interrogating_) {
            interrogating_ = false;
            Add(STAT_INTERROGATIONS);
            Set(STAT_LAST_INTERROGATION_MS, now - interrogationStart_);
            Set(STAT_LAST_INTERROGATION_POINTS, interrogationPoints_);
        }
        return;
    }
    // A read is answered by the data it asked for.
    if (cause == kCauseRequest && !negative && pending_[kTiRead].waiting) {
        Add(STAT_COMMANDS_CONFIRMED);
        Answered(kTiRead);
    }
    if (interrogating_ && cause == kCauseInterrogated) interrogationPoints_ += asdu[1] & 0x7F;
}

void LinkStats::Answered(uint8_t ti) {
    if (pending_[ti].waiting) --waiting_;
    pending_[ti].waiting = false;
}

bool LinkStats::Tick(uint32_t now, bool linkUp) {
    const bool changed = linkUp != linkUp_;
    if (changed) {
        Add(linkUp ? STAT_LINK_UPS : STAT_LINK_DOWNS);
        linkUp_ = linkUp;
    }
    if (waiting_ == 0) return changed;
    for (PendingCommand& p : pending_) {
        if (p.waiting && now - p.since >= commandTimeoutMs_) {
            p.waiting = false;
            --waiting_;
            Add(STAT_COMMANDS_TIMED_OUT);
        }
    }
    return changed;
}

LinkStatsSnapshot LinkStats::Snapshot() const {
    LinkStatsSnapshot s;
    s.flavour = flavour_.load(std::memory_order_relaxed);
    auto copy = [](auto& to, const auto& from) {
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
