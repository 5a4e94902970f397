// Monitor ASDUs as the application layer takes them: point values for the
// data pane, a readable account for the message view (each master keeps the
// wording its operators know), and the data a read awaits.

#include <charconv>
#include <cstring>
#include <string>

#include "iec60870/asdu_types.h"
#include "iec60870/information_objects.h"
#include "iec60870/point_format.h"
#include "master/application_layer.h"
#include "platform/text_format.h"
#include "runtime/records.h"
#include "runtime/wnd_info.h"

namespace orvo {

using namespace iec60870;
using platform::Format;

namespace {

// Account headers of the 104 types whose account keeps its original wording.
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
            // Null marks a type without such wording: Objects104 then heads the account with the
            // type's name, adds each object's detail text and reports a truncated ASDU.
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

// The 101 point types decoded from the start: a body too short for all of
// their objects gives nothing at all, and their lines keep their wording.
bool IsClassic101(int ti) {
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

// Low octet first: 34 12 in hex reads as 0x1234.
int ReadU16(const uint8_t* p) {
    return p[0] | (p[1] << 8);
}

float ReadFloat(const uint8_t* p) {
    // Shifted together low octet first, so the result does not depend on the host's byte order;
    // memcpy then reinterprets the bits without breaking aliasing rules. 00 00 80 3F gives
    // 0x3F800000, which is 1.0.
    const uint32_t v = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                       (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    float f;
    std::memcpy(&f, &v, sizeof f);
    return f;
}

}  // namespace

void CApplicationLayer::InterpretMonitor(const Header& h) {
    // The scratch vectors are reused, so they are emptied first: details left from the last ASDU
    // would otherwise be taken below for this one's and handed to a waiting read.
    m_decoded.Clear();
    // The low seven bits of the VSQ are the number of objects, the top bit says they form a
    // sequence: 0x85 is five objects in sequence.
    const int count = h.vsq & 0x7F;
    if (m_profile.accounts == Profile::Accounts::Iec104) {
        if (h.ti == M_EI_NA_1) {
            PostParse("从站初始化结束报文", COLOR_BLACK);
        } else if (const InfoObjectType* type = FindInfoObjectType(h.ti)) {
            Objects104(*type, h, CRunSink::ParseTextWanted());
        } else {
            PostParse(Format("未处理的ASDU类型: %d", h.ti), COLOR_BLACK);
        }
    } else {
        if (count < 1) return;
        if (h.ti == M_IT_NA_1 || h.ti == M_IT_FLOAT_206 || h.ti == M_IT_FLOAT_207) {
            Totals101(h);
        } else if (h.ti == M_EI_NA_1) {
            PostParse("收到初始化结束报文 M_EI_NA_1", COLOR_BLACK);
        } else if (const InfoObjectType* type = FindInfoObjectType(h.ti)) {
            Objects101(*type, h);
        } else {
            PostParse(Format("未处理的 ASDU 类型：TI=%d，数量=%d", h.ti, count), COLOR_BLACK);
        }
    }
    // The objects decoded, when the ASDU had any: a read may await them.
    if (!m_decoded.details.empty() && m_sent.PendingRead() != nullptr) TakeReadData(h);
}

// Decodes into the shared scratch vectors, posts the points, then writes the text. The SOE
// headline goes out before decoding, whatever `parse` says.
void CApplicationLayer::Objects104(const InfoObjectType& type, const Header& h, bool parse) {
    const uint8_t ti = type.ti;
    const bool sq = (h.vsq & 0x80) != 0;
    const int count = h.vsq & 0x7F;
    const bool soe = ti == M_SP_TB_1 || ti == M_DP_TB_1;
    if (soe) PostParse(ti == M_SP_TB_1 ? "收到单点遥信SOE" : "收到双点遥信SOE", COLOR_BLACK);

    // Read once, so that every object of the ASDU is numbered from the same bases even if they are
    // changed meanwhile.
    const PointBases bases{m_master.YxBase.load(), m_master.YcBase.load(), m_master.YmBase.load()};
    const DecodeOutcome outcome =
        DecodeInformationObjects(type, m_profile.objects, sq, count, h.cot, h.objects, h.bytes,
                                 bases, m_decoded.points, m_decoded.details);
    const std::vector<PointUpdate>& points = m_decoded.points;
    // Before the check of `parse`: the data pane needs its values even when nobody wants the text.
    if (!points.empty()) PostPoints(points.data(), points.size());
    if (!parse) return;

    if (soe) {
        for (const PointUpdate& p : points) {
            const PointTime& t = p.time;
            // The millisecond field counts from the start of the minute, so it is split for
            // display: 12345 shows as 12.345 seconds. The year loses 2000 because the format
            // already holds the 20.
            PostParse(Format("SOE: 点号=%d, 值=%s, 时间=20%02d-%02d-%02d %02d:%02d:%02d.%03d",
                             p.point, FormatPointValue(p).c_str(), t.year - 2000, t.month, t.day,
                             t.hour, t.minute, t.millisecond / 1000, t.millisecond % 1000),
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
        // Enough for the longest value, -2147483648, at 11 characters, so to_chars cannot run out
        // of room. It writes no terminator; the returned pointer marks the end to append up to.
        char number[16];
        auto appendNumber = [&](int32_t n) {
            account.append(number, std::to_chars(number, number + sizeof number, n).ptr);
        };
        for (size_t i = 0; i < points.size(); ++i) {
            const PointUpdate& p = points[i];
            // Only separately addressed counters share a line, as in `[5]=120 [6]=7`; in a
            // sequence each gets its own labelled line.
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
            // Points and details run in parallel: index i in both is the same object, so whatever
            // fills one vector must fill the other.
            if (!classic) account += ObjectDetailText(type, p, m_decoded.details[i]);
            account += " \r\n";
        }
        PostParse(account, COLOR_BLACK);
    }
    // The types decoded from the start keep stopping quietly at a short object.
    if (outcome.truncated && !classic) PostParse(TruncatedObjectText(type, outcome), COLOR_RED);
}

void CApplicationLayer::Objects101(const InfoObjectType& type, const Header& h) {
    const int ti = type.ti;
    const bool sq = (h.vsq & 0x80) != 0;
    const int n = h.vsq & 0x7F;
    const uint8_t* body = h.objects;
    const int length = h.bytes;
    const bool classic = IsClassic101(ti);
    if (classic) {
        const int e = type.elementSize;
        // In a sequence one two-octet address precedes all the elements, otherwise each element
        // has its own. With e = 3 and n = 4 that is 14 octets against 20.
        const int64_t minimum =
            sq ? static_cast<int64_t>(e) * n + 2 : static_cast<int64_t>(e + 2) * n;
        // Before any decoding, so a short ASDU posts neither points nor text.
        if (length < minimum) return;
    }
    const PointBases bases{m_master.YxBase.load(), m_master.YcBase.load(), m_master.YmBase.load()};
    const DecodeOutcome outcome =
        DecodeInformationObjects(type, m_profile.objects, sq, n, static_cast<uint8_t>(h.cause),
                                 body, length, bases, m_decoded.points, m_decoded.details);
    const std::vector<PointUpdate>& points = m_decoded.points;
    if (!points.empty()) PostPoints(points.data(), points.size());
    if (!CRunSink::ParseTextWanted()) return;

    if (classic) {
        for (const PointUpdate& p : points) {
            const PointTime& t = p.time;
            // Of the classic types only the two SOE ones print a line per object; the others are
            // told by the summary below. The short tag line shows minute, second and millisecond
            // alone.
            if (ti == M_SP_TA_1) {
                PostParse(Format("SOE(短时标)：点号=%d 值=%s 时间=%02d:%02d.%03d", p.point,
                                 FormatPointValue(p).c_str(), t.minute, t.millisecond / 1000,
                                 t.millisecond % 1000),
                          COLOR_BLACK);
            } else if (ti == M_SP_TB_1) {
                PostParse(
                    Format("SOE(CP56)：点号=%d 值=%s 时间=20%02d-%02d-%02d %02d:%02d:%02d.%03d",
                           p.point, FormatPointValue(p).c_str(), t.year - 2000, t.month, t.day,
                           t.hour, t.minute, t.millisecond / 1000, t.millisecond % 1000),
                    COLOR_BLACK);
            }
        }
    } else {
        for (size_t i = 0; i < points.size(); ++i) {
            const PointUpdate& p = points[i];
            PostParse(std::string(type.name) + "：点号=" + std::to_string(p.point) + " 值=" +
                          PointValueText(p) + ObjectDetailText(type, p, m_decoded.details[i]),
                      COLOR_BLACK);
        }
    }
    // Types without a time tag end with a line for the whole ASDU.
    if (type.time == TimeTag::None && !points.empty()) {
        // The start is the first decoded point's number, base included; the count is the one the
        // VSQ announced. In a short ASDU of a non-classic type fewer may have been decoded, which
        // the red line below then tells.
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
        PostParse(summary, COLOR_BLACK);
    }
    if (outcome.truncated && !classic) PostParse(TruncatedObjectText(type, outcome), COLOR_RED);
}

// All or nothing: the length is proved for every object announced before the first is read, so the
// loop needs no bounds checks of its own. InterpretMonitor has already turned away a count of
// zero.
void CApplicationLayer::Totals101(const Header& h) {
    const int ti = h.ti;
    const bool sq = (h.vsq & 0x80) != 0;
    const int n = h.vsq & 0x7F;
    const uint8_t* body = h.objects;
    const int length = h.bytes;
    const int d = ti == M_IT_FLOAT_207 ? 12 : 5;
    if (length < d + 2) {
        PostParse("电能报文长度不足，已丢弃", COLOR_RED);
        return;
    }
    // Three objects of d = 5 need 21 octets here, each with its address; in a sequence, below, 17
    // are enough.
    if (!sq && length < static_cast<int64_t>(n) * (d + 2)) {
        PostParse("电能报文(SQ=0)长度不足，已丢弃", COLOR_RED);
        return;
    }
    if (sq && length < 2 + static_cast<int64_t>(n) * d) {
        PostParse("电能报文(SQ=1)长度不足，已丢弃", COLOR_RED);
        return;
    }
    std::vector<PointUpdate>& points = m_decoded.points;
    const int32_t base = m_master.YmBase.load();
    if (ti == M_IT_NA_1) {
        const PointBases bases{0, 0, base};
        DecodeInformationObjects(*FindInfoObjectType(M_IT_NA_1), m_profile.objects, sq, n,
                                 static_cast<uint8_t>(h.cause), body, length, bases, points,
                                 m_decoded.details);
    } else {
        // Float totals: the value is the first four bytes; the rest is not read.
        for (int k = 0; k < n; ++k) {
            // Points at the value. For k = 2 and d = 5 that is offset 12 in a sequence, and 16
            // when every object is preceded by its address.
            const uint8_t* o = sq ? body + 2 + k * d : body + k * (d + 2) + 2;
            // A sequence carries only its first address and the rest count up from it; otherwise
            // the address is the two octets just before the value.
            const int address = sq ? ReadU16(body) + k : ReadU16(o - 2);
            points.push_back(CWndInfo::MakePointUpdate(POINT_TOTALS, PointNumber(address, base),
                                                       ReadFloat(o), PointValueKind::Float));
            // Added by hand, one per point, since this loop bypasses the decoder: InterpretMonitor
            // hands data to a waiting read only when `details` is not empty.
            ObjectDetail detail;
            detail.address = static_cast<uint32_t>(address);
            m_decoded.details.push_back(detail);
            points.back().typeId = static_cast<uint8_t>(ti);
            points.back().cause = static_cast<uint8_t>(h.cause & COT_CAUSE_MASK);
        }
    }
    PostPoints(points.data(), points.size());
    if (!sq) {
        PostParse(Format("电能报文(ASDU%d,SQ0)：数量=%d", ti, n), COLOR_BLACK);
    } else {
        // Converted as the points were, so the line shows a point number and not the raw object
        // address.
        PostParse(Format("电能报文(ASDU%d,SQ1)：起始点号=%d 数量=%d", ti,
                         PointNumber(ReadU16(body), base), n),
                  COLOR_BLACK);
    }
}

}  // namespace orvo
