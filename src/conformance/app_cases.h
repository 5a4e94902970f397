/*
 * Runs one request-and-answer exchange per case against a device and turns what comes back into a
 * verdict with a text. A case builds its link, returns at once if Start() fails, sends an ASDU,
 * waits for a matching AsduView and leaves through out.Set(). Interrogation, RunCommand and
 * Refused hold the shared sequences; thin templates feed them types, causes and addresses from
 * ctx.plan, so a case table can name each with one signature. The link lives for one case only,
 * which keeps a selection and its execution on the same connection. Cases that the plan rules out
 * are decided before a link is built.
 */
#pragma once
// The cases of the application layer both protocols share, over a link `L`
// of either: L(ctx, out) opens nothing; Start() brings the link up (or sets
// the outcome inconclusive); Send(asdu) sends an ASDU; WaitAsdu(accept, ms)
// and Answer(ti, ioa, ms) wait for the device's ASDUs; answerMs, ca and
// layout are the link's; L::Layout(ctx), L::CommonAddress(ctx) and
// L::MakeAsdu(ctx, ...) serve the cases that build a request before the link.

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "conformance/conformance_cases.h"
#include "iec60870/asdu_types.h"
#include "iec60870/command_encoding.h"
#include "iec60870/time_tags.h"
#include "platform/local_time.h"

namespace orvo::conformance::app {

using namespace orvo::iec60870;
using Bytes = std::vector<uint8_t>;

// A type identification no station knows (the private range ends at 127).
constexpr uint8_t kUnknownType = 127;

// The attribute lets the compiler check arguments against the format as it does for printf; the
// numbers count parameters from 1, so the format is 1 and the values start at 2.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string Format(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    // vsnprintf never writes past the buffer and always ends it with a zero, so a longer text is
    // cut to 511 bytes. The Chinese texts take three bytes a character in UTF-8, so that is about
    // 170 characters.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// An ASDU's identifier and first object address.
struct AsduView {
    uint8_t ti = 0;
    // The low seven bits of the second octet, so 0 to 127. It is the device's claim and is not
    // checked against the length of the ASDU.
    int count = 0;
    bool sq = false;
    uint8_t cause = 0;
    bool negative = false;
    uint16_t ca = 0;
    uint32_t ioa = 0;
    size_t elementOffset = 0;  // where the first object's element starts
    // The whole ASDU, copied, so the view outlives the buffer it was read from. elementOffset
    // indexes into it but may lie at or past its end; compare it with bytes.size() before reading
    // an element.
    Bytes bytes;
};

// `asdu` read with the field lengths of `layout`; none when it is shorter
// than its identifier.
inline std::optional<AsduView> ViewOf(const Bytes& asdu, const AsduLayout& layout) {
    // Type and VSQ take one octet each, then come cause and common address. With a 2-octet cause,
    // 2-octet common address and 3-octet object address the header is 6 and the first element
    // starts at 9; with 1, 1 and 2 they are 4 and 6.
    const size_t header = 2 + static_cast<size_t>(layout.causeBytes + layout.commonAddressBytes);
    if (asdu.size() < header) return std::nullopt;
    AsduView v;
    v.ti = asdu[0];
    // The top bit of the VSQ is SQ and the rest is the number: 0x83 gives count 3 with sq set.
    v.count = asdu[1] & 0x7F;
    v.sq = (asdu[1] & 0x80) != 0;
    v.cause = asdu[2] & COT_CAUSE_MASK;
    v.negative = (asdu[2] & COT_NEGATIVE) != 0;
    const size_t caAt = 2 + static_cast<size_t>(layout.causeBytes);
    v.ca = asdu[caAt];
    // Multi-octet fields come low octet first. With a one-octet address the octet after it already
    // belongs to the object address, so it must not be read here.
    if (layout.commonAddressBytes == 2) v.ca = static_cast<uint16_t>(v.ca | (asdu[caAt + 1] << 8));
    v.elementOffset = header + static_cast<size_t>(layout.objectAddressBytes);
    // An ASDU that ends before its object address is still returned, with ioa left at 0. A caller
    // matching on address 0 therefore also accepts it.
    if (asdu.size() >= v.elementOffset) {
        for (int i = 0; i < layout.objectAddressBytes; ++i)
            v.ioa |= static_cast<uint32_t>(asdu[header + static_cast<size_t>(i)]) << (8 * i);
    }
    v.bytes = asdu;
    return v;
}

// One object's ASDU: type, VSQ 1, cause (originator 0), common address,
// object address and element, with the field lengths of `layout`.
inline Bytes BuildAsdu(const AsduLayout& layout, uint8_t ti, uint8_t cot, uint16_t ca, uint32_t ioa,
                       const Bytes& element) {
    Bytes a{ti, 0x01, cot};
    if (layout.causeBytes == 2) a.push_back(0);
    a.push_back(static_cast<uint8_t>(ca & 0xFF));
    if (layout.commonAddressBytes == 2) a.push_back(static_cast<uint8_t>(ca >> 8));
    // Low octet first, as ViewOf reads it back: 0x4001 in two octets becomes 01 40. Octets of ioa
    // above the layout's length are dropped.
    for (int i = 0; i < layout.objectAddressBytes; ++i)
        a.push_back(static_cast<uint8_t>((ioa >> (8 * i)) & 0xFF));
    a.insert(a.end(), element.begin(), element.end());
    return a;
}

// Local time, not UTC, so the device's tag has to be in the same zone for ClockSync to find a
// small difference.
inline Bytes Cp56Now() {
    Bytes tag(kCp56Size);
    EncodeCp56Time2a(platform::LocalTime(), tag.data());
    return tag;
}

// Milliseconds since 2000 of a CP56Time2a, for comparing two tags.
inline int64_t TagMs(const uint8_t* tag) {
    const PointTime t = ReadCp56Time2a(tag);
    const int64_t days = platform::DaysFromCivil(t.year, t.month, t.day);
    // There is no term for seconds: a CP56Time2a counts milliseconds within the minute, so 12.345
    // s arrives as 12345. Going through whole days keeps a difference right across midnight or a
    // month's end.
    return ((days * 24 + t.hour) * 60 + t.minute) * 60000 + t.millisecond;
}

// The brackets appear only around a name that is not empty, so a cause without a name is shown as
// its bare number. The P/N mark is added for negative answers only.
inline std::string CauseText(const AsduView& v) {
    const char* name = CauseName(v.cause);
    return Format("传送原因 %d%s%s%s", v.cause, *name ? "（" : "", name, *name ? "）" : "") +
           (v.negative ? " P/N=1" : "");
}

// An interrogation: 7, the objects with `objectCause`, then 10, all with the
// station's common address; `expected` objects unless it is negative.
template <class L>
void Interrogation(CaseContext& ctx, CaseOutcome& out, uint8_t ti, uint8_t qualifier,
                   uint8_t objectCause, int expected) {
    L link(ctx, out);
    if (!link.Start()) return;
    // Interrogations address the station as a whole, hence object address 0, and Answer looks for
    // the same 0 in the confirmation.
    link.Send(link.Asdu(ti, COT_ACTIVATION, link.ca, 0, {qualifier}));
    std::optional<AsduView> con = link.Answer(ti, 0, link.answerMs);
    if (!con) {
        out.Set(Verdict::Fail, "t1 内未收到激活确认");
        return;
    }
    if (con->cause != COT_ACT_CON || con->negative) {
        // A negative answer with cause 44 says the device does not implement this type, which
        // makes the case not applicable. Other refusals, and a wrong cause without P/N, are
        // failures.
        const bool lacks = con->negative && con->cause == COT_UNKNOWN_TYPE;
        out.Set(lacks ? Verdict::NotApplicable : Verdict::Fail,
                (lacks ? "设备无此功能：" : "应答为") + CauseText(*con));
        return;
    }
    int objects = 0;
    std::string wrong;
    // Each pass waits up to answerMs afresh, so the limit applies to the gap between ASDUs and not
    // to the whole interrogation. A long answer may take many times answerMs as long as it keeps
    // coming.
    for (;;) {
        std::optional<AsduView> v = link.WaitAsdu(
            [&](const AsduView& a) { return a.ti == ti || a.cause == objectCause; }, link.answerMs);
        // Spontaneous or cyclic data that arrives in between has another cause and is passed over
        // by the filter, so it neither counts as an object nor ends the loop.
        if (!v) {
            out.Set(Verdict::Fail, Format("收到 %d 个对象后 t1 内未收到激活终止", objects));
            return;
        }
        // The request's own type marks the end of the objects. After the confirmation only the
        // termination is expected in it, so a second confirmation, for instance, fails here.
        if (v->ti == ti) {
            if (v->cause != COT_ACT_TERM) {
                out.Set(Verdict::Fail, "结束时应答为" + CauseText(*v));
                return;
            }
            if (v->ca != link.ca) wrong = Format("激活终止的公共地址为 %u", v->ca);
            break;
        }
        // Counts objects, not ASDUs: three ASDUs with counts 10, 10 and 4 give 24.
        objects += v->count;
        // Only the first wrong address among the objects is kept. The loop goes on to the
        // termination, so the verdict on addresses comes after the sequence itself has proved
        // complete.
        if (v->ca != link.ca && wrong.empty())
            wrong = Format("类型 %d 的应答公共地址为 %u", v->ti, v->ca);
    }
    if (!wrong.empty()) {
        out.Set(Verdict::Fail, wrong + Format("，应为 %u", link.ca));
        return;
    }
    // Zero is a real expectation and demands an interrogation without objects; only a negative
    // number turns the comparison off.
    if (expected >= 0 && objects != expected) {
        out.Set(Verdict::Fail,
                Format("确认、%d 个对象、终止；测试计划为 %d 个对象", objects, expected));
        return;
    }
    out.Set(Verdict::Pass, Format("激活确认（7），%d 个对象（传送原因 %d），激活终止（10）",
                                  objects, objectCause));
}

// The plan's number of objects is what the device must return for the whole station, across the
// types it reports.
template <class L>
void GeneralInterrogation(CaseContext& ctx, CaseOutcome& out) {
    Interrogation<L>(ctx, out, C_IC_NA_1, QOI_STATION, COT_INTERROGATED, ctx.plan.expectedObjects);
}

template <class L>
void CounterInterrogation(CaseContext& ctx, CaseOutcome& out) {
    // QCC: the general request of counters, without freeze.
    Interrogation<L>(ctx, out, C_CI_NA_1, 5, COT_COUNTER_INTERROGATED, ctx.plan.expectedTotals);
}

// The tag sent is kept, since the verdict compares it with the tag in the confirmation and not
// with the time at which the confirmation arrives.
template <class L>
void ClockSync(CaseContext& ctx, CaseOutcome& out) {
    L link(ctx, out);
    if (!link.Start()) return;
    const Bytes tag = Cp56Now();
    link.Send(link.Asdu(C_CS_NA_1, COT_ACTIVATION, link.ca, 0, tag));
    std::optional<AsduView> con = link.Answer(C_CS_NA_1, 0, link.answerMs);
    if (!con) {
        out.Set(Verdict::Fail, "t1 内未收到时钟同步确认");
        return;
    }
    if (con->cause != COT_ACT_CON || con->negative) {
        out.Set(Verdict::Fail, "应答为" + CauseText(*con));
        return;
    }
    // Must come before the tag is read through a raw pointer. With the element at 6 and a tag of 7
    // octets, the ASDU needs at least 13.
    if (con->bytes.size() < con->elementOffset + kCp56Size) {
        out.Set(Verdict::Fail, "确认中没有时标");
        return;
    }
    const uint8_t* got = con->bytes.data() + con->elementOffset;
    // A tag flagged invalid is rejected before the comparison, as its time means nothing even when
    // it happens to be close.
    if (ReadCp56Time2a(got).flags & TIME_INVALID) {
        out.Set(Verdict::Fail, "确认中的时标无效");
        return;
    }
    // The sign is kept for the report, positive when the device's tag is later, while the
    // tolerance is applied to the amount: -30 ms passes with a tolerance of 30, -31 ms does not.
    const int64_t diff = TagMs(got) - TagMs(tag.data());
    if (std::llabs(diff) > static_cast<long long>(ctx.plan.clockToleranceMs)) {
        out.Set(Verdict::Fail, Format("确认中的时间与下发时间相差 %lld ms（允许 %u ms）",
                                      static_cast<long long>(diff), ctx.plan.clockToleranceMs));
        return;
    }
    out.Set(Verdict::Pass, Format("时钟同步被确认，确认中的时间与下发时间相差 %lld ms",
                                  static_cast<long long>(diff)));
}

// What value means depends on ti: SingleCommand passes 1, DoubleCommand 2 and Setpoint the
// measured value of the plan.
struct CommandPlan {
    uint8_t ti;
    uint32_t address;
    double value;
};

// Encodes one step into a stack buffer and returns the used octets as a copy. Local time is taken
// anew for each step, and common address and layout are the link's.
template <class L>
Bytes Command(const L& link, const CommandPlan& c, CommandStep step) {
    CommandSpec spec;
    spec.ti = c.ti;
    spec.address = static_cast<int32_t>(c.address);
    spec.value = c.value;
    uint8_t out[kMaxCommandAsdu];
    CommandTarget target;
    target.commonAddress = link.ca;
    const size_t n = EncodeCommand(link.layout, target, spec, step, platform::LocalTime(), out);
    return Bytes(out, out + n);
}

// One step of a command and its confirmation: positive `cause` expected.
// Empty when it came as expected; else what came instead.
template <class L>
std::string CommandStepAnswer(L& link, const CommandPlan& c, CommandStep step, uint8_t cause,
                              std::optional<AsduView>& answer) {
    link.Send(Command(link, c, step));
    // Matched by type and address but not by cause, so a refusal or a wrong cause ends the wait
    // and is reported in words instead of running into the timeout. When nothing came, `answer` is
    // empty, which lets callers tell silence from a wrong answer.
    answer = link.Answer(c.ti, c.address, link.answerMs);
    if (!answer) return "t1 内无应答";
    if (answer->cause != cause || answer->negative) return "应答为" + CauseText(*answer);
    return {};
}

// Decides whether an activation termination is required after the execution: yes for the three
// types listed, no for setpoints.
inline bool IsControl(uint8_t ti) {
    return ti == C_SC_NA_1 || ti == C_DC_NA_1 || ti == C_RC_NA_1;
}

// Select, when asked for, then execute, then the termination, over one link. The first step that
// does not come as expected ends the case, so an execute is not sent after a failed selection.
template <class L>
void RunCommand(CaseContext& ctx, CaseOutcome& out, const CommandPlan& c, bool select) {
    L link(ctx, out);
    if (!link.Start()) return;
    std::optional<AsduView> answer;
    std::string said;
    if (select) {
        said = CommandStepAnswer(link, c, CommandStep::Select, COT_ACT_CON, answer);
        if (!said.empty()) {
            const bool lacks = answer && answer->negative && answer->cause == COT_UNKNOWN_TYPE;
            out.Set(lacks ? Verdict::NotApplicable : Verdict::Fail,
                    lacks ? "设备无此命令类型：" + said : "选择：" + said);
            return;
        }
    }
    said = CommandStepAnswer(link, c, CommandStep::Execute, COT_ACT_CON, answer);
    if (!said.empty()) {
        // An unknown type counts as not applicable only on a direct execution. After a confirmed
        // selection the device has already accepted the type, so the same refusal here is a
        // failure.
        const bool lacks =
            !select && answer && answer->negative && answer->cause == COT_UNKNOWN_TYPE;
        out.Set(lacks ? Verdict::NotApplicable : Verdict::Fail,
                lacks ? "设备无此命令类型：" + said : "执行：" + said);
        return;
    }
    // A remote control ends with its termination; a setpoint may.
    const int wait = IsControl(c.ti) ? link.answerMs : 500;
    // Setpoints get a short wait of 500 ms so that a termination, if sent, shows up in the report;
    // its absence costs half a second and does not change the verdict.
    std::optional<AsduView> term = link.Answer(c.ti, c.address, wait);
    if (IsControl(c.ti) && (!term || term->cause != COT_ACT_TERM || term->negative)) {
        out.Set(Verdict::Fail, term ? "执行确认后应答为" + CauseText(*term)
                                    : std::string("执行确认后 t1 内未收到激活终止"));
        return;
    }
    out.Set(Verdict::Pass, Format("类型 %d 地址 %u：%s执行确认（7）%s", c.ti, c.address,
                                  select ? "选择确认（7），" : "",
                                  term && term->cause == COT_ACT_TERM ? "，激活终止（10）" : ""));
}

inline CommandPlan SingleCommand(const ProtocolPlan& p) {
    return {C_SC_NA_1, p.singleCommandAddress, 1};
}
inline CommandPlan DoubleCommand(const ProtocolPlan& p) {
    return {C_DC_NA_1, p.doubleCommandAddress, 2};
}
// The value comes from the plan, since a setpoint must suit the device, while the other two
// commands use fixed states.
inline CommandPlan Setpoint(const ProtocolPlan& p) {
    return {C_SE_NC_1, p.setpointAddress, p.setpointValue};
}

// This and the wrappers after it bind a command and a mode, leaving the (ctx, out) signature a
// case table needs.
template <class L>
void SingleSelectExecute(CaseContext& ctx, CaseOutcome& out) {
    RunCommand<L>(ctx, out, SingleCommand(ctx.plan), true);
}
template <class L>
void DoubleSelectExecute(CaseContext& ctx, CaseOutcome& out) {
    RunCommand<L>(ctx, out, DoubleCommand(ctx.plan), true);
}
template <class L>
void SetpointSelectExecute(CaseContext& ctx, CaseOutcome& out) {
    RunCommand<L>(ctx, out, Setpoint(ctx.plan), true);
}

// Decided before a link exists, so a device that requires selection is not sent a direct command.
template <class L>
void DirectOrNotApplicable(CaseContext& ctx, CaseOutcome& out, const CommandPlan& c) {
    if (ctx.plan.selectRequired) {
        out.Set(Verdict::NotApplicable, "测试计划：设备只接受先选择后执行");
        return;
    }
    RunCommand<L>(ctx, out, c, false);
}
template <class L>
void SingleDirect(CaseContext& ctx, CaseOutcome& out) {
    DirectOrNotApplicable<L>(ctx, out, SingleCommand(ctx.plan));
}
template <class L>
void SetpointDirect(CaseContext& ctx, CaseOutcome& out) {
    DirectOrNotApplicable<L>(ctx, out, Setpoint(ctx.plan));
}

// The command is selected and then cancelled; no execute is sent, so the output should not
// operate.
template <class L>
void Deactivation(CaseContext& ctx, CaseOutcome& out) {
    L link(ctx, out);
    if (!link.Start()) return;
    const CommandPlan c = SingleCommand(ctx.plan);
    std::optional<AsduView> answer;
    std::string said = CommandStepAnswer(link, c, CommandStep::Select, COT_ACT_CON, answer);
    if (!said.empty()) {
        // Inconclusive and not a failure: without a selection there is nothing to cancel, and
        // selecting has cases of its own.
        out.Set(Verdict::Inconclusive, "选择未被确认，无法撤销：" + said);
        return;
    }
    said = CommandStepAnswer(link, c, CommandStep::Deactivate, COT_DEACT_CON, answer);
    if (!said.empty()) {
        out.Set(Verdict::Fail, "撤销：" + said);
        return;
    }
    out.Set(Verdict::Pass, Format("地址 %u 选择确认后撤销，收到停止激活确认（9）", c.address));
}

template <class L>
void ExecuteWithoutSelect(CaseContext& ctx, CaseOutcome& out) {
    if (!ctx.plan.selectRequired) {
        out.Set(Verdict::NotApplicable, "测试计划：设备允许直接执行");
        return;
    }
    L link(ctx, out);
    if (!link.Start()) return;
    const CommandPlan c = SingleCommand(ctx.plan);
    std::optional<AsduView> answer;
    // The returned text is dropped because it measures against a positive confirmation, the
    // opposite of what is wanted here. Only `answer` counts.
    CommandStepAnswer(link, c, CommandStep::Execute, COT_ACT_CON, answer);
    if (!answer) {
        out.Set(Verdict::Fail, "未选择的执行在 t1 内无应答");
        return;
    }
    // P/N decides alone; the refusing cause is reported but not prescribed.
    if (!answer->negative) {
        out.Set(Verdict::Fail, "未选择的执行被接受：" + CauseText(*answer));
        return;
    }
    out.Set(Verdict::Pass, "未选择的执行被否定：" + CauseText(*answer));
}

// A request refused with `cause` and P/N.
template <class L>
void Refused(CaseContext& ctx, CaseOutcome& out, const Bytes& request, uint8_t ti, uint32_t ioa,
             uint8_t cause) {
    // The request was built before this link existed, which is why its callers take layout and
    // common address from the static functions of L.
    L link(ctx, out);
    if (!link.Start()) return;
    link.Send(request);
    std::optional<AsduView> answer = link.Answer(ti, ioa, link.answerMs);
    if (!answer) {
        out.Set(Verdict::Fail, "t1 内无应答");
        return;
    }
    // Both conditions are needed: cause 47 without P/N fails just as a negative confirmation with
    // cause 7 does.
    if (answer->cause != cause || !answer->negative) {
        out.Set(Verdict::Fail, "应答为" + CauseText(*answer) + Format("，应为 %d 且 P/N=1", cause));
        return;
    }
    out.Set(Verdict::Pass, "应答为" + CauseText(*answer));
}

template <class L>
uint16_t Ca(const CaseContext& ctx) {
    return static_cast<uint16_t>(ctx.target.iec104->pubAddr);
}

template <class L>
void UnknownAddress(CaseContext& ctx, CaseOutcome& out) {
    const CommandPlan c{C_SC_NA_1, ctx.plan.unknownAddress, 1};
    CommandSpec spec;
    spec.ti = c.ti;
    spec.address = static_cast<int32_t>(c.address);
    spec.value = 1;
    uint8_t buffer[kMaxCommandAsdu];
    CommandTarget target;
    target.commonAddress = L::CommonAddress(ctx);
    // A select, not an execute, so that nothing is operated should the device know the address
    // after all.
    const size_t n = EncodeCommand(L::Layout(ctx), target, spec, CommandStep::Select,
                                   platform::LocalTime(), buffer);
    Refused<L>(ctx, out, Bytes(buffer, buffer + n), c.ti, c.address, COT_UNKNOWN_OBJECT_ADDRESS);
}

// One zero octet stands as the element. The refusal has to mirror the unknown type and object
// address 0, or Refused will not recognise it.
template <class L>
void UnknownType(CaseContext& ctx, CaseOutcome& out) {
    Refused<L>(ctx, out,
               L::MakeAsdu(ctx, kUnknownType, COT_ACTIVATION, L::CommonAddress(ctx), 0, {0}),
               kUnknownType, 0, COT_UNKNOWN_TYPE);
}

template <class L>
void UnknownCause(CaseContext& ctx, CaseOutcome& out) {
    // An interrogation as if it were spontaneous.
    Refused<L>(
        ctx, out,
        L::MakeAsdu(ctx, C_IC_NA_1, COT_SPONTANEOUS, L::CommonAddress(ctx), 0, {QOI_STATION}),
        C_IC_NA_1, 0, COT_UNKNOWN_CAUSE);
}

template <class L>
void UnknownCommonAddress(CaseContext& ctx, CaseOutcome& out) {
    // The neighbour of the device's own address: 1 gives 2. For 65534 the sum is 65535, and for
    // 65535 it wraps to 0; both are replaced by 2.
    uint16_t other = static_cast<uint16_t>(L::CommonAddress(ctx) + 1);
    if (other == 0xFFFF || other == 0) other = 2;  // never the broadcast address
    Refused<L>(ctx, out, L::MakeAsdu(ctx, C_IC_NA_1, COT_ACTIVATION, other, 0, {QOI_STATION}),
               C_IC_NA_1, 0, COT_UNKNOWN_COMMON_ADDRESS);
}

template <class L>
void ReadKnown(CaseContext& ctx, CaseOutcome& out) {
    L link(ctx, out);
    if (!link.Start()) return;
    const uint32_t ioa = ctx.plan.readAddress;
    link.Send(link.Asdu(C_RD_NA_1, COT_REQUEST, link.ca, ioa, {}));
    std::optional<AsduView> answer = link.WaitAsdu(
        [ioa](const AsduView& v) {
            // A read is answered in one of two shapes: the object in its own type with cause 5, or
            // the read command sent back. Both must carry the address asked for.
            return v.ioa == ioa && (v.ti == C_RD_NA_1 || v.cause == COT_REQUEST);
        },
        link.answerMs);
    if (!answer) {
        out.Set(Verdict::Fail, Format("读地址 %u：t1 内无应答", ioa));
        return;
    }
    // The read command coming back means no value was delivered, so it is never a pass; cause 44
    // with P/N makes the case not applicable.
    if (answer->ti == C_RD_NA_1) {
        const bool lacks = answer->negative && answer->cause == COT_UNKNOWN_TYPE;
        out.Set(lacks ? Verdict::NotApplicable : Verdict::Fail,
                Format("读地址 %u：", ioa) + (lacks ? "设备无读命令，" : "") + "应答为" +
                    CauseText(*answer));
        return;
    }
    out.Set(Verdict::Pass, Format("读地址 %u：收到类型 %d，传送原因 5", ioa, answer->ti));
}

// The refusal must name the address asked for, not 0, to be taken as the answer.
template <class L>
void ReadUnknown(CaseContext& ctx, CaseOutcome& out) {
    Refused<L>(ctx, out,
               L::MakeAsdu(ctx, C_RD_NA_1, COT_REQUEST, L::CommonAddress(ctx),
                           ctx.plan.unknownAddress, {}),
               C_RD_NA_1, ctx.plan.unknownAddress, COT_UNKNOWN_OBJECT_ADDRESS);
}

}  // namespace orvo::conformance::app
