/*
 * Runs the link layer of a balanced IEC 101 master from two entries: OnFrameReceived reacts to
 * what the outstation sends, and OnLinkTimer covers what did not arrive in time. Both advance the
 * same state, where initStep counts the progress of initialisation until linkUp is set, and only
 * then do periodic interrogation and link tests run. Outgoing user data passes through
 * HoldUserData, which queues it while m_bAwaitingAnswer is set. OnFrameSent sets that flag, and an
 * answer, a timeout or a restart clears it; the first two also release the queue through SendHeld.
 */
#include "iec101/ph101_thread.h"

#include <cstdio>

#include "iec60870/ft12_codec.h"
#include "runtime/records.h"
#include "runtime/trace.h"

namespace orvo {

namespace {

using namespace ft12;

constexpr int TI_END_OF_INIT = 70;

constexpr const char* kTextSingleAck = "收到单字符确认 0xE5";
constexpr const char* kTextNegativeAck = "收到否定认可";
constexpr const char* kTextAsduLine = "ASDU: TI=%d, VSQ=0x%02X(SQ=%d,Num=%d), COT=%d, 功能码=%d";
constexpr const char* kTextEndOfInitLinkUp = "收到从站初始化结束报文，链路已建立，立即下发首次总召";
constexpr const char* kTextEndOfInitAgain = "收到初始化结束报文（链路已建立，不重复总召）";
constexpr const char* kTextTestsUnconfirmed = "连续 3 帧未收到对方确认，重新初始化链路";
constexpr const char* kTextEndOfInitFallback = "等待从站初始化结束报文超时，兜底建立链路并下发总召";
// At step 1 neither the acknowledgement of our reset nor the outstation's
// next step came: without a restart the initialisation would wait for ever.
constexpr const char* kTextInitStalled =
    "链路初始化无进展（第 1 步等待超时），从请求链路状态重新开始";
constexpr const char* kTextHeldDropped = "链路重新初始化，%d 帧排队的用户数据未下发";
constexpr const char* kTextHeldFull = "排队的用户数据已达 %d 帧，本帧（TI=%d）未下发";
constexpr const char* kTextHeldSendFailed = "串口发送失败，排队的用户数据（TI=%d）未下发";

}  // namespace

// With FCV clear the FCB carries no meaning, so fixed frames leave fcbToggle alone and do not
// disturb the alternation of the user data.
void CPh101Thread::GetFixedFrameFcb(bool& fcv, bool& fcb) {
    fcv = false;
    fcb = false;
}

void CPh101Thread::GetVariableFrameFcb(bool& fcv, bool& fcb) {
    fcv = true;
    // Flipped before it is read, so each call uses up one value; an extra call without a frame
    // would break the alternation.
    m_link.fcbToggle = !m_link.fcbToggle;
    fcb = m_link.fcbToggle;
}

void CPh101Thread::OnFrameSent(const uint8_t* frame, int length, bool written) {
    // A fixed frame with PRM clear is our reply to the outstation. It expects no answer, so it
    // must not set m_bAwaitingAnswer.
    const bool secondary = length > 1 && frame[0] == START_FIXED && (frame[1] & CONTROL_PRM) == 0;
    if (secondary) return;
    CIec101ThreadBase::OnFrameSent(frame, length, written);
    // Every primary frame of ours in balanced transmission is answered.
    if (written) m_bAwaitingAnswer = true;
}

// True means the frame was dealt with here, queued or dropped; false leaves the caller to send it
// now.
bool CPh101Thread::HoldUserData(int ti, int cause, const uint8_t* info, int infoLength) {
    // SendHeld sets m_bReleasing so that its own frame is not put back in the queue it was just
    // taken from.
    if (m_bReleasing || !m_channel.IsOpen()) return false;
    // Even with no answer outstanding, a non-empty queue takes the new frame, which keeps user
    // data in order.
    if (!m_bAwaitingAnswer && m_held.empty()) return false;
    if (m_held.size() >= kMaxHeld) {
        char text[160];
        std::snprintf(text, sizeof text, kTextHeldFull, static_cast<int>(kMaxHeld), ti);
        PostOutputText(text, COLOR_RED);
        return true;
    }
    HeldFrame held{ti, cause, {}};
    if (info != nullptr && infoLength > 0) held.info.assign(info, info + infoLength);
    m_held.push_back(std::move(held));
    return true;
}

void CPh101Thread::Answered() {
    m_bAwaitingAnswer = false;
    SendHeld();
}

void CPh101Thread::SendHeld() {
    // A written frame sets m_bAwaitingAnswer through OnFrameSent and ends the loop; a failed one
    // leaves it clear and the next is tried. With three held and the first failing, the second
    // goes out and one stays queued.
    while (!m_bAwaitingAnswer && !m_held.empty()) {
        HeldFrame next = std::move(m_held.front());
        m_held.pop_front();
        m_bReleasing = true;
        const int sent = SendVariableFrame(next.ti, next.cause, next.info.data(),
                                           static_cast<int>(next.info.size()));
        m_bReleasing = false;
        if (sent < 0) {
            char text[160];
            std::snprintf(text, sizeof text, kTextHeldSendFailed, next.ti);
            PostOutputText(text, COLOR_RED);
        }
    }
}

// The count of unconfirmed tests is not touched here; callers that need it at zero clear it
// themselves.
void CPh101Thread::RestartLink() {
    ResetLink();
    m_bAwaitingAnswer = false;
    if (!m_held.empty()) {
        char text[160];
        std::snprintf(text, sizeof text, kTextHeldDropped, static_cast<int>(m_held.size()));
        PostOutputText(text, COLOR_RED);
        m_held.clear();
    }
}

void CPh101Thread::OnChannelLost() {
    RestartLink();
    m_nUnconfirmedTests = 0;
}

int64_t CPh101Thread::SilenceLimit() const {
    // Widened before multiplying, so a long interval cannot overflow int; an interval of 10000
    // gives 30000.
    return int64_t{kSilenceIntervals} * m_params.pollingInterval;
}

void CPh101Thread::OnFrameReceived(const uint8_t* frame, int length) {
    TraceScope scope("CPh101Thread::OnFrameReceived");
    if (frame == nullptr || length < 1) return;
    if (length == 1) {
        PostParseText(kTextSingleAck, COLOR_BLACK);
        return;
    }
    if (length == FixedFrameLength(m_params.linkAddrLen)) {
        OnFixedFrame(frame[1]);
        return;
    }
    OnVariableFrame(frame, length);
}

void CPh101Thread::OnFixedFrame(uint8_t control) {
    const int function = FunctionOf(control);
    if (control & CONTROL_PRM) {
        // The outstation's own primary frame.
        switch (function) {
            case FN_RESET_LINK:
                // Steps are counted whichever station's frame brings them. OnLinkTimer tells apart
                // only 0, 1 and more.
                if (!m_link.linkUp) ++m_link.initStep;
                SendFixedFrame(FN_ACK, false);
                break;
            case FN_TEST_LINK:
                SendFixedFrame(FN_ACK, false);
                RestartLink();
                m_nUnconfirmedTests = 0;
                break;
            case FN_REQUEST_STATUS:
                if (!m_link.linkUp) ++m_link.initStep;
                SendFixedFrame(FN_STATUS_OF_LINK, false);
                break;
            default:
                break;
        }
        return;
    }
    // An answer to one of ours.
    switch (function) {
        case FN_ACK:
            m_nUnconfirmedTests = 0;
            if (!m_link.linkUp) ++m_link.initStep;
            Answered();
            break;
        // A refusal ends the wait as well: the refused frame is not repeated and the next held one
        // follows.
        case FN_NACK:
            PostParseText(kTextNegativeAck, COLOR_RED);
            Answered();
            break;
        case FN_STATUS_OF_LINK:
            // Cleared directly instead of through Answered, so that during initialisation the link
            // reset goes out before held data. Once written, the reset sets the flag again and
            // SendHeld below sends nothing.
            m_bAwaitingAnswer = false;
            if (!m_link.linkUp) {
                ++m_link.initStep;
                SendFixedFrame(FN_RESET_LINK, true);
            }
            SendHeld();
            break;
        default:
            break;
    }
}

void CPh101Thread::OnVariableFrame(const uint8_t* frame, int length) {
    Iec101Asdu asdu;
    if (!ParseVariableFrame(frame, length, asdu)) return;
    char line[160];
    std::snprintf(line, sizeof line, kTextAsduLine, asdu.ti, asdu.vsq, asdu.sq ? 1 : 0, asdu.count,
                  asdu.cause, asdu.function);
    PostParseText(line, COLOR_BLACK);
    // Confirmed before the ASDU is handled, so the acknowledgement precedes whatever the handling
    // sends.
    if (asdu.function == FN_USER_DATA_CONFIRMED) SendFixedFrame(FN_ACK, false);

    if (asdu.ti == TI_END_OF_INIT) {
        if (!m_link.linkUp) {
            // Set before the interrogation is requested, because MaySend reports linkUp.
            m_link.linkUp = true;
            m_link.interrogationTimer = 0;
            PostOutputText(kTextEndOfInitLinkUp, COLOR_GREEN);
            SendGeneralInterrogation();
        } else {
            PostParseText(kTextEndOfInitAgain, COLOR_BLACK);
        }
        return;
    }
    DispatchAsdu(asdu);
}

void CPh101Thread::OnLinkTimer() {
    if (m_link.sinceSendTimer < m_params.pollingInterval) return;
    // Restarted here too, since a pass that sends nothing would otherwise run again at the next
    // call.
    m_link.sinceSendTimer = 0;
    // A whole interval without an answer: the outstanding frame has timed out.
    if (m_bAwaitingAnswer) Answered();

    // Checked one interval after the third test, which gives that test its time to be confirmed;
    // an FN_ACK in between sets the count back to zero.
    if (m_nUnconfirmedTests >= kMaxUnconfirmedTests) {
        PostOutputText(kTextTestsUnconfirmed, COLOR_RED);
        m_strLinkProblem = "the outstation did not confirm the link tests";
        RestartLink();
        m_nUnconfirmedTests = 0;
    }

    if (!m_link.linkUp) {
        // Nothing has come from the outstation yet, so the status request is repeated on every
        // pass.
        if (m_link.initStep == 0) {
            SendFixedFrame(FN_REQUEST_STATUS, true);
        } else if (m_link.initStep == 1) {
            if (m_link.idleTimer >= SilenceLimit()) {
                PostOutputText(kTextInitStalled, COLOR_RED);
                RestartLink();
                SendFixedFrame(FN_REQUEST_STATUS, true);
            }
        } else if (m_link.idleTimer >= SilenceLimit()) {
            // From step 2 on, silence alone brings the link up. An end of initialisation arriving
            // later is then only shown and starts no second interrogation.
            PostOutputText(kTextEndOfInitFallback, COLOR_GREEN);
            m_link.linkUp = true;
            m_link.interrogationTimer = 0;
            SendGeneralInterrogation();
        }
        return;
    }

    // Minutes to milliseconds in 64 bits: 15 gives 900000, while 36000 would already exceed a
    // 32-bit int. A due interrogation takes the place of a link test in this pass.
    if (m_link.interrogationTimer >= int64_t{m_params.collectDataInterval} * 60000) {
        PeriodicInterrogation();
    } else if (m_link.idleTimer >= SilenceLimit() && !m_bAwaitingAnswer) {
        // Only a test that was really sent counts, so a failing port does not add to the
        // unconfirmed ones.
        if (SendFixedFrame(FN_TEST_LINK, true) > 0) ++m_nUnconfirmedTests;
    }
}

}  // namespace orvo
