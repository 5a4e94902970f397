#pragma once
// The unbalanced IEC 101 master: the only station that starts link traffic.
// Brings the link up with request status of link and reset of remote link,
// then polls class 2 data (class 1 when the outstation announces it),
// retransmits a missing answer up to 4 times, resets the link after the
// fifth silence, and runs the timed general interrogation.

#include "iec101/iec101_thread_base.h"

namespace orvo {

class CIec101Thread : public CIec101ThreadBase {
public:
    static constexpr int kMaxRetries = 4;

    CIec101Thread();
    ~CIec101Thread() override;

    void OnFrameReceived(const uint8_t* frame, int length) override;
    void OnLinkTimer() override;
    void OnFrameSent(const uint8_t* frame, int length, bool written) override;

    bool IsWaitingForReply() const { return m_bWaitingReply; }
    int RetryCount() const { return m_nRetryCount; }

protected:
    void OnChannelLost() override;

private:
    void BringLinkUp();
    void SendPoll();

    bool m_bWaitingReply = false;
    bool m_bReceivedSinceSend = false;
    bool m_bSentSinceStart = false;
    bool m_bResetSent = false;  // reset of remote link sent in this initialisation
    int m_nRetryCount = 0;
    uint32_t m_nStallSince = 0;  // tick at which initialisation passed step 1
};

}  // namespace orvo
