/*
 * Decodes the information objects of one ASDU into point updates with matching details, and words
 * both for decoded lines. A constant table drives it: the caller looks up a row by type
 * identification and passes it to the decoder, which takes element size, time tag and point table
 * from that row. The decoder walks the body once, appending to two vectors that grow in step, so
 * equal indexes belong together when the text is made. Apart from the lookup index, built on first
 * use, nothing is kept between calls.
 */
#include "iec60870/information_objects.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>

#include "iec60870/point_format.h"
#include "iec60870/records.h"
#include "iec60870/time_tags.h"
#include "platform/local_time.h"

namespace orvo {
namespace {

using F = ElementForm;
using T = TimeTag;

// Each elementSize must equal the form's own bytes plus 0, 3 or 7 for the tag, because the decoder
// steps by it and finds the tag from the element's end. Type 36, for example, has 4 value bytes, 1
// quality byte and 7 tag bytes, 12 in all.
constexpr InfoObjectType kTypes[] = {
    {1, F::Single, T::None, 1, POINT_STATUS, "单点遥信"},
    {2, F::Single, T::Cp24, 4, POINT_STATUS, "单点遥信(CP24时标)"},
    {3, F::Double, T::None, 1, POINT_STATUS, "双点遥信"},
    {4, F::Double, T::Cp24, 4, POINT_STATUS, "双点遥信(CP24时标)"},
    {5, F::Step, T::None, 2, POINT_MEASURED, "步位置"},
    {6, F::Step, T::Cp24, 5, POINT_MEASURED, "步位置(CP24时标)"},
    {7, F::Bitstring, T::None, 5, POINT_STATUS, "32位比特串"},
    {8, F::Bitstring, T::Cp24, 8, POINT_STATUS, "32位比特串(CP24时标)"},
    {9, F::Normalised, T::None, 3, POINT_MEASURED, "归一化遥测"},
    {10, F::Normalised, T::Cp24, 6, POINT_MEASURED, "归一化遥测(CP24时标)"},
    {11, F::Scaled, T::None, 3, POINT_MEASURED, "标度化遥测"},
    {12, F::Scaled, T::Cp24, 6, POINT_MEASURED, "标度化遥测(CP24时标)"},
    {13, F::ShortFloat, T::None, 5, POINT_MEASURED, "短浮点遥测"},
    {14, F::ShortFloat, T::Cp24, 8, POINT_MEASURED, "短浮点遥测(CP24时标)"},
    {15, F::Totals, T::None, 5, POINT_TOTALS, "累积量"},
    {16, F::Totals, T::Cp24, 8, POINT_TOTALS, "累积量(CP24时标)"},
    {17, F::ProtectionEvent, T::Cp24, 6, POINT_STATUS, "继电保护事件(CP24时标)"},
    {18, F::ProtectionStart, T::Cp24, 7, POINT_STATUS, "继电保护成组启动事件(CP24时标)"},
    {19, F::ProtectionOutput, T::Cp24, 7, POINT_STATUS, "继电保护成组输出电路(CP24时标)"},
    {20, F::PackedSingle, T::None, 5, POINT_STATUS, "带变位检出的成组单点遥信"},
    {21, F::NormalisedBare, T::None, 2, POINT_MEASURED, "归一化遥测(不带品质)"},
    {30, F::Single, T::Cp56, 8, POINT_STATUS, "单点遥信(CP56时标)"},
    {31, F::Double, T::Cp56, 8, POINT_STATUS, "双点遥信(CP56时标)"},
    {32, F::Step, T::Cp56, 9, POINT_MEASURED, "步位置(CP56时标)"},
    {33, F::Bitstring, T::Cp56, 12, POINT_STATUS, "32位比特串(CP56时标)"},
    {34, F::Normalised, T::Cp56, 10, POINT_MEASURED, "归一化遥测(CP56时标)"},
    {35, F::Scaled, T::Cp56, 10, POINT_MEASURED, "标度化遥测(CP56时标)"},
    {36, F::ShortFloat, T::Cp56, 12, POINT_MEASURED, "短浮点遥测(CP56时标)"},
    {37, F::Totals, T::Cp56, 12, POINT_TOTALS, "累积量(CP56时标)"},
    {38, F::ProtectionEvent, T::Cp56, 10, POINT_STATUS, "继电保护事件(CP56时标)"},
    {39, F::ProtectionStart, T::Cp56, 11, POINT_STATUS, "继电保护成组启动事件(CP56时标)"},
    {40, F::ProtectionOutput, T::Cp56, 11, POINT_STATUS, "继电保护成组输出电路(CP56时标)"},
};

// Maps a type number straight to its row. The braces null every slot first, so numbers without a
// row give nullptr. The static is initialised once, even if several threads arrive together, and
// its pointers stay valid because kTypes is constant.
const std::array<const InfoObjectType*, 256>& TypeIndex() {
    static const std::array<const InfoObjectType*, 256> index = [] {
        std::array<const InfoObjectType*, 256> a{};
        for (const InfoObjectType& t : kTypes) a[t.ti] = &t;
        return a;
    }();
    return index;
}

uint16_t U16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
// Each byte is widened before its shift; as a promoted int, a top byte of 0x80 or more would run
// into the sign bit.
uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
// Starts from the last octet because the lowest comes first on the wire: 01 02 03 gives 0x030201.
uint32_t ReadAddress(const uint8_t* p, int size) {
    uint32_t a = 0;
    for (int i = size - 1; i >= 0; --i) a = (a << 8) | p[i];
    return a;
}

void SetValue(PointUpdate& u, PointValueKind kind, double value) {
    u.valueKind = kind;
    u.value = value;
}

// Bits 0x20 and 0x40 mean substituted and not topical in PointQuality but carry and adjusted here,
// so they are moved to flags of their own. 0xA3 becomes 0x30280: sequence 3, carry and invalid.
uint32_t TotalsQuality(uint8_t b) {
    uint32_t q = (b & 0x1Fu) << kQualitySequenceShift;
    if (b & 0x20) q |= QUALITY_CARRY;
    if (b & 0x40) q |= QUALITY_ADJUSTED;
    if (b & 0x80) q |= QUALITY_IV;
    return q;
}

// Descriptor bits have the same positions as the PointQuality flags, so a masked octet is usable
// as quality directly. The mask must drop value bits: a single point's state is bit 0, which would
// otherwise read as overflow.
constexpr uint8_t kQdsMask = 0xF1;  // IV NT SB BL OV
constexpr uint8_t kSiqMask = 0xF0;  // IV NT SB BL
constexpr uint8_t kQdpMask = 0xF8;  // IV NT SB BL EI

}  // namespace

std::span<const InfoObjectType> InfoObjectTypes() {
    return kTypes;
}

const InfoObjectType* FindInfoObjectType(int ti) {
    // Checked before the cast, as the index has exactly 256 slots; a number in range without a row
    // still yields nullptr.
    if (ti < 0 || ti > 255) return nullptr;
    return TypeIndex()[static_cast<size_t>(ti)];
}

int32_t PointNumber(int64_t address, int64_t base) {
    // Both fit in 33 bits here, so the difference cannot overflow 64 bits.
    const int64_t n = address - base;
    // Saturates instead of wrapping: address 4294967295 with base 0 gives 2147483647. An address
    // below its base gives a negative number.
    if (n > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (n < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(n);
}

// Octets 0 and 1 hold milliseconds within the minute; octet 2 holds the minute in its low six bits
// and the invalid flag in its top bit. Hour and date come from `now`.
PointTime ReadCp24Time2a(const uint8_t* t, const platform::LocalTimeValue& now) {
    PointTime time;
    time.millisecond = U16(t);
    time.minute = t[2] & 0x3F;
    time.flags = TIME_PRESENT | TIME_CP24;
    const bool possible = time.millisecond <= 59999 && time.minute <= 59;
    if ((t[2] & 0x80) || !possible) time.flags |= TIME_INVALID;
    // The tag names a moment within the hour; the nearest such moment to the
    // local clock is meant, allowing the device's clock a minute ahead.
    int64_t shift = 0;
    // An impossible tag cannot be compared with the clock, so it stays in the current hour.
    if (possible) {
        const int64_t tagMs = int64_t{time.minute} * 60000 + time.millisecond;
        const int64_t nowMs = int64_t{now.minute} * 60000 + now.second * 1000 + now.millisecond;
        // With the clock at 10:02 and a tag of 58:00 the difference is 56 minutes, so the tag
        // belongs to 09:58.
        if (tagMs - nowMs > 60000) shift = -1;
        // With the clock at 10:59:30 and a tag of 00:10 the difference is -3560000 ms, below
        // -3540000, so the tag means 11:00:10.
        if (tagMs - nowMs < -(3600000 - 60000)) shift = 1;
    }
    // Counting in whole hours lets a shift across midnight carry into the day, month and year.
    const int64_t hours =
        platform::DaysFromCivil(now.year, now.month, now.day) * 24 + now.hour + shift;
    // Rounds down for negative counts too: hour -1 belongs to day -1, which leaves 23 as its hour.
    const int64_t days = hours >= 0 ? hours / 24 : (hours - 23) / 24;
    int64_t y, m, d;
    platform::CivilFromDays(days, y, m, d);
    time.year = static_cast<uint16_t>(y);
    time.month = static_cast<uint8_t>(m);
    time.day = static_cast<uint8_t>(d);
    time.hour = static_cast<uint8_t>(hours - days * 24);
    // Day 0 comes out as 4, Thursday. Adding 7 between the two remainders keeps days before it
    // within 1..7.
    time.dayOfWeek = static_cast<uint8_t>(((days + 3) % 7 + 7) % 7 + 1);
    return time;
}

DecodeOutcome DecodeInformationObjects(const InfoObjectType& type, const ObjectLayout& layout,
                                       bool sq, int count, uint8_t cause, const uint8_t* body,
                                       int length, const PointBases& bases,
                                       std::vector<PointUpdate>& points,
                                       std::vector<ObjectDetail>& details) {
    DecodeOutcome outcome;
    if (count <= 0) return outcome;
    // Without a usable body the length counts as 0, so the first size check reports truncation
    // before anything is read.
    if (body == nullptr || length < 0) length = 0;
    // Listed objects each carry their own address; otherwise one address precedes the elements and
    // later ones count up from it.
    const bool listed = !sq || (layout.timeTaggedAlwaysListed && type.time != TimeTag::None);
    const int a = layout.ioaSize;
    const int e = type.elementSize;
    const int64_t base = type.kind == POINT_STATUS     ? bases.status
                         : type.kind == POINT_MEASURED ? bases.measured
                                                       : bases.totals;
    int offset = 0;
    uint32_t first = 0;
    if (!listed) {
        // The first element must fit along with the shared address, so scaled values with 3-octet
        // addresses need 3 + 3 = 6 bytes here.
        if (length < a + e) {
            outcome.truncated = true;
            outcome.bytesLeft = length;
            outcome.bytesNeeded = a + e;
            return outcome;
        }
        first = ReadAddress(body, a);
        offset = a;
    }
    platform::LocalTimeValue now;
    // One reading serves the whole ASDU, so all its tags are completed from the same moment.
    if (type.time == TimeTag::Cp24) now = platform::LocalTime();

    for (int i = 0; i < count; ++i) {
        const int need = listed ? a + e : e;
        // Checked before anything is appended, so an object that is cut short leaves no entry,
        // while those before it stay in both vectors.
        if (length - offset < need) {
            outcome.truncated = true;
            outcome.bytesLeft = length - offset;
            outcome.bytesNeeded = need;
            break;
        }
        const uint8_t* o = body + offset;
        offset += need;
        ObjectDetail detail;
        detail.address = listed ? ReadAddress(o, a) : first + static_cast<uint32_t>(i);
        const uint8_t* el = listed ? o + a : o;

        // This reference is valid only until `points` changes size, which matters for the packed
        // form below.
        PointUpdate& u = points.emplace_back();
        u.kind = type.kind;
        u.point = PointNumber(detail.address, base);
        u.typeId = type.ti;
        u.cause = static_cast<uint8_t>(cause & 0x3F);
        // Time tags end the element, so counting back from its end finds them whatever the form.
        if (type.time == TimeTag::Cp56) DecodeCp56Time2a(el + e - 7, u.time);
        if (type.time == TimeTag::Cp24) u.time = ReadCp24Time2a(el + e - 3, now);

        switch (type.form) {
            case F::Single:
                SetValue(u, PointValueKind::Single, el[0] & 0x01);
                u.quality = el[0] & kSiqMask;
                break;
            case F::Double:
                SetValue(u, PointValueKind::Double, el[0] & 0x03);
                u.quality = el[0] & kSiqMask;
                break;
            case F::Step: {
                const int raw = el[0] & 0x7F;  // seven bits, two's complement
                // 0x7F is 127 and becomes -1; 0x40 is 64 and becomes -64; 0x3F stays 63.
                SetValue(u, PointValueKind::Step, raw >= 64 ? raw - 128 : raw);
                u.quality =
                    (el[1] & kQdsMask) | ((el[0] & 0x80) ? uint32_t{QUALITY_TRANSIENT} : 0u);
                break;
            }
            case F::Bitstring:
                SetValue(u, PointValueKind::Bitstring, U32(el));
                u.quality = el[4] & kQdsMask;
                break;
            case F::Normalised:
            case F::Scaled:
                // The 16-bit cast restores the sign: bytes FE FF read as 0xFFFE and become -2.
                SetValue(
                    u, type.form == F::Scaled ? PointValueKind::Scaled : PointValueKind::Normalised,
                    static_cast<int16_t>(U16(el)));
                u.quality = el[2] & kQdsMask;
                break;
            case F::NormalisedBare:
                // No quality octet exists in this form, so quality keeps its default 0, which
                // reads as good.
                SetValue(u, PointValueKind::Normalised, static_cast<int16_t>(U16(el)));
                break;
            case F::ShortFloat: {
                const uint32_t bits = U32(el);
                float f;
                // Copying the bits reinterprets them without breaking aliasing rules: 00 00 48 41
                // is 0x41480000, or 12.5.
                std::memcpy(&f, &bits, sizeof f);
                SetValue(u, PointValueKind::Float, f);
                u.quality = el[4] & kQdsMask;
                break;
            }
            case F::Totals:
                SetValue(u, PointValueKind::Counter, static_cast<int32_t>(U32(el)));
                u.quality = TotalsQuality(el[4]);
                break;
            case F::ProtectionEvent:
                SetValue(u, PointValueKind::Double, el[0] & 0x03);
                u.quality = el[0] & kQdpMask;
                detail.elapsedMs = U16(el + 1);
                break;
            case F::ProtectionStart:
            case F::ProtectionOutput:
                // The masks keep six start events or four output circuits, matching the lengths of
                // the name lists in ObjectDetailText.
                detail.events = el[0] & (type.form == F::ProtectionStart ? 0x3F : 0x0F);
                SetValue(u, PointValueKind::Events, detail.events);
                u.quality = el[1] & kQdpMask;
                detail.elapsedMs = U16(el + 2);
                break;
            case F::PackedSingle: {
                // Sixteen status points per object, numbered on from the
                // object's position: (address - base) * 16 + bit.
                const uint16_t status = U16(el);
                const uint16_t changes = U16(el + 2);
                u.quality = el[4] & kQdsMask;
                // Address 3 with base 1 gives 32, so its bits become points 32 to 47.
                const int64_t first16 = (int64_t{detail.address} - base) * 16;
                // Copied before pop_back because `u` refers to the element being removed, and the
                // sixteen entries below take its place.
                const PointUpdate common = u;
                points.pop_back();
                for (int bit = 0; bit < 16; ++bit) {
                    PointUpdate& p = points.emplace_back(common);
                    // The base is already subtracted, so 0 is passed and only the saturation is
                    // used.
                    p.point = PointNumber(first16 + bit, 0);
                    SetValue(p, PointValueKind::Single, (status >> bit) & 1);
                    detail.bit = static_cast<int8_t>(bit);
                    detail.changed = ((changes >> bit) & 1) != 0;
                    details.push_back(detail);
                }
                ++outcome.objects;
                // Skips the shared push_back below; a seventeenth detail would put the two vectors
                // out of step.
                continue;
            }
        }
        details.push_back(detail);
        ++outcome.objects;
    }
    return outcome;
}

// Every piece starts with a space, so the result can follow the value directly. `point` and
// `detail` must come from the same index of the decoder's vectors.
std::string ObjectDetailText(const InfoObjectType& type, const PointUpdate& point,
                             const ObjectDetail& detail) {
    std::string text;
    const std::string quality = QualityText(point.quality);
    if (!quality.empty()) text += " 品质=" + quality;
    // Bit i selects list[i], so events 0x05 give "GS SL2" for start events; `n` must not exceed
    // the list's length.
    auto names = [&](const char* const* list, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) {
            if ((detail.events >> i) & 1) s += (s.empty() ? "" : " ") + std::string(list[i]);
        }
        return s.empty() ? std::string("无") : s;
    };
    switch (type.form) {
        case F::Totals:
            text += " 顺序号=" + std::to_string(QualitySequence(point.quality));
            break;
        case F::PackedSingle:
            if (detail.changed) text += " 变位";
            break;
        case F::ProtectionEvent:
            text += " 经过时间=" + std::to_string(detail.elapsedMs) + "ms";
            break;
        case F::ProtectionStart: {
            static const char* const kStart[] = {"GS", "SL1", "SL2", "SL3", "SIE", "SRD"};
            text += " 启动事件=" + names(kStart, 6);
            text += " 持续时间=" + std::to_string(detail.elapsedMs) + "ms";
            break;
        }
        case F::ProtectionOutput: {
            static const char* const kOutput[] = {"GC", "CL1", "CL2", "CL3"};
            text += " 输出电路=" + names(kOutput, 4);
            text += " 动作时间=" + std::to_string(detail.elapsedMs) + "ms";
            break;
        }
        default:
            break;
    }
    if (point.time.flags & TIME_PRESENT) text += " 时间=" + PointTimeText(point.time);
    return text;
}

// Meaningful only for an outcome with `truncated` set, since the byte counts are otherwise 0.
std::string TruncatedObjectText(const InfoObjectType& type, const DecodeOutcome& outcome) {
    char text[256];
    std::snprintf(text, sizeof text, "ASDU%d(%s)信息对象长度不足：剩余%d字节，需要%d字节，停止解析",
                  type.ti, type.name, outcome.bytesLeft, outcome.bytesNeeded);
    return text;
}

}  // namespace orvo
