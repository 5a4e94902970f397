// The ASDUs of the 101 variable frames: located in the frame, handed to the
// application layer, and the end of an interrogation followed up as the 101
// link does (a counter interrogation at once when configured).

#include <vector>

#include "iec101/iec101_thread_base.h"
#include "iec60870/asdu_types.h"
#include "iec60870/ft12_codec.h"
#include "platform/text_format.h"
#include "runtime/records.h"

namespace orvo {

using namespace iec60870;
using platform::Format;

bool CIec101ThreadBase::ParseVariableFrame(const uint8_t* frame, int length,
                                           Iec101Asdu& asdu) const {
    const Iec101Params& p = m_params;
    const int header = 7 + p.linkAddrLen + p.cotLen + p.pubAddrLen;
    const int bodyLength = length - header - 2;
    if (frame == nullptr || bodyLength < 0) return false;
    const uint8_t* a = frame + 5 + p.linkAddrLen;
    asdu.control = frame[4];
    asdu.function = ft12::FunctionOf(frame[4]);
    asdu.acd = (frame[4] & ft12::CONTROL_ACD) != 0;
    asdu.ti = a[0];
    asdu.vsq = a[1];
    asdu.sq = (a[1] & 0x80) != 0;
    asdu.count = a[1] & 0x7F;
    asdu.cause = a[2] & COT_CAUSE_MASK;
    asdu.negative = (a[2] & COT_NEGATIVE) != 0;
    asdu.test = (a[2] & COT_TEST) != 0;
    asdu.body = frame + header;
    asdu.bodyLength = bodyLength;
    asdu.unit = a;
    asdu.unitLength = length - static_cast<int>(a - frame) - 2;
    return true;
}

void CIec101ThreadBase::DispatchAsdu(const Iec101Asdu& asdu) {
    if (asdu.unit == nullptr || asdu.unitLength <= 0) return;
    // An answer to no command sent changes nothing.
    if (!m_app.AsduReceived(asdu.unit, static_cast<size_t>(asdu.unitLength))) return;
    if (asdu.ti == C_IC_NA_1) HandleInterrogationResponse(asdu.cause, asdu.negative);
}

void CIec101ThreadBase::HandleInterrogationResponse(int cause, bool negative) {
    if (IsRefusalCause(static_cast<uint8_t>(cause), negative)) return;
    if (cause != COT_ACT_TERM || m_bReplay) return;
    if (m_params.isPollingKwh != 0) {
        PostOutputText(Format("总召结束，下发电能召唤 C_CI_NA_1，QCC=%d", m_params.pollingKwhQoi),
                       COLOR_BLUE);
        SendCounterInterrogation();
    } else {
        PostOutputText("总召结束（未开启总招后读电度，不下发电能召唤）", COLOR_BLUE);
    }
}

void CIec101ThreadBase::DecodeAsdu(int n, int ti, bool sq, int cause, bool negative,
                                   const uint8_t* body, int length) {
    if (body == nullptr || length < 0) length = 0;
    // The data unit identifier the frame carried, in front of the objects.
    const AsduLayout layout = Layout();
    std::vector<uint8_t> unit;
    unit.reserve(static_cast<size_t>(8 + length));
    unit.push_back(static_cast<uint8_t>(ti));
    unit.push_back(static_cast<uint8_t>((sq ? 0x80 : 0) | (n & 0x7F)));
    unit.push_back(static_cast<uint8_t>((cause & COT_CAUSE_MASK) | (negative ? COT_NEGATIVE : 0)));
    if (layout.causeBytes == 2) unit.push_back(static_cast<uint8_t>(m_params.sourAddr & 0xFF));
    unit.push_back(static_cast<uint8_t>(m_params.pubAddr & 0xFF));
    if (layout.commonAddressBytes == 2) {
        unit.push_back(static_cast<uint8_t>((m_params.pubAddr >> 8) & 0xFF));
    }
    if (length > 0) unit.insert(unit.end(), body, body + length);
    m_app.Interpret(unit.data(), unit.size());
}

}  // namespace orvo
