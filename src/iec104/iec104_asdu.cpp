// The ASDUs an I-frame carries: the 104 master's own account of each one
// (its header, a common address other than the configured one), then the
// application layer's interpretation, then what the link does on the end of
// initialisation and the end of an interrogation.

#include "iec104/iec104_frame.h"
#include "iec104/iec104_thread.h"
#include "iec60870/asdu_types.h"
#include "iec60870/command_checks.h"
#include "iec60870/command_encoding.h"
#include "runtime/records.h"

namespace orvo {

using namespace iec104;
using namespace iec60870;

CApplicationLayer::Profile CIec104Thread::ApplicationProfile() {
    CApplicationLayer::Profile p;
    p.available = OnIec104;
    p.name = "IEC 104";
    // 104 reads time-tagged objects as addressed lists whatever their SQ bit says.
    p.objects = ObjectLayout{kIec104AddressBytes, true};
    p.accounts = CApplicationLayer::Profile::Accounts::Iec104;
    p.linkWord = "连接";
    return p;
}

AsduSendResult CIec104Thread::SendAsdu(const uint8_t* asdu, size_t size) {
    return {SendIFrame(asdu, size), ""};
}

bool CIec104Thread::MaySend() const {
    return m_nLinkState == LINK_ACTIVE;
}

AsduLayout CIec104Thread::Layout() const {
    return kIec104Layout;
}

CommandTarget CIec104Thread::Station() const {
    CommandTarget t;
    t.commonAddress = static_cast<uint32_t>(m_params.pubAddr) & 0xFFFF;
    return t;
}

int CIec104Thread::InterpretAsdu(const uint8_t* asdu, int length) {
    if (length < kAsduHeaderSize) return 0;
    const uint8_t ti = asdu[0];
    const uint8_t vsq = asdu[1];
    const uint8_t cot = asdu[2];
    const uint16_t commonAddress = static_cast<uint16_t>(GetU16(&asdu[4]));
    if (commonAddress != static_cast<uint16_t>(m_params.pubAddr)) WarnCommonAddress(commonAddress);
    if (ParseTextWanted()) {
        PostParseText(Format("ASDU: TI=%d, VSQ=0x%02X(SQ=%d,Num=%d), COT=%d, Addr=%d", ti, vsq,
                             vsq >> 7, vsq & 0x7F, cot, static_cast<int>(commonAddress)),
                      COLOR_BLACK);
    }
    // An answer to no command sent changes nothing.
    if (!m_app.AsduReceived(asdu, static_cast<size_t>(length))) return 1;
    if (ti == M_EI_NA_1) {
        if (m_bReplay) {
            // A capture read back sends nothing: no interrogation to announce.
        } else if (m_gi.firstGiDone) {
            PostOutputText("从站初始化结束报文：首次总招已下发，此处不重复", COLOR_BLUE);
        } else if (m_nLinkState == LINK_ACTIVE) {
            m_gi.endInitWait = false;
            PostOutputText("收到从站初始化结束报文，立即下发首次总招指令", COLOR_BLUE);
            GeneralInterrogation();
            m_gi.firstGiDone = true;
        } else {
            PostOutputText("从站初始化结束报文：链路尚未激活，待启动确认后按兜底延时下发总招",
                           COLOR_BLUE);
        }
    } else if (ti == C_IC_NA_1 && cot == COT_ACT_TERM) {
        m_gi.tGiTerminated = Now();
        m_gi.giTerminated = true;
        if (m_params.pollingKwhInterval > 0 && !m_bReplay) {
            m_gi.kwhPending = true;
            PostOutputText(Format("总召完成, %d秒后发送电能召唤", m_params.pollingKwhInterval),
                           COLOR_BLUE);
        }
    }
    return 1;
}

void CIec104Thread::WarnCommonAddress(uint16_t address) {
    // Once per address: a device that always sends another address would
    // otherwise fill the pane. The ASDU is decoded all the same.
    if (m_warnedCommonAddress.test(address)) return;
    m_warnedCommonAddress.set(address);
    PostOutputText(Format("收到公共地址为 %d 的ASDU，与配置的公共地址 %d 不符，仍按其内容解析",
                          address, m_params.pubAddr & 0xFFFF),
                   COLOR_RED);
}

}  // namespace orvo
