// Interpretation of the ASDUs the outstation sends: point values for the data
// pane, a readable account for the message view, and the confirmations of the
// master's own commands.

#include <charconv>
#include <cstring>
#include <string>

#include "iec104/iec104_frame.h"
#include "iec104/iec104_thread.h"
#include "iec60870/asdu_types.h"
#include "iec60870/command_checks.h"
#include "iec60870/command_encoding.h"
#include "iec60870/command_events.h"
#include "iec60870/information_objects.h"
#include "iec60870/point_format.h"
#include "runtime/config_mgr.h"
#include "runtime/records.h"

namespace orvo {

using namespace iec104;
using namespace iec60870;

namespace {

// 104 reads time-tagged objects as addressed lists whatever their SQ bit says.
constexpr ObjectLayout kObjectLayout{3, true};

// Account headers of the types whose account keeps its original wording.
const char* ClassicHeader(int ti) {
    switch (ti) {
        case M_SP_NA_1:
            return "单点遥信: \r\n";
        case M_DP_NA_1:
            return "双点遥信: \r\n";
        case M_ME_NA_1:
        case M_ME_NB_1:
            return " 遥测: \r\n";
        case M_ME_NC_1:
            return "浮点遥测: \r\n";
        case M_IT_NA_1:
            return "累积量: \r\n";
        default:
            return nullptr;
    }
}

const char* PointLabel(int kind) {
    switch (kind) {
        case POINT_STATUS:
            return "遥信点号[";
        case POINT_MEASURED:
            return "遥测点号[";
        default:
            return "遥脉点号[";
    }
}

}  // namespace

int CIec104Thread::InterpretAsdu(const uint8_t* asdu, int length) {
    if (length < kAsduHeaderSize) return 0;
    const uint8_t ti = asdu[0];
    const uint8_t vsq = asdu[1];
    const uint8_t cot = asdu[2];
    const uint16_t commonAddress = static_cast<uint16_t>(GetU16(&asdu[4]));
    if (commonAddress != static_cast<uint16_t>(m_params.pubAddr)) WarnCommonAddress(commonAddress);
    const bool parse = ParseTextWanted();
    if (parse) {
        PostParseText(Format("ASDU: TI=%d, VSQ=0x%02X(SQ=%d,Num=%d), COT=%d, Addr=%d", ti, vsq,
                             vsq >> 7, vsq & 0x7F, cot, static_cast<int>(commonAddress)),
                      COLOR_BLACK);
    }
    // What the device answered to a command, for whoever follows the
    // commands; told once the answer has been taken in.
    CommandEvent answer;
    const bool commandAnswer = DecodeCommandAsdu(kIec104Layout, asdu, static_cast<size_t>(length),
                                                 CommandDirection::Received, answer);
    // An answer to no command sent changes nothing.
    if (commandAnswer && !TakeAnswer(answer)) return 1;
    const uint8_t cause = cot & COT_CAUSE_MASK;
    const bool negative = (cot & COT_NEGATIVE) != 0;
    switch (ti) {
        case C_SC_NA_1:
        case C_SE_NC_1:
        case C_CS_NA_1:
            InterpretCommandReply(asdu, length);
            break;
        case M_EI_NA_1:
            PostParseText("从站初始化结束报文", COLOR_BLACK);
            if (m_bReplay) {
                // A capture read back sends nothing: no interrogation to announce.
            } else if (m_bFirstGiDone) {
                PostOutputText("从站初始化结束报文：首次总招已下发，此处不重复", COLOR_BLUE);
            } else if (m_nLinkState == LINK_ACTIVE) {
                m_bEndInitWait = false;
                PostOutputText("收到从站初始化结束报文，立即下发首次总招指令", COLOR_BLUE);
                GeneralInterrogation();
                m_bFirstGiDone = true;
            } else {
                PostOutputText("从站初始化结束报文：链路尚未激活，待启动确认后按兜底延时下发总招",
                               COLOR_BLUE);
            }
            break;
        case C_IC_NA_1:
            // The master's own interrogations are refused aloud like the operator's.
            if (IsRefusalCause(cause, negative)) {
                PostOutputText(SystemCommandRefusalText("总召命令", cause, negative), COLOR_RED);
            } else if (cot == COT_ACT_CON) {
                PostParseText("总召激活确认", COLOR_BLACK);
            } else if (cot == COT_ACT_TERM) {
                PostParseText("总召结束", COLOR_BLACK);
                m_tGiTerminated = Now();
                m_bGiTerminated = true;
                if (m_params.pollingKwhInterval > 0 && !m_bReplay) {
                    m_bKwhPending = true;
                    PostOutputText(
                        Format("总召完成, %d秒后发送电能召唤", m_params.pollingKwhInterval),
                        COLOR_BLUE);
                }
            }
            break;
        case C_CI_NA_1:
            if (IsRefusalCause(cause, negative)) {
                PostOutputText(SystemCommandRefusalText("电能召唤命令", cause, negative),
                               COLOR_RED);
            } else if (cot == COT_ACT_CON) {
                PostParseText("电能召唤激活确认", COLOR_BLACK);
            } else if (cot == COT_ACT_TERM) {
                PostParseText("电能召唤激活结束", COLOR_BLACK);
            } else {
                PostParseText("电能召唤--其他传送原因", COLOR_BLACK);
            }
            break;
        default:
            if (IsCommandType(ti)) {
                InterpretOtherCommandReply(asdu, length);
            } else if (const InfoObjectType* type = FindInfoObjectType(ti)) {
                InterpretObjects(*type, asdu, length, parse);
            } else {
                PostParseText(Format("未处理的ASDU类型: %d", ti), COLOR_BLACK);
            }
            break;
    }
    if (commandAnswer) PostCommandEvent(answer);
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

void CIec104Thread::InterpretObjects(const InfoObjectType& type, const uint8_t* asdu, int length,
                                     bool parse) {
    const uint8_t ti = type.ti;
    const bool sq = (asdu[1] & 0x80) != 0;
    const int count = asdu[1] & 0x7F;
    const bool soe = ti == M_SP_TB_1 || ti == M_DP_TB_1;
    if (soe) PostParseText(ti == M_SP_TB_1 ? "收到单点遥信SOE" : "收到双点遥信SOE", COLOR_BLACK);

    m_decoded.Clear();
    const PointBases bases{YxBase, YcBase, YmBase};
    const DecodeOutcome outcome = DecodeInformationObjects(
        type, kObjectLayout, sq, count, asdu[2], asdu + kAsduHeaderSize, length - kAsduHeaderSize,
        bases, m_decoded.points, m_decoded.details);
    const std::vector<PointUpdate>& points = m_decoded.points;
    if (!points.empty()) PostPointUpdates(points.data(), points.size());
    if (m_sent.PendingRead() != nullptr) TakeReadData(ti, asdu);
    if (!parse) return;

    if (soe) {
        for (const PointUpdate& p : points) {
            const PointTime& t = p.time;
            PostParseText(
                Format("SOE: 点号=%d, 值=%s, 时间=20%02d-%02d-%02d %02d:%02d:%02d.%03d", p.point,
                       FormatPointValue(p).c_str(), t.year - 2000, t.month, t.day, t.hour, t.minute,
                       t.millisecond / 1000, t.millisecond % 1000),
                COLOR_BLACK);
        }
        return;
    }
    const char* classic = ClassicHeader(ti);
    if (!points.empty()) {
        std::string account = classic ? classic : std::string(type.name) + ": \r\n";
        // Appended piece by piece into one string: a flood decodes a million
        // points a second, and temporaries per point cost more than the text.
        account.reserve(account.size() + points.size() * 40);
        char number[16];
        auto appendNumber = [&](int32_t n) {
            account.append(number, std::to_chars(number, number + sizeof number, n).ptr);
        };
        for (size_t i = 0; i < points.size(); ++i) {
            const PointUpdate& p = points[i];
            if (ti == M_IT_NA_1 && !sq) {
                // Counters listed one after the other on one line.
                account += '[';
                appendNumber(p.point);
                account.append("]=").append(FormatPointValue(p).View()).push_back(' ');
                continue;
            }
            account += PointLabel(p.kind);
            appendNumber(p.point);
            account.append("]=").append(FormatPointValue(p).View());
            if (!classic) account += ObjectDetailText(type, p, m_decoded.details[i]);
            account += " \r\n";
        }
        PostParseText(account, COLOR_BLACK);
    }
    // The types decoded from the start keep stopping quietly at a short object.
    if (outcome.truncated && !classic) {
        PostParseText(TruncatedObjectText(type, outcome), COLOR_RED);
    }
}

}  // namespace orvo
