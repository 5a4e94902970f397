#pragma once
// The balanced IEC 101 master. Both stations are primary: this master
// initialises its own direction (request status of link, reset of remote
// link), answers the outstation's initialisation of the other, waits for the
// end of initialisation before its first general interrogation (with a
// fallback after 3 x polling_interval of silence), sends every ASDU as
// confirmed user data with alternating FCB, and tests a quiet line, resetting
// the link after three unconfirmed tests.

#include <cstdint>
#include <deque>
#include <vector>

#include "iec101/iec101_thread_base.h"

namespace orvo {

class CPh101Thread : public CIec101ThreadBase {
public:
    // Tests without confirmation before the link is reset.
    static constexpr int kMaxUnconfirmedTests = 3;
    // Silences of polling_interval after which a quiet link is tested, the
    // end of initialisation is given up on, or a stalled initialisation starts over.
    static constexpr int kSilenceIntervals = 3;

    CPh101Thread() = default;
    ~CPh101Thread() override { EndLoopBeforeDestruction(); }

    void OnFrameReceived(const uint8_t* frame, int length) override;
    void OnLinkTimer() override;
    void GetVariableFrameFcb(bool& fcv, bool& fcb) override;
    void GetFixedFrameFcb(bool& fcv, bool& fcb) override;
    // Our answers to the outstation's frames do not restart the since-send
    // timer: a link busy with the outstation's data still runs its routine.
    void OnFrameSent(const uint8_t* frame, int length, bool written) override;
    // One confirmed frame at a time: user data waits while a primary frame of
    // ours is unanswered, until its answer or polling_interval without one.
    bool HoldUserData(int ti, int cause, const uint8_t* info, int infoLength) override;

    // Master thread, or a master not running.
    int UnconfirmedTests() const { return m_nUnconfirmedTests; }
    bool AwaitingAnswer() const { return m_bAwaitingAnswer; }
    size_t HeldUserData() const { return m_held.size(); }

    // User data frames kept back at most; more are not sent.
    static constexpr size_t kMaxHeld = 256;

protected:
    void OnChannelLost() override;

private:
    struct HeldFrame {
        int ti;
        int cause;
        std::vector<uint8_t> info;
    };

    void OnFixedFrame(uint8_t control);
    void OnVariableFrame(const uint8_t* frame, int length);
    int64_t SilenceLimit() const;
    // The outstation answered our outstanding primary frame (or it timed out).
    void Answered();
    void SendHeld();
    // ResetLink, and the user data still held is dropped with a red line.
    void RestartLink();

    int m_nUnconfirmedTests = 0;
    bool m_bAwaitingAnswer = false;  // a primary frame of ours is unanswered
    bool m_bReleasing = false;       // SendHeld is sending a held frame
    std::deque<HeldFrame> m_held;
};

}  // namespace orvo
