#pragma once
// Test support for the 101 masters: a pty pair whose master side plays the
// outstation with scripted bytes, and a harness that runs a master on the
// other side turn by turn with a fake clock, collecting what it posts.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "iec101/iec101_thread.h"
#include "platform/clock.h"
#include "runtime/config_mgr.h"
#include "runtime/mailbox.h"
#include "runtime/records.h"
#include "runtime/wnd_info.h"
#include "support/pty_end.h"

namespace orvo::test {

using Bytes = std::vector<uint8_t>;

inline uint8_t Checksum(const Bytes& b, size_t from, size_t count) {
    unsigned s = 0;
    for (size_t i = from; i < from + count; ++i) s += b[i];
    return static_cast<uint8_t>(s);
}

// A fixed frame as an outstation would send it.
inline Bytes Fixed(uint8_t control, int linkAddr = 1, int addrLen = 2) {
    Bytes f{0x10, control, static_cast<uint8_t>(linkAddr & 0xFF)};
    if (addrLen == 2) f.push_back(static_cast<uint8_t>(linkAddr >> 8));
    f.push_back(Checksum(f, 1, f.size() - 1));
    f.push_back(0x16);
    return f;
}

// A variable frame around an ASDU (TI, VSQ, cause byte(s), common address,
// objects), for link address, cause and common address of `len` bytes each.
inline Bytes Variable(uint8_t control, uint8_t ti, uint8_t vsq, uint8_t causeByte,
                      const Bytes& objects, int len = 2, uint16_t commonAddress = 1) {
    Bytes body{control, 0x01};
    if (len == 2) body.push_back(0x00);
    body.push_back(ti);
    body.push_back(vsq);
    body.push_back(causeByte);
    if (len == 2) body.push_back(0x00);
    body.push_back(static_cast<uint8_t>(commonAddress & 0xFF));
    if (len == 2) body.push_back(static_cast<uint8_t>(commonAddress >> 8));
    body.insert(body.end(), objects.begin(), objects.end());
    const auto length = static_cast<uint8_t>(body.size());
    Bytes f;
    f.reserve(body.size() + 6);
    for (uint8_t b : {uint8_t{0x68}, length, length, uint8_t{0x68}}) f.push_back(b);
    f.insert(f.end(), body.begin(), body.end());
    f.push_back(Checksum(body, 0, body.size()));
    f.push_back(0x16);
    return f;
}

// The outstation's end of a pty pair. The master opens SlavePath() through
// its `device` parameter.
class PtyPeer : public PtyEnd {
public:
    // Splits what the master sent into frames (it never sends garbage).
    std::vector<Bytes> ReadFrames(int addrLen = 2, int timeoutMs = 100) {
        pending_ = Read(timeoutMs);
        std::vector<Bytes> frames;
        size_t i = 0;
        while (i < pending_.size()) {
            size_t len = 1;
            if (pending_[i] == 0x10) len = 4 + static_cast<size_t>(addrLen);
            if (pending_[i] == 0x68 && i + 1 < pending_.size()) len = pending_[i + 1] + 6u;
            if (i + len > pending_.size()) len = pending_.size() - i;
            frames.emplace_back(pending_.begin() + static_cast<long>(i),
                                pending_.begin() + static_cast<long>(i + len));
            i += len;
        }
        return frames;
    }

private:
    Bytes pending_;
};

// Texts of the text lines in a batch of posted messages.
inline std::vector<std::string> Texts(const std::vector<WindowMessage>& batch) {
    std::vector<std::string> out;
    for (const auto& m : batch) {
        if (const auto* t = std::get_if<TextBuffer>(&m.payload)) {
            std::string s = t->text;
            if (s.size() >= 2 && s.compare(s.size() - 2, 2, "\r\n") == 0) s.resize(s.size() - 2);
            out.push_back(s);
        }
    }
    return out;
}

inline bool Contains(const std::vector<std::string>& lines, const std::string& text) {
    for (const auto& l : lines)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

inline int CountOf(const std::vector<std::string>& lines, const std::string& text) {
    int n = 0;
    for (const auto& l : lines)
        if (l.find(text) != std::string::npos) ++n;
    return n;
}

// Registers the three views a master reports to, with parsing switched on.
struct Views {
    Mailbox output, messages, data;
    CWndInfo regOut{VIEW_OUTPUT, &output};
    CWndInfo regMsg{VIEW_MESSAGES, &messages};
    CWndInfo regData{VIEW_DATA, &data};
    std::vector<WindowMessage> outLog, msgLog, dataLog;

    Views() { CConfigMgr::Instance().ParseFlag = true; }
    ~Views() {
        regOut.Unregister();
        regMsg.Unregister();
        regData.Unregister();
        CConfigMgr::Instance().ParseFlag = false;
    }
    // Moves everything posted so far into the logs; returns the output lines
    // and the message-view lines posted since the last call.
    void Drain() {
        for (auto& m : output.TakeBatch()) outLog.push_back(m);
        for (auto& m : messages.TakeBatch()) msgLog.push_back(m);
        for (auto& m : data.TakeBatch()) dataLog.push_back(m);
    }
    std::vector<std::string> Output() {
        Drain();
        return Texts(outLog);
    }
    std::vector<std::string> Messages() {
        Drain();
        return Texts(msgLog);
    }
    std::vector<PointUpdate> Points() {
        Drain();
        std::vector<PointUpdate> out;
        for (auto& m : dataLog)
            if (const auto* p = std::get_if<PointUpdate>(&m.payload)) out.push_back(*p);
        return out;
    }
    void Clear() {
        Drain();
        outLog.clear();
        msgLog.clear();
        dataLog.clear();
    }
};

// A master of type T on a pty, driven turn by turn with a fake clock.
template <typename T>
struct MasterOnPty {
    PtyPeer peer;
    platform::FakeClock clock{5000};
    std::unique_ptr<T> master = std::make_unique<T>();
    bool started = false;

    explicit MasterOnPty(Iec101Params params = Iec101Params{}, bool start = true) {
        params.device = peer.SlavePath();
        master->SetParams(params);
        master->SetClock(&clock);
        if (start) started = master->InitInstance();
    }
    ~MasterOnPty() {
        if (started) master->ExitInstance();
    }

    // One loop turn after `advanceMs` of fake time; never waits for I/O.
    void Turn(uint32_t advanceMs = 0) {
        clock.Advance(advanceMs);
        master->RunOnce(0);
    }
    // Advances fake time in `stepMs` steps for `totalMs`, one turn each.
    void Run(uint32_t totalMs, uint32_t stepMs = 20) {
        for (uint32_t t = 0; t < totalMs; t += stepMs) Turn(stepMs);
    }
    // The outstation sends `bytes`; turns run (without moving the clock) until
    // the master has taken them from its channel.
    void Feed(const Bytes& bytes) {
        const uint64_t target = master->ReceivedBytes() + bytes.size();
        peer.Write(bytes);
        for (int i = 0; i < 200 && master->ReceivedBytes() < target; ++i) master->RunOnce(20);
        ASSERT_GE(master->ReceivedBytes(), target) << "master did not read the bytes";
    }
    std::vector<Bytes> Sent(int timeoutMs = 100) {
        return peer.ReadFrames(master->Params().linkAddrLen, timeoutMs);
    }
};

}  // namespace orvo::test
