// The 101 application layer of CIec101ThreadBase: decoding received ASDUs
// and command confirmations. The operator's commands are in
// iec101_thread_base_commands.cpp.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "iec101/iec101_thread_base.h"
#include "iec60870/asdu_types.h"
#include "iec60870/command_checks.h"
#include "iec60870/command_encoding.h"
#include "iec60870/command_events.h"
#include "iec60870/ft12_codec.h"
#include "iec60870/information_objects.h"
#include "iec60870/point_format.h"
#include "iec60870/time_tags.h"
#include "platform/text_format.h"
#include "runtime/records.h"
#include "runtime/wnd_info.h"

namespace orvo {

using namespace iec60870;
using platform::Format;

namespace {

// Octets arrive low first, so 01 62 gives 0x6201 = 25089. The caller must have checked that two
// bytes are there.
int ReadU16(const uint8_t* p) {
    return p[0] | (p[1] << 8);
}

int32_t ReadI32(const uint8_t* p) {
    // Each byte is widened to unsigned before its shift, because a top byte of 0x80 or more
    // shifted by 24 would run into the sign bit of an int.
    uint32_t v = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                 (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    return static_cast<int32_t>(v);
}

float ReadFloat(const uint8_t* p) {
    uint32_t v = static_cast<uint32_t>(ReadI32(p));
    float f;
    // Copying the bits keeps the IEEE 754 pattern without reading an integer through a float
    // pointer: 00 00 20 41 becomes 0x41200000, which is 10.0.
    std::memcpy(&f, &v, sizeof f);
    return f;
}

// The unknown-type, -cause and -address refusals, which do not tell the step
// they refuse.
bool IsUnknownCause(int cause) {
    return cause >= COT_UNKNOWN_TYPE && cause <= COT_UNKNOWN_OBJECT_ADDRESS;
}

// 101 objects carry a two-octet address; a time-tagged ASDU with SQ = 1 is
// read as one address and its elements, like any other.
constexpr ObjectLayout kObjectLayout{2, false};

// The point types decoded from the start: a body too short for all of their
// objects gives nothing at all, and their lines keep their wording.
bool IsClassicType(int ti) {
    // Membership changes three things in DecodeObjects: a short body is dropped whole instead of
    // being decoded as far as it goes, only the two time-tagged types here get a line per object,
    // and no truncation line is written.
    switch (ti) {
        case M_SP_NA_1:
        case M_SP_TA_1:
        case M_DP_NA_1:
        case M_ME_NA_1:
        case M_ME_NB_1:
        case M_ME_NC_1:
        case M_ME_ND_1:
        case M_SP_TB_1:
            return true;
        default:
            return false;
    }
}

}  // namespace

// ---------------------------------------------------------------- receiving

bool CIec101ThreadBase::ParseVariableFrame(const uint8_t* frame, int length,
                                           Iec101Asdu& asdu) const {
    const Iec101Params& p = m_params;
    // The 7 covers start, two lengths, start, control, type and VSQ; the checksum and end octet
    // are the 2 taken off below. With one-octet link address, cause and common address the header
    // is 10, so a 16-byte frame leaves 4 bytes of objects.
    const int header = 7 + p.linkAddrLen + p.cotLen + p.pubAddrLen;
    const int bodyLength = length - header - 2;
    if (frame == nullptr || bodyLength < 0) return false;
    // The ASDU starts right after the link address. All later offsets (type 0, VSQ 1, cause 2)
    // count from here, and the length check above guarantees that these bytes exist. With a
    // two-octet cause only the first octet is interpreted.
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
    // body and unit point into the caller's frame and own nothing, so the Iec101Asdu may be used
    // only while those frame bytes stay in place.
    asdu.body = frame + header;
    asdu.bodyLength = bodyLength;
    asdu.unit = a;
    asdu.unitLength = length - static_cast<int>(a - frame) - 2;
    return true;
}

void CIec101ThreadBase::DispatchAsdu(const Iec101Asdu& asdu) {
    // What the device answered to a command, for whoever follows the
    // commands; told once the answer has been taken in.
    CommandEvent answer;
    // The length is tested before the cast, since a negative int would turn into a huge size_t.
    // When this is false, answer is not used and the ASDU is handled as ordinary data.
    const bool commandAnswer =
        asdu.unitLength > 0 &&
        DecodeCommandAsdu(Layout(), asdu.unit, static_cast<size_t>(asdu.unitLength),
                          CommandDirection::Received, answer);
    // A refusal by an unknown cause carries the select's S/E bit for a
    // deactivation too: with no select under way it answers the cancel.
    if (commandAnswer && answer.command == CommandKind::Select && IsUnknownCause(answer.cause) &&
        ControlState.load() == CONTROL_IDLE) {
        // This has to happen before TakeAnswer, which matches the answer against the commands
        // sent: left as a Select, the refusal would be looked up under the wrong step.
        answer.command = CommandKind::Cancel;
    }
    // An answer to no command sent changes nothing.
    if (commandAnswer && !TakeAnswer(answer)) return;
    // This runs before the decoding below, so the counter interrogation that may follow a finished
    // general interrogation is requested first.
    if (asdu.ti == C_IC_NA_1) HandleInterrogationResponse(asdu.cause, asdu.negative);
    // DecodeAsdu returns for many types without touching m_decoded. Without this clearing, objects
    // left from an earlier ASDU would pass the test below and could be taken as the answer to a
    // pending read.
    m_decoded.Clear();
    DecodeAsdu(asdu.count, asdu.ti, asdu.sq, asdu.cause, asdu.negative, asdu.body, asdu.bodyLength);
    // The objects decoded, when the ASDU had any: a read may await them.
    if (!m_decoded.details.empty() && m_sent.PendingRead() != nullptr) TakeReadData(asdu);
    // Posted last, so that the control state and the point updates already reflect the answer when
    // the event goes out.
    if (commandAnswer) PostCommandEvent(answer);
}

void CIec101ThreadBase::TakeReadData(const Iec101Asdu& asdu) {
    // Offset of the common address within the ASDU: type, VSQ, then one or two cause octets. With
    // a two-octet cause it is 4. ParseVariableFrame has already made sure that the whole header is
    // present.
    const int at = 2 + m_params.cotLen;
    const uint16_t commonAddress = static_cast<uint16_t>(
        asdu.unit[at] | (m_params.pubAddrLen == 2 ? asdu.unit[at + 1] << 8 : 0));
    // The cause octet is passed as received, with its P/N and test bits, not the masked
    // asdu.cause. The points and details go along as parallel lists.
    const std::optional<CommandEvent> e =
        m_sent.TakeReadData(static_cast<uint8_t>(asdu.ti), asdu.unit[2], commonAddress,
                            m_decoded.points, m_decoded.details);
    // No event means that these objects did not concern the read; they have already been posted as
    // points, so nothing more is reported.
    if (!e) return;
    const bool stray = e->direction == CommandDirection::Stray;
    PostOutputText(stray ? e->reason : ReadDataText(*e), stray ? COLOR_RED : COLOR_GREEN);
    PostCommandEvent(*e);
}

void CIec101ThreadBase::HandleInterrogationResponse(int cause, bool negative) {
    PostParseText(Format("收到总召报文，COT=%d", cause), COLOR_BLACK);
    // The master's own interrogations are refused aloud like the operator's.
    if (IsRefusalCause(static_cast<uint8_t>(cause), negative)) {
        PostOutputText(SystemCommandRefusalText("总召命令", cause, negative), COLOR_RED);
        // A refused interrogation ends here, so it never triggers the counter interrogation below.
        return;
    }
    // Only the termination goes on: at the confirmation the station still has its objects to send,
    // and a counter interrogation would cut in. In a replay nothing is sent, so nothing is
    // announced either.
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
    // A VSQ of 0x00 or 0x80 announces no objects and is ignored for every type, command answers
    // included. The decoders below may therefore rely on n being at least 1.
    if (n < 1) return;
    // With the length forced to 0, the length checks further down also cover a missing body, and
    // most of them need no null test of their own.
    if (body == nullptr) length = 0;

    switch (ti) {
        case M_IT_NA_1:
        case M_IT_FLOAT_206:
        case M_IT_FLOAT_207:
            DecodeTotals(n, ti, sq, cause, body, length);
            return;
        case C_SC_NA_1:
            DecodeControlConfirmation(ti, cause, negative, body, length);
            return;
        case C_RC_NA_1:
            DecodeControlConfirmation(ti, cause, negative, body, length);
            // The step command gets this line even when the body was too short for
            // DecodeControlConfirmation; absent fields show as 0. The mask drops the select bit,
            // so an octet of 0x82 is shown as 2.
            PostParseText(
                Format("收到升降命令：信息体地址=%d COT=%d 值=%d", length >= 2 ? ReadU16(body) : 0,
                       cause, length >= 3 ? body[2] & 0x7F : 0),
                COLOR_BLACK);
            return;
        case C_SE_NC_1:
            // A float setpoint may be sent directly or as select and execute. Only the second kind
            // may move the control state, so the two answers take different decoders.
            if (InSequence(ti, cause, body, length)) {
                DecodeControlConfirmation(ti, cause, negative, body, length);
            } else {
                DecodeSetpointConfirmation(cause, negative, body, length);
            }
            return;
        case C_CI_NA_1:
            PostParseText(Format("收到电能召唤回应：COT=%d", cause), COLOR_BLACK);
            if (IsRefusalCause(static_cast<uint8_t>(cause), negative)) {
                PostOutputText(SystemCommandRefusalText("电能召唤命令", cause, negative),
                               COLOR_RED);
            }
            return;
        case C_CS_NA_1:
            PostParseText(Format("收到对时（时钟同步）报文：COT=%d", cause), COLOR_BLACK);
            // The refusal is tested before the cause, because a negative confirmation carries the
            // same cause as a positive one and differs only in the P/N bit.
            if (IsRefusalCause(static_cast<uint8_t>(cause), negative)) {
                // A refused clock synchronisation is no success.
                PostOutputText(ClockSyncRefusalText(cause, negative), COLOR_RED);
            } else if (cause == COT_ACT_CON) {
                PostOutputText("对时确认成功", COLOR_GREEN);
            }
            return;
        case C_RP_NA_1: {
            std::string text = Format("收到复位进程命令：COT=%d", cause);
            PostParseText(text, COLOR_BLACK);
            PostOutputText(text, COLOR_BLUE);
            if (IsRefusalCause(static_cast<uint8_t>(cause), negative)) {
                DecodeOtherCommandAnswer(ti, cause, negative, body, length);
            }
            return;
        }
        case M_EI_NA_1:
            PostParseText("收到初始化结束报文 M_EI_NA_1", COLOR_BLACK);
            return;
        default:
            // Command types are sorted out before the table of information objects is consulted,
            // so an echoed command is treated as an answer and not as a measured point.
            if (IsCommandType(static_cast<uint8_t>(ti))) {
                if (InSequence(ti, cause, body, length)) {
                    DecodeControlConfirmation(ti, cause, negative, body, length);
                } else {
                    DecodeOtherCommandAnswer(ti, cause, negative, body, length);
                }
            } else if (const InfoObjectType* type = FindInfoObjectType(ti)) {
                DecodeObjects(*type, n, sq, cause, body, length);
            } else {
                PostParseText(Format("未处理的 ASDU 类型：TI=%d，数量=%d", ti, n), COLOR_BLACK);
            }
            return;
    }
}

void CIec101ThreadBase::DecodeObjects(const InfoObjectType& type, int n, bool sq, int cause,
                                      const uint8_t* body, int length) {
    const int ti = type.ti;
    const bool classic = IsClassicType(ti);
    if (classic) {
        const int e = type.elementSize;
        // With SQ = 1 there is one two-octet address for all elements, otherwise one for each. For
        // 5-byte elements and n = 10 that makes 52 or 70 bytes. The 2 must agree with the address
        // size in kObjectLayout.
        const int64_t minimum =
            sq ? static_cast<int64_t>(e) * n + 2 : static_cast<int64_t>(e + 2) * n;
        if (length < minimum) return;
    }
    // Cleared here too, because DecodeAsdu can be called without DispatchAsdu, and the decoded
    // objects must not be added to those of the previous ASDU.
    m_decoded.Clear();
    const PointBases bases{m_params.telesignalBaseAddr, m_params.telemetryBaseAddr,
                           m_params.energyBaseAddr};
    const DecodeOutcome outcome =
        DecodeInformationObjects(type, kObjectLayout, sq, n, static_cast<uint8_t>(cause), body,
                                 length, bases, m_decoded.points, m_decoded.details);
    const std::vector<PointUpdate>& points = m_decoded.points;
    if (!points.empty()) PostPointUpdates(points.data(), points.size());
    // Everything after this point is display text. The values are posted above so that they get
    // through even when nobody wants the text; new work with an effect on data belongs before this
    // line.
    if (!ParseTextWanted()) return;

    if (classic) {
        for (const PointUpdate& p : points) {
            const PointTime& t = p.time;
            if (ti == M_SP_TA_1) {
                // PointTime.millisecond counts from the start of the minute and so holds the
                // seconds as well: 12345 is shown as 12.345. This tag has no hour or date, hence
                // only minute, second and millisecond.
                PostParseText(Format("SOE(短时标)：点号=%d 值=%s 时间=%02d:%02d.%03d", p.point,
                                     FormatPointValue(p).c_str(), t.minute, t.millisecond / 1000,
                                     t.millisecond % 1000),
                              COLOR_BLACK);
            } else if (ti == M_SP_TB_1) {
                // The year is held in full and printed as "20" plus its last two digits, so 2024
                // is passed as 24.
                PostParseText(
                    Format("SOE(CP56)：点号=%d 值=%s 时间=20%02d-%02d-%02d %02d:%02d:%02d.%03d",
                           p.point, FormatPointValue(p).c_str(), t.year - 2000, t.month, t.day,
                           t.hour, t.minute, t.millisecond / 1000, t.millisecond % 1000),
                    COLOR_BLACK);
            }
        }
    } else {
        // The index is needed because m_decoded.details[i] belongs to points[i]; the two lists
        // must stay equally long and in the same order.
        for (size_t i = 0; i < points.size(); ++i) {
            const PointUpdate& p = points[i];
            PostParseText(std::string(type.name) + "：点号=" + std::to_string(p.point) + " 值=" +
                              PointValueText(p) + ObjectDetailText(type, p, m_decoded.details[i]),
                          COLOR_BLACK);
        }
    }
    // Types without a time tag end with a line for the whole ASDU.
    if (type.time == TimeTag::None && !points.empty()) {
        // The start is a point number, with the base address already applied, not the raw object
        // address. The quantity n in these lines is the count announced by the VSQ.
        const int start = points.front().point;
        std::string summary;
        switch (ti) {
            case M_SP_NA_1:
                summary = sq ? Format("单点遥信(SQ1)：起始点号=%d 数量=%d", start, n)
                             : Format("单点遥信(SQ0)：数量=%d", n);
                break;
            case M_DP_NA_1:
                summary = sq ? Format("双点遥信(SQ1)：起始点号=%d 数量=%d", start, n)
                             : Format("双点遥信(SQ0)：数量=%d", n);
                break;
            case M_ME_NA_1:
            case M_ME_NB_1:
                summary = sq ? Format("遥测(SQ1,ASDU%d)：起始点号=%d 数量=%d", ti, start, n)
                             : Format("遥测(SQ0,ASDU%d)：数量=%d", ti, n);
                break;
            case M_ME_NC_1:
                summary = sq ? Format("短浮点遥测(SQ1)：起始点号=%d 数量=%d", start, n)
                             : Format("短浮点遥测(SQ0)：数量=%d", n);
                break;
            case M_ME_ND_1:
                summary = sq ? Format("遥测(SQ1,ASDU21)：起始点号=%d 数量=%d", start, n)
                             : Format("遥测(SQ0,ASDU21)：数量=%d", n);
                break;
            default:
                summary = sq ? Format("%s(SQ1)：起始点号=%d 数量=%d", type.name, start, n)
                             : Format("%s(SQ0)：数量=%d", type.name, n);
                break;
        }
        PostParseText(summary, COLOR_BLACK);
    }
    if (outcome.truncated && !classic) PostParseText(TruncatedObjectText(type, outcome), COLOR_RED);
}

void CIec101ThreadBase::DecodeTotals(int n, int ti, bool sq, int cause, const uint8_t* body,
                                     int length) {
    // Bytes per total without its address. Together with the address, three totals of 5 bytes need
    // 21 bytes with SQ = 0 and 17 with SQ = 1.
    const int d = ti == M_IT_FLOAT_207 ? 12 : 5;
    if (length < d + 2) {
        PostParseText("电能报文长度不足，已丢弃", COLOR_RED);
        return;
    }
    // The product is formed in 64 bits and compared before any object is read, so a short telegram
    // is dropped whole and the loop below needs no bounds checks of its own.
    if (!sq && length < static_cast<int64_t>(n) * (d + 2)) {
        PostParseText("电能报文(SQ=0)长度不足，已丢弃", COLOR_RED);
        return;
    }
    if (sq && length < 2 + static_cast<int64_t>(n) * d) {
        PostParseText("电能报文(SQ=1)长度不足，已丢弃", COLOR_RED);
        return;
    }
    m_decoded.Clear();
    std::vector<PointUpdate>& points = m_decoded.points;
    const int32_t base = m_params.energyBaseAddr;
    if (ti == M_IT_NA_1) {
        // Only the base for totals is filled in; the other two stay 0 because this branch decodes
        // integrated totals alone.
        const PointBases bases{0, 0, base};
        DecodeInformationObjects(*FindInfoObjectType(M_IT_NA_1), kObjectLayout, sq, n,
                                 static_cast<uint8_t>(cause), body, length, bases, points,
                                 m_decoded.details);
    } else {
        // Float totals: the value is the first four bytes; the rest is not read.
        for (int k = 0; k < n; ++k) {
            // o points at the value, behind any address. For the second total (k = 1) with d = 5
            // it is body + 9 with SQ = 0, its address at body + 7; with SQ = 1 it is body + 7, and
            // the address is the first one plus 1.
            const uint8_t* o = sq ? body + 2 + k * d : body + k * (d + 2) + 2;
            const int address = sq ? ReadU16(body) + k : ReadU16(o - 2);
            points.push_back(CWndInfo::MakePointUpdate(POINT_TOTALS, PointNumber(address, base),
                                                       ReadFloat(o), PointValueKind::Float));
            // A detail is added for each point to keep both lists in step, as the reader of
            // m_decoded pairs them by index.
            ObjectDetail detail;
            detail.address = static_cast<uint32_t>(address);
            m_decoded.details.push_back(detail);
            points.back().typeId = static_cast<uint8_t>(ti);
            points.back().cause = static_cast<uint8_t>(cause & COT_CAUSE_MASK);
        }
    }
    PostPointUpdates(points.data(), points.size());
    if (!sq) {
        PostParseText(Format("电能报文(ASDU%d,SQ0)：数量=%d", ti, n), COLOR_BLACK);
    } else {
        PostParseText(Format("电能报文(ASDU%d,SQ1)：起始点号=%d 数量=%d", ti,
                             PointNumber(ReadU16(body), base), n),
                      COLOR_BLACK);
    }
}

void CIec101ThreadBase::DecodeControlConfirmation(int ti, int cause, bool negative,
                                                  const uint8_t* body, int length) {
    // Position of the octet with the select bit: the two address octets, then whatever value
    // precedes the qualifier. A float setpoint has four value bytes, which puts it at 6 and makes
    // 7 bytes the least accepted.
    const int at = 2 + static_cast<int>(QualifierOffset(static_cast<uint8_t>(ti)));
    // Too short to tell a select from an execute, so the control state is left as it is and no
    // line is written.
    if (length <= at) return;
    const uint8_t type = static_cast<uint8_t>(ti);
    const std::string word = CommandWord(type);
    const int32_t base = CommandBase(type, YkBase.load(), YtBase.load(), YcBase.load());
    const int address = ReadU16(body);
    const int value = body[2] & (ti == C_SC_NA_1 ? 0x01 : 0x03);
    const bool select = (body[at] & 0x80) != 0;

    // This must stay the first branch. A negative confirmation has the same cause as a positive
    // one and would otherwise be announced as success, and even posted as a new point value.
    if (IsRefusalCause(static_cast<uint8_t>(cause), negative)) {
        // The outstation refused the command: the sequence ends here and the
        // operator must see it as a refusal, never as a confirmation.
        const char* step;
        if (cause == COT_DEACT_CON) {
            step = "撤销";
        } else if (!select) {
            step = "执行";
        } else if (cause == COT_ACT_CON) {
            step = "预置";  // a cancel is confirmed with cause 9, never 7
        } else {
            // Unknown type, cause, address...: only the control state tells
            // whether the refused frame was a select or the cancel after it.
            step = ControlState.load() == CONTROL_IDLE ? "撤销" : "预置";
        }
        PostOutputText(ControlRefusalText((word + step).c_str(), address, base, cause, negative),
                       COLOR_RED);
        // Sampled before the flag is cleared in the next line. Example: cancel sent, new select
        // made, then the cancel is refused. The flag was set and the state is not idle, so the new
        // select is kept and only the flag goes.
        const bool oldCancel = cause == COT_DEACT_CON && m_bDeactivationPending;
        if (cause == COT_DEACT_CON) m_bDeactivationPending = false;
        // The refused deactivation belongs to a cancel; a select made since goes on.
        if (!(oldCancel && ControlState.load() != CONTROL_IDLE)) {
            ControlState = CONTROL_IDLE;
        }
    } else if (cause == COT_ACT_CON && select) {
        PostOutputText("收到" + word + "预置确认", COLOR_GREEN);
        // The confirmation of a select cancelled before it came: the
        // deselect is on its way, nothing is selected.
        if (!(m_bDeactivationPending && ControlState.load() == CONTROL_IDLE)) {
            ControlState = CONTROL_SELECT_CONFIRMED;
        }
    } else if (cause == COT_ACT_CON) {
        PostOutputText("收到" + word + "执行确认", COLOR_GREEN);
        // The sequence ends with the execute confirmation and does not wait for the termination,
        // which a station may send later and which sets the same idle state again.
        ControlState = CONTROL_IDLE;
        PostConfirmedCommand(ti, body, length);
    } else if (cause == COT_DEACT_CON) {
        PostOutputText("收到" + word + "撤销确认", COLOR_BLUE);
        const bool answersCancel = m_bDeactivationPending;
        // Cleared whatever the state, since the deactivation has now been answered; a flag left
        // set would make the next select confirmation or cancel be judged as belonging to this
        // one.
        m_bDeactivationPending = false;
        // The confirmation of a cancel whose dialog has gone: a select made
        // since in a new dialog goes on.
        if (!(answersCancel && ControlState.load() != CONTROL_IDLE)) {
            ControlState = CONTROL_IDLE;
        }
    } else if (cause == COT_ACT_TERM) {
        PostOutputText(word + "操作完成（激活结束）", COLOR_BLUE);
        ControlState = CONTROL_IDLE;
    }
    if (ti == C_SC_NA_1) {
        PostParseText(Format("遥控确认：信息体地址=%d COT=%d 值=%d%s", address, cause, value,
                             select ? "(选择)" : "(执行)"),
                      COLOR_BLACK);
    } else if (ti != C_RC_NA_1) {  // a step command has its own line (DecodeAsdu)
        PostParseText(Format("%s确认：信息体地址=%d COT=%d%s", word.c_str(), address, cause,
                             select ? "(选择)" : "(执行)"),
                      COLOR_BLACK);
    }
}

void CIec101ThreadBase::PostConfirmedCommand(int ti, const uint8_t* body, int length) {
    if (body == nullptr || length < 2) return;
    // A data unit identifier of one-octet fields in front of the objects.
    uint8_t unit[kMaxCommandAsdu + 8] = {static_cast<uint8_t>(ti), 0x01, COT_ACT_CON, 0};
    // The copy is cut to the room behind the 4 header bytes; a longer body would otherwise overrun
    // the stack buffer.
    const size_t take = std::min<size_t>(static_cast<size_t>(length), sizeof unit - 4);
    std::memcpy(unit + 4, body, take);
    PointUpdate point;
    // When no point can be derived from the command, false comes back and nothing is posted.
    if (ConfirmedPoint(AsduLayout{1, 1, kIec101AddressBytes}, unit, 4 + take, YkBase.load(),
                       YtBase.load(), YcBase.load(), point)) {
        PostPointUpdates(&point, 1);
    }
}

void CIec101ThreadBase::DecodeSetpointConfirmation(int cause, bool negative, const uint8_t* body,
                                                   int length) {
    // Two address octets, four of the float and the qualifier. For example 01 62 00 00 20 41 00 is
    // address 25089 and value 10.0.
    if (length < 7) return;
    const int address = ReadU16(body);
    const double value = static_cast<double>(ReadFloat(body + 2));
    // This path leaves ControlState alone: a direct setpoint has no select, and an unrelated
    // control sequence may be under way at the same time.
    if (IsRefusalCause(static_cast<uint8_t>(cause), negative)) {
        PostOutputText(SetpointRefusalText(address, YtBase.load(), value, cause, negative),
                       COLOR_RED);
    } else if (cause == COT_ACT_CON) {
        PostOutputText("收到遥调确认", COLOR_GREEN);
        // The station accepted the value, so it is shown as the point's value. A refusal or any
        // other cause posts nothing.
        PostConfirmedCommand(C_SE_NC_1, body, length);
    }
    PostParseText(Format("遥调确认：信息体地址=%d COT=%d 值=%.3f", address, cause, value),
                  COLOR_BLACK);
}

bool CIec101ThreadBase::InSequence(int ti, int cause, const uint8_t* body, int length) const {
    const uint8_t type = static_cast<uint8_t>(ti);
    if (IsControlType(type)) return true;
    if (!IsSelectable(type)) return false;
    const int at = 2 + static_cast<int>(QualifierOffset(type));
    // A body that is missing or too short counts as not selected instead of being read past its
    // end.
    const bool select = body != nullptr && length > at && (body[at] & 0x80) != 0;
    // The confirmation of an execute has the select bit clear and looks just like that of a direct
    // command. Only an execute on its way for the same type tells them apart, so this must be
    // asked before the answer changes the control state.
    return select || cause == COT_DEACT_CON ||
           (ControlState.load() == CONTROL_EXECUTE_SENT && m_control.ti == type);
}

void CIec101ThreadBase::DecodeOtherCommandAnswer(int ti, int cause, bool negative,
                                                 const uint8_t* body, int length) {
    const uint8_t type = static_cast<uint8_t>(ti);
    // The answer read as the command it answers: address, value, qualifier.
    CommandSpec spec{type, 0, 0, 0};
    if (body != nullptr && length >= 2) {
        // A data unit identifier of one-octet fields in front of the objects.
        uint8_t unit[kMaxCommandAsdu + 8] = {type, 0x01, static_cast<uint8_t>(cause), 0};
        const AsduLayout layout{1, 1, kIec101AddressBytes};
        const size_t take = std::min<size_t>(static_cast<size_t>(length), sizeof unit - 4);
        std::memcpy(unit + 4, body, take);
        CommandEvent e;
        if (DecodeCommandAsdu(layout, unit, 4 + take, CommandDirection::Received, e)) {
            spec.address = static_cast<int32_t>(e.objectAddress);
            spec.value = e.value;
            spec.qualifier = e.qualifier;
        }
    }
    const std::string word = CommandWord(type);
    const bool setpoint = IsSetpointType(type);
    if (IsRefusalCause(static_cast<uint8_t>(cause), negative)) {
        // The step word is empty because a direct command has neither select nor execute to name.
        PostOutputText(CommandRefusalText(
                           spec, "", CommandBase(type, YkBase.load(), YtBase.load(), YcBase.load()),
                           cause, negative),
                       COLOR_RED);
    } else if (cause == COT_ACT_CON) {
        PostOutputText("收到" + word + "确认", COLOR_GREEN);
        // Only setpoints feed their value back as a point here; other direct commands are
        // confirmed in words alone.
        if (setpoint) PostConfirmedCommand(type, body, length);
    } else if (cause == COT_ACT_TERM) {
        PostOutputText(word + "激活终止", COLOR_BLUE);
    }
    PostParseText(Format("收到%s：信息体地址=%d COT=%d", word.c_str(), spec.address, cause),
                  COLOR_BLACK);
}

}  // namespace orvo
