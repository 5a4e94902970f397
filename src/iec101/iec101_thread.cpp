/*
 * Runs the unbalanced link procedure as a state machine with two inputs. Each pass of the base's
 * Poll handles received frames first and then calls OnLinkTimer, so an answer already buffered is
 * seen before a time-out is judged. Sending marks a reply as awaited, and any received frame
 * clears that. While the link is down, m_link.initStep chooses the next request; once it is up,
 * the ACD bit and the interrogation timer do.
 */
#include "iec101/iec101_thread.h"

#include <cstdio>

#include "iec60870/ft12_codec.h"
#include "runtime/records.h"
#include "runtime/trace.h"

namespace orvo {

using namespace ft12;

CIec101Thread::CIec101Thread() {
    TraceScope scope("CIec101Thread::CIec101Thread");
}

CIec101Thread::~CIec101Thread() {
    TraceScope scope("CIec101Thread::~CIec101Thread");
    // The loop calls this class's overrides, so it must end while the members they use still
    // exist.
    EndLoopBeforeDestruction();
}

// Also runs after a resend or a failed write, so a frame that never left is awaited too and ends
// in the same time-out.
void CIec101Thread::OnFrameSent(const uint8_t* frame, int length, bool written) {
    CIec101ThreadBase::OnFrameSent(frame, length, written);
    m_bWaitingReply = true;
    m_bReceivedSinceSend = false;
    m_bSentSinceStart = true;
}

void CIec101Thread::OnChannelLost() {
    ResetLink();
    m_bWaitingReply = false;
    m_bReceivedSinceSend = false;
    m_bSentSinceStart = false;
    m_bResetSent = false;
    m_nRetryCount = 0;
}

void CIec101Thread::BringLinkUp() {
    m_link.linkUp = true;
    m_link.fcvFlag = true;
    // Cleared because the frame builders flip the toggle before they use it.
    m_link.fcbToggle = false;  // the first primary frame carries FCB 1
    // The first poll after establishment is a general interrogation.
    m_link.interrogationTimer = static_cast<int64_t>(m_params.collectDataInterval) * 60000 + 1000;
}

void CIec101Thread::OnFrameReceived(const uint8_t* frame, int length) {
    // Any frame answers the request, even one that is then ignored.
    m_bWaitingReply = false;
    m_bReceivedSinceSend = true;
    m_nRetryCount = 0;

    if (length == 1) {
        if (!m_link.linkUp && m_link.initStep > 0) {
            BringLinkUp();
            PostOutputText("链路已建立（收到单字符确认 0xE5）", COLOR_GREEN);
        }
        m_link.acd = false;
        return;
    }
    if (length == FixedFrameLength(m_params.linkAddrLen)) {
        const uint8_t control = frame[1];
        if (control & CONTROL_PRM) {
            PostParseText("收到 PRM=1 的固定帧（非平衡方式下从站不应主动发起），已忽略", COLOR_RED);
            return;
        }
        const bool acd = (control & CONTROL_ACD) != 0;
        switch (FunctionOf(control)) {
            case FN_STATUS_OF_LINK:
                if (!m_link.linkUp && m_link.initStep == 1 && !m_bResetSent) {
                    // A second answer to the same request: counting it would skip
                    // the reset, and every restart would end the same way.
                    PostParseText("收到重复的链路状态，继续复位链路", COLOR_BLACK);
                } else if (!m_link.linkUp) {
                    // Step 0 to 1 lets SendPoll send the reset. At step 2 it sends nothing more,
                    // so only an acknowledgement or the stall check in OnLinkTimer leads on; the
                    // clock starts once, so further status answers cannot prolong the wait.
                    ++m_link.initStep;
                    if (m_link.initStep == 2) m_nStallSince = Now();
                    PostParseText("收到链路状态，准备复位链路", COLOR_BLACK);
                }
                break;
            case FN_ACK:
                if (!m_link.linkUp) {
                    BringLinkUp();
                    PostOutputText("链路已建立（收到复位链路确认）", COLOR_GREEN);
                }
                m_link.acd = acd;
                break;
            case FN_NO_DATA:
                m_link.acd = acd;
                break;
            case FN_NACK:
                PostParseText("收到否定认可，链路复位失败", COLOR_RED);
                break;
            default:
                break;
        }
        return;
    }
    Iec101Asdu asdu;
    // Read before parsing, so even an ASDU that is refused can steer the next poll to class 1.
    m_link.acd = (frame[4] & CONTROL_ACD) != 0;
    if (!ParseVariableFrame(frame, length, asdu)) return;
    char text[160];
    std::snprintf(text, sizeof text, "ASDU: TI=%d, VSQ=0x%02X(SQ=%d,Num=%d), COT=%d, ACD=%d",
                  asdu.ti, asdu.vsq, asdu.sq ? 1 : 0, asdu.count, asdu.cause, m_link.acd ? 1 : 0);
    PostParseText(text, COLOR_BLACK);
    DispatchAsdu(asdu);
}

void CIec101Thread::SendPoll() {
    if (!m_link.linkUp) {
        if (m_link.initStep == 0) {
            m_bResetSent = false;
            SendFixedFrame(FN_REQUEST_STATUS, true);
        } else if (m_link.initStep == 1) {
            m_bResetSent = true;
            SendFixedFrame(FN_RESET_LINK, true);
        }
        return;
    }
    // Announced class 1 data goes before a due interrogation, which waits until ACD is clear.
    if (m_link.acd) {
        SendFixedFrame(FN_REQUEST_CLASS1, true);
    } else if (m_link.interrogationTimer >=
               static_cast<int64_t>(m_params.collectDataInterval) * 60000) {
        PeriodicInterrogation();
    } else {
        SendFixedFrame(FN_REQUEST_CLASS2, true);
    }
}

void CIec101Thread::OnLinkTimer() {
    // An outstation that keeps answering request status of link but never
    // acknowledges the reset would leave the link down for good: after one
    // reply time-out without progress, start again from the beginning.
    if (!m_link.linkUp && m_link.initStep > 1 &&
        static_cast<int64_t>(platform::TicksSince(Now(), m_nStallSince)) >=
            m_params.pollingInterval) {
        PostOutputText("链路初始化无进展（未收到复位链路确认），从请求链路状态重新开始", COLOR_RED);
        ResetLink();
        m_bWaitingReply = false;
        m_bReceivedSinceSend = false;
        m_nRetryCount = 0;
    }

    if (m_params.pollingType == 0) {
        if (m_bWaitingReply) {
            if (m_link.sinceSendTimer < m_params.pollingInterval) return;
            // Restarted here because ResendLastFrame sends nothing when the last write failed; the
            // next retry still waits a full interval.
            m_link.sinceSendTimer = 0;
            // With an interval of 1000 ms, silence brings resends after about 1, 2, 3 and 4 s, and
            // the reset after 5 s.
            if (m_nRetryCount >= kMaxRetries) {
                PostOutputText("连续 4 次无应答，重新初始化链路", COLOR_RED);
                m_strLinkProblem = "the outstation did not answer";
                ResetLink();
                m_bWaitingReply = false;
                m_bReceivedSinceSend = false;
                m_nRetryCount = 0;
                return;
            }
            ++m_nRetryCount;
            char text[96];
            std::snprintf(text, sizeof text, "等待应答超时，重发上一帧（第 %d 次）", m_nRetryCount);
            PostOutputText(text, COLOR_RED);
            // The stored bytes go out unchanged; a newly built frame would flip the FCB and no
            // longer count as a repeat.
            ResendLastFrame();
            return;
        }
        // Counted from the last received frame, not from the last request.
        if (m_link.sinceReceiveTimer < m_params.pollingDelay) return;
        SendPoll();
        return;
    }

    if (m_link.sinceSendTimer < m_params.pollingInterval) return;
    m_link.sinceSendTimer = 0;
    // Before the first request nothing could have been missed.
    if (m_bSentSinceStart && !m_bReceivedSinceSend) {
        PostOutputText("固定间隔内未收到任何报文，重新初始化链路", COLOR_RED);
        // Back at step 0, so the SendPoll below requests the link status in this same pass.
        ResetLink();
    }
    SendPoll();
}

}  // namespace orvo
