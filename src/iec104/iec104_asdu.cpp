// Interpretation of the ASDUs the outstation sends: point values for the data
// pane, a readable account for the message view, and the confirmations of the
// master's own commands.

#include <cstring>
#include <string>

#include "iec104/iec104_frame.h"
#include "iec104/iec104_thread.h"
#include "runtime/command_checks.h"
#include "runtime/config_mgr.h"
#include "runtime/records.h"

namespace orvo {

using namespace iec104;

namespace {

constexpr int kIoaSize = 3;

float GetFloat(const uint8_t* in) {
    uint32_t bits = in[0] | (in[1] << 8) | (in[2] << 16) | (static_cast<uint32_t>(in[3]) << 24);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

int32_t GetI32(const uint8_t* in) {
    uint32_t v = in[0] | (in[1] << 8) | (in[2] << 16) | (static_cast<uint32_t>(in[3]) << 24);
    return static_cast<int32_t>(v);
}

int16_t GetI16(const uint8_t* in) {
    return static_cast<int16_t>(in[0] | (in[1] << 8));
}

}  // namespace

int CIec104Thread::InterpretAsdu(const uint8_t* asdu, int length) {
    if (length < kAsduHeaderSize) return 0;
    const uint8_t ti = asdu[0];
    const uint8_t vsq = asdu[1];
    const uint8_t cot = asdu[2];
    const bool parse = ParseTextWanted();
    if (parse) {
        PostParseText(Format("ASDU: TI=%d, VSQ=0x%02X(SQ=%d,Num=%d), COT=%d, Addr=%d", ti, vsq,
                             vsq >> 7, vsq & 0x7F, cot, static_cast<int>(GetU16(&asdu[4]))),
                      COLOR_BLACK);
    }
    switch (ti) {
        case 1:
        case 3:
        case 9:
        case 11:
        case 13:
        case 15:
            InterpretMonitor(asdu, length, parse);
            break;
        case 30:
        case 31:
            InterpretSoe(asdu, length, parse);
            break;
        case 45:
        case 50:
        case 103:
            InterpretCommandReply(asdu, length);
            break;
        case 70:
            PostParseText("从站初始化结束报文", COLOR_BLACK);
            if (m_bFirstGiDone) {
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
        case 100:
            if (cot == COT_ACT_CON) {
                PostParseText("总召激活确认", COLOR_BLACK);
            } else if (cot == COT_ACT_TERM) {
                PostParseText("总召结束", COLOR_BLACK);
                m_tGiTerminated = Now();
                m_bGiTerminated = true;
                if (m_params.pollingKwhInterval > 0) {
                    m_bKwhPending = true;
                    PostOutputText(
                        Format("总召完成, %d秒后发送电能召唤", m_params.pollingKwhInterval),
                        COLOR_BLUE);
                }
            }
            break;
        case 101:
            if (cot == COT_ACT_CON) {
                PostParseText("电能召唤激活确认", COLOR_BLACK);
            } else if (cot == COT_ACT_TERM) {
                PostParseText("电能召唤激活结束", COLOR_BLACK);
            } else {
                PostParseText("电能召唤--其他传送原因", COLOR_BLACK);
            }
            break;
        default:
            PostParseText(Format("未处理的ASDU类型: %d", ti), COLOR_BLACK);
            break;
    }
    return 1;
}

void CIec104Thread::InterpretMonitor(const uint8_t* asdu, int length, bool parse) {
    const uint8_t ti = asdu[0];
    const bool sq = (asdu[1] & 0x80) != 0;
    const int count = asdu[1] & 0x7F;
    const uint8_t* objects = asdu + kAsduHeaderSize;
    const int bytes = length - kAsduHeaderSize;

    int kind;
    int32_t base;
    int elementSize;
    const char* header;
    const char* lineFormat;
    switch (ti) {
        case 1:
            kind = POINT_STATUS, base = YxBase, elementSize = 1, header = "单点遥信: \r\n";
            lineFormat = "遥信点号[%d]=%d \r\n";
            break;
        case 3:
            kind = POINT_STATUS, base = YxBase, elementSize = 1, header = "双点遥信: \r\n";
            lineFormat = "遥信点号[%d]=%d \r\n";
            break;
        case 9:
        case 11:
            kind = POINT_MEASURED, base = YcBase, elementSize = 3, header = " 遥测: \r\n";
            lineFormat = "遥测点号[%d]=%d \r\n";
            break;
        case 13:
            kind = POINT_MEASURED, base = YcBase, elementSize = 5, header = "浮点遥测: \r\n";
            lineFormat = "遥测点号[%d]=%.3f \r\n";
            break;
        default:  // 15
            kind = POINT_TOTALS, base = YmBase, elementSize = 5, header = "累积量: \r\n";
            lineFormat = sq ? "遥脉点号[%d]=%d \r\n" : "[%d]=%d ";
            break;
    }

    std::string account;
    int decoded = 0;
    uint32_t firstIoa = 0;
    int offset = 0;
    if (sq) {
        if (bytes < kIoaSize) return;
        firstIoa = GetU24(objects);
        offset = kIoaSize;
    }
    char value[64];
    for (int i = 0; i < count; ++i) {
        uint32_t ioa;
        if (sq) {
            ioa = firstIoa + static_cast<uint32_t>(i);
        } else {
            if (offset + kIoaSize + elementSize > bytes) break;
            ioa = GetU24(objects + offset);
            offset += kIoaSize;
        }
        if (offset + elementSize > bytes) break;
        const uint8_t* e = objects + offset;
        offset += elementSize;
        const int32_t point = static_cast<int32_t>(ioa) - base;
        std::string line;
        switch (ti) {
            case 1:
            case 3: {
                int v = ti == 1 ? (e[0] & 0x01) : (e[0] & 0x03);
                std::snprintf(value, sizeof value, "%d", v);
                if (parse) line = Format(lineFormat, point, v);
                break;
            }
            case 9:
            case 11: {
                int v = GetI16(e);
                std::snprintf(value, sizeof value, "%d", v);
                if (parse) line = Format(lineFormat, point, v);
                break;
            }
            case 13: {
                double v = GetFloat(e);
                std::snprintf(value, sizeof value, "%.3f", v);
                if (parse) line = Format(lineFormat, point, v);
                break;
            }
            default: {
                int32_t v = GetI32(e);
                std::snprintf(value, sizeof value, "%d", v);
                if (parse) line = Format(lineFormat, point, v);
                break;
            }
        }
        PostPointUpdate(kind, point, value);
        if (parse) account += line;
        ++decoded;
    }
    if (parse && decoded > 0) PostParseText(header + account, COLOR_BLACK);
}

void CIec104Thread::InterpretSoe(const uint8_t* asdu, int length, bool parse) {
    const uint8_t ti = asdu[0];
    const int count = asdu[1] & 0x7F;
    const uint8_t* objects = asdu + kAsduHeaderSize;
    const int bytes = length - kAsduHeaderSize;
    PostParseText(ti == 30 ? "收到单点遥信SOE" : "收到双点遥信SOE", COLOR_BLACK);
    constexpr int kObjectSize = kIoaSize + 1 + 7;
    for (int i = 0; i < count; ++i) {
        int offset = i * kObjectSize;
        if (offset + kObjectSize > bytes) break;
        const uint8_t* o = objects + offset;
        const int32_t point = static_cast<int32_t>(GetU24(o)) - YxBase;
        const int v = ti == 30 ? (o[3] & 0x01) : (o[3] & 0x03);
        const int ms = static_cast<int>(GetU16(o + 4));
        char value[16];
        std::snprintf(value, sizeof value, "%d", v);
        PostPointUpdate(POINT_STATUS, point, value);
        if (parse) {
            PostParseText(Format("SOE: 点号=%d, 值=%d, 时间=20%02d-%02d-%02d %02d:%02d:%02d.%03d",
                                 point, v, o[10] & 0x7F, o[9] & 0x0F, o[8] & 0x1F, o[7] & 0x1F,
                                 o[6] & 0x3F, ms / 1000, ms % 1000),
                          COLOR_BLACK);
        }
    }
}

void CIec104Thread::InterpretCommandReply(const uint8_t* asdu, int length) {
    const uint8_t ti = asdu[0];
    const uint8_t cot = asdu[2];
    const int cause = cot & 0x3F;
    const bool negative = (cot & COT_NEGATIVE) != 0;
    const uint8_t* objects = asdu + kAsduHeaderSize;
    const int bytes = length - kAsduHeaderSize;
    // The outstation refused the command: say so at once, free the control
    // sequence and tell the open dialog, instead of letting the operator wait
    // for a time-out. Unknown type, cause, common or object address are refusals too.
    const bool unknown = cause >= 44 && cause <= 47;
    const bool refused = unknown || (negative && (cause == COT_ACT_CON || cause == COT_DEACT_CON));

    if (ti == 45) {
        const int32_t address = bytes >= 3 ? static_cast<int32_t>(GetU24(objects)) : m_nYkPoint;
        if (refused) {
            const bool select =
                bytes >= 4 ? (objects[3] & 0x80) != 0 : ControlState == CONTROL_SELECT_SENT;
            const char* command = cause == COT_DEACT_CON ? "遥控撤销"
                                  : select               ? "遥控预置"
                                                         : "遥控执行";
            PostOutputText(ControlRefusalText(command, address, YkBase, cause, negative),
                           COLOR_RED);
            ControlState = CONTROL_IDLE;
            ControlDialog.Post(WM_CONTROL_RESULT, CONTROL_IDLE, RESULT_REFUSED);
            return;
        }
        if (cot == COT_ACT_CON) {
            const bool select = bytes >= 4 && (objects[3] & 0x80) != 0;
            if (select) {
                PostParseText("遥控预置确认成功!", COLOR_BLACK);
                ControlState = CONTROL_SELECT_CONFIRMED;
                ControlDialog.Post(WM_CONTROL_RESULT, CONTROL_SELECT_CONFIRMED, 0);
            } else {
                PostParseText("遥控执行确认成功!", COLOR_BLACK);
                ControlState = CONTROL_IDLE;
                ControlDialog.Post(WM_CONTROL_RESULT, CONTROL_IDLE, RESULT_EXECUTE_CONFIRMED);
                PostPointUpdate(POINT_CONTROL, m_nYkPoint - YkBase,
                                Format("%d(%s)", m_nYkValue, m_nYkValue != 0 ? "合" : "分"));
            }
        } else if (cot == COT_DEACT_CON) {
            PostOutputText("收到遥控撤销确认", COLOR_BLUE);
            ControlState = CONTROL_IDLE;
            ControlDialog.Post(WM_CONTROL_RESULT, CONTROL_IDLE, RESULT_CANCEL_CONFIRMED);
        } else if (cot == COT_ACT_TERM) {
            PostParseText("遥控操作完成", COLOR_BLACK);
            ControlState = CONTROL_IDLE;
            ControlDialog.Post(WM_CONTROL_RESULT, CONTROL_IDLE, RESULT_TERMINATED);
        }
        return;
    }
    if (ti == 50) {
        if (refused) {
            const int32_t address = bytes >= 3 ? static_cast<int32_t>(GetU24(objects)) : m_nYtPoint;
            const float value = bytes >= 7 ? GetFloat(objects + 3) : m_fYtValue;
            PostOutputText(
                SetpointRefusalText(address, YtBase, static_cast<double>(value), cause, negative),
                COLOR_RED);
            SetpointDialog.Post(WM_SETPOINT_RESULT, 0, RESULT_REFUSED);
        } else if (cot == COT_ACT_CON) {
            PostParseText("遥调确认成功!", COLOR_BLACK);
            SetpointDialog.Post(WM_SETPOINT_RESULT, 1, 0);
            PostPointUpdate(POINT_SETPOINT, m_nYtPoint - YtBase,
                            Format("%.3f", static_cast<double>(m_fYtValue)));
        }
        return;
    }
    // 103: a refused clock synchronisation is no success.
    if (refused) {
        PostOutputText(ClockSyncRefusalText(cause, negative), COLOR_RED);
    } else if (cot == COT_ACT_CON) {
        PostParseText("对时确认成功!", COLOR_BLACK);
    }
}

}  // namespace orvo
