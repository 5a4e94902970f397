// The IEC 104 cases. Each opens a link of its own, so that no case depends on
// what an earlier one left behind, and closes it at its end.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>

#include "conformance/app_cases.h"
#include "conformance/conformance_cases.h"
#include "conformance/probe_104.h"
#include "iec60870/asdu_types.h"
#include "iec60870/command_encoding.h"
#include "iec60870/time_tags.h"
#include "platform/tls_context.h"

namespace orvo::conformance {

using namespace orvo::iec104;
using namespace orvo::iec60870;

namespace {

using namespace app;

// One link of a case: its parameters from the parameter file, its probe, and
// its frames handed to the outcome at the end.
class Link {
public:
    // The target has to carry IEC 104 parameters: iec104 is dereferenced here and in Settings
    // without a test.
    Link(CaseContext& ctx, CaseOutcome& out) : ctx_(ctx), out_(out), probe_(Settings(ctx)) {
        const Iec104Params& p = *ctx.target.iec104;
        t1Ms = p.t1 * 1000;
        answerMs = t1Ms;
        t2AckMs = p.t2Ack * 1000;
        t3Ms = p.t3 * 1000;
        k = p.k;
        w = p.w;
        ca = static_cast<uint16_t>(p.pubAddr);
    }
    // The link is closed before its log is taken. The frames are appended, not assigned, so a case
    // with two links, such as BufferedEvents, keeps both in order. The invalid octets go into the
    // run-wide count that LineCheck judges. As this runs when the case returns, ctx and out have
    // to outlive the Link.
    ~Link() {
        probe_.Close();
        std::vector<std::string> lines = probe_.TakeLog();
        out_.frames.insert(out_.frames.end(), lines.begin(), lines.end());
        ctx_.invalidOctets += probe_.InvalidOctets();
    }

    CProbe104& probe() { return probe_; }

    // ---- the application cases' link (app_cases.h) ----
    void Send(const Bytes& asdu) { probe_.SendI(asdu); }
    Bytes Asdu(uint8_t ti, uint8_t cot, uint16_t commonAddress, uint32_t ioa,
               const Bytes& element) const {
        return BuildAsdu(kIec104Layout, ti, cot, commonAddress, ioa, element);
    }
    static AsduLayout Layout(const CaseContext&) { return kIec104Layout; }
    static uint16_t CommonAddress(const CaseContext& ctx) {
        return static_cast<uint16_t>(ctx.target.iec104->pubAddr);
    }
    static Bytes MakeAsdu(const CaseContext& ctx, uint8_t ti, uint8_t cot, uint16_t commonAddress,
                          uint32_t ioa, const Bytes& element) {
        (void)ctx;
        return BuildAsdu(kIec104Layout, ti, cot, commonAddress, ioa, element);
    }

    // Connected, or the case is inconclusive.
    bool Connect() {
        std::string why;
        // A t0 of zero or less is replaced by 10000 ms; t0 = 30 gives 30000 ms.
        const int t0 = ctx_.target.iec104->t0 * 1000;
        if (probe_.Connect(t0 > 0 ? t0 : 10000, why)) return true;
        out_.Set(Verdict::Inconclusive, "未能建立连接：" + why);
        return false;
    }

    // STARTDT confirmed (and the end of initialisation taken when the plan
    // expects one), or the case is inconclusive.
    bool Start() {
        // When this returns false the outcome is already written, so the caller just returns.
        // StartDt and EndOfInit call Connect instead, because this method would consume the very
        // frames they look for.
        if (!Connect()) return false;
        probe_.SendU(U_STARTDT_ACT);
        if (!WaitU(U_STARTDT_CON, t1Ms)) {
            out_.Set(Verdict::Inconclusive, "STARTDT 在 t1 内未被确认，无法进行本项测试");
            return false;
        }
        // Taken when it comes at once, so that no case mistakes it for its answer.
        if (ctx_.plan.endOfInit)
            WaitAsdu([](const AsduView& v) { return v.ti == M_EI_NA_1; },
                     static_cast<int>(std::min<uint32_t>(ctx_.plan.quietMs, 1000)));
        return true;
    }

    // Frames other than the U-frame `function` are dropped while waiting, I-frames included, so a
    // later WaitAsdu or CountIFrames does not see them. False means a time-out, a stop request or
    // a closed link.
    bool WaitU(uint8_t function, int ms) {
        const int64_t end = NowMs() + ms;
        while (!Stopped()) {
            const int64_t left = end - NowMs();
            if (left <= 0) return false;
            // Slices of at most 200 ms let a stop request be noticed soon, even when the whole
            // wait is 15 s.
            std::optional<Frame104> f = probe_.Next(static_cast<int>(left < 200 ? left : 200));
            if (f && f->IsU(function)) return true;
            if (!probe_.Open()) return false;
        }
        return false;
    }

    // The first ASDU `accept` takes within `ms`; the others are passed over.
    std::optional<AsduView> WaitAsdu(const std::function<bool(const AsduView&)>& accept, int ms) {
        const int64_t end = NowMs() + ms;
        while (!Stopped()) {
            const int64_t left = end - NowMs();
            if (left <= 0) return std::nullopt;
            std::optional<Frame104> f = probe_.Next(static_cast<int>(left < 200 ? left : 200));
            if (!f) {
                // Next gave nothing: either the slice ran out and the wait goes on, or the link is
                // closed and no answer can come.
                if (!probe_.Open()) return std::nullopt;
                continue;
            }
            if (!f->IsI()) continue;
            std::optional<AsduView> v = ViewOf(f->Asdu(), kIec104Layout);
            if (v && accept(*v)) return v;
        }
        return std::nullopt;
    }

    // The answer to a request of type `ti` at `ioa` (any cause but the request's own).
    std::optional<AsduView> Answer(uint8_t ti, uint32_t ioa, int ms) {
        // Type and address alone decide. The cause is left to the caller, which is how
        // TestCommand107 can report a negative or unexpected one.
        return WaitAsdu([ti, ioa](const AsduView& v) { return v.ti == ti && v.ioa == ioa; }, ms);
    }

    // I-frames within `ms`, counted; none of them acknowledged by this.
    int CountIFrames(int ms) {
        // A closed link or a stop request ends the count early with what came so far, so 0 does
        // not prove silence. StartDt and StopsAtK look at Open() afterwards for that reason.
        int count = 0;
        const int64_t end = NowMs() + ms;
        while (!Stopped() && probe_.Open()) {
            const int64_t left = end - NowMs();
            if (left <= 0) break;
            std::optional<Frame104> f = probe_.Next(static_cast<int>(left < 200 ? left : 200));
            if (f && f->IsI()) ++count;
        }
        return count;
    }

    bool WaitClosed(int ms) {
        const int64_t end = NowMs() + ms;
        while (!Stopped() && probe_.Open() && NowMs() < end) {
            const int64_t left = end - NowMs();
            probe_.WaitClosed(static_cast<int>(left < 200 ? left : 200));
        }
        return !probe_.Open();
    }

    // stopRequested may be an empty function, and calling one throws, so it is tested first.
    bool Stopped() const { return ctx_.stopRequested && ctx_.stopRequested(); }

    int t1Ms = 15000, t2AckMs = 10000, t3Ms = 20000, k = 12, w = 8;
    int answerMs = 15000;  // t1: how long a request waits for its answer
    AsduLayout layout = kIec104Layout;
    uint16_t ca = 1;

private:
    static Link104Settings Settings(const CaseContext& ctx) {
        const Iec104Params& p = *ctx.target.iec104;
        Link104Settings s;
        s.address = p.remoteAddr;
        s.port = static_cast<uint16_t>(p.remotePort);
        s.w = p.w;
        if (p.tlsEnabled) {
            platform::TlsSettings tls;
            tls.caPath = p.tlsCa;
            tls.certFile = p.tlsCert;
            tls.keyFile = p.tlsKey;
            tls.keyPassword = p.tlsKeyPassword;
            tls.peerName = p.tlsPeerName;
            std::string error;
            s.tls = platform::TlsContext::Create(platform::TlsRole::Client, tls, &error);
        }
        return s;
    }

    CaseContext& ctx_;
    CaseOutcome& out_;
    CProbe104 probe_;
};

// ---- link layer ----

void StartDt(CaseContext& ctx, CaseOutcome& out) {
    Link link(ctx, out);
    if (!link.Connect()) return;
    const int before = link.CountIFrames(static_cast<int>(ctx.plan.quietMs));
    // Asked before the count is judged, since a closed link also ends CountIFrames early and would
    // look like silence.
    if (!link.probe().Open()) {
        out.Set(Verdict::Fail, "STARTDT 之前设备关闭了连接");
        return;
    }
    if (before > 0) {
        out.Set(Verdict::Fail, Format("STARTDT 之前设备发送了 %d 个 I 帧", before));
        return;
    }
    link.probe().SendU(U_STARTDT_ACT);
    if (!link.WaitU(U_STARTDT_CON, link.t1Ms)) {
        out.Set(Verdict::Fail, "STARTDT 生效在 t1 内未被确认");
        return;
    }
    out.Set(Verdict::Pass,
            Format("STARTDT 之前 %u ms 内无 I 帧，STARTDT 生效被确认", ctx.plan.quietMs));
}

// The count starts after the confirmation: I-frames sent between the request and its confirmation
// are dropped inside WaitU and not held against the device.
void StopDt(CaseContext& ctx, CaseOutcome& out) {
    Link link(ctx, out);
    if (!link.Start()) return;
    link.probe().SendU(U_STOPDT_ACT);
    if (!link.WaitU(U_STOPDT_CON, link.t1Ms)) {
        out.Set(Verdict::Fail, "STOPDT 生效在 t1 内未被确认");
        return;
    }
    const int after = link.CountIFrames(static_cast<int>(ctx.plan.quietMs));
    if (after > 0) {
        out.Set(Verdict::Fail, Format("STOPDT 确认之后设备仍发送了 %d 个 I 帧", after));
        return;
    }
    out.Set(Verdict::Pass, "STOPDT 生效被确认，其后无 I 帧");
}

void TestFr(CaseContext& ctx, CaseOutcome& out) {
    Link link(ctx, out);
    if (!link.Start()) return;
    link.probe().SendU(U_TESTFR_ACT);
    if (!link.WaitU(U_TESTFR_CON, link.t1Ms)) {
        out.Set(Verdict::Fail, "TESTFR 生效在 t1 内未被确认");
        return;
    }
    out.Set(Verdict::Pass, "TESTFR 生效被确认");
}

void OwnTests(CaseContext& ctx, CaseOutcome& out) {
    if (!ctx.plan.ownTestFrames) {
        out.Set(Verdict::NotApplicable, "测试计划：设备不以 TESTFR 检测空闲链路");
        return;
    }
    Link link(ctx, out);
    if (!link.Start()) return;
    // The device's t3 runs from the last frame it heard. Everything received
    // is acknowledged now, then the runner says nothing at all, not even an
    // acknowledgement of the device's spontaneous data, until the test frame.
    CProbe104& p = link.probe();
    // Gives frames still on their way 100 ms to arrive, so that the S-frame covers them.
    // Acknowledging has to come before withholding, or the device's t1 could expire on old
    // I-frames before t3 is reached.
    p.Idle(100);
    p.SendS();
    p.SetWithholding(true);
    const int64_t quietSince = NowMs();
    // The margin is a quarter of t3 but at least 2 s: t3 = 20 s gives 20000 + 5000 = 25000 ms, t3
    // = 4 s gives 4000 + 2000 = 6000 ms.
    const int bound = link.t3Ms + std::max(2000, link.t3Ms / 4);
    while (!link.Stopped() && p.Open() && p.TestsFromDevice() == 0 && NowMs() - quietSince < bound)
        p.Idle(100);
    const long long quiet = static_cast<long long>(NowMs() - quietSince);
    if (p.TestsFromDevice() == 0) {
        // Data the device sends during the silence stays unacknowledged, so it may rightly close
        // on t1 first, and then t3 cannot be judged.
        if (!p.Open()) {
            out.Set(
                Verdict::Inconclusive,
                Format("静默 %lld ms 后设备关闭了连接（其 I 帧未被确认，t1 先到期），未见 TESTFR",
                       quiet));
            return;
        }
        out.Set(Verdict::Fail, Format("链路空闲 %lld ms，设备未发送 TESTFR 生效（t3 = %d s）",
                                      quiet, link.t3Ms / 1000));
        return;
    }
    out.Set(Verdict::Pass, Format("链路空闲约 %lld ms 后设备发送了 TESTFR 生效", quiet));
}

// The element is the counter, low octet first, then the time tag, at object address 0. Counter
// 0x1234 goes out as 0x34 0x12, the order in which TestCommand107 reads it back. The link cases
// use this command to draw I-frames from the device without operating an output.
Bytes TestCommand(uint16_t ca, uint16_t counter) {
    Bytes element{static_cast<uint8_t>(counter & 0xFF), static_cast<uint8_t>(counter >> 8)};
    const Bytes tag = Cp56Now();
    element.insert(element.end(), tag.begin(), tag.end());
    return BuildAsdu(kIec104Layout, C_TS_TA_1, COT_ACTIVATION, ca, 0, element);
}

void Acknowledges(CaseContext& ctx, CaseOutcome& out) {
    Link link(ctx, out);
    if (!link.Start()) return;
    CProbe104& p = link.probe();
    const uint16_t first = p.Vs();
    for (int i = 0; i < link.w; ++i) p.SendI(TestCommand(link.ca, static_cast<uint16_t>(i)));
    const uint16_t target = p.Vs();
    const int64_t sent = NowMs();
    // Frames that Next returns are dropped; the loop watches the device's N(R) alone. One second
    // is allowed on top of t2, so t2 = 10 s gives 11000 ms.
    while (!link.Stopped() && p.Open() && p.DeviceAck() != target &&
           NowMs() - sent < link.t2AckMs + 1000)
        p.Next(100);
    // Masked because sequence numbers wrap: from 32766 to 2 the difference is -32764, which in 15
    // bits is 4 frames.
    const int acked = (p.DeviceAck() - first) & kSeqMask;
    if (p.DeviceAck() != target) {
        out.Set(Verdict::Fail, Format("发送 %d 个 I 帧后，t2 内设备只确认了 %d 个", link.w, acked));
        return;
    }
    out.Set(Verdict::Pass, Format("发送 w = %d 个 I 帧，设备在 %lld ms 内全部确认", link.w,
                                  static_cast<long long>(NowMs() - sent)));
}

void StopsAtK(CaseContext& ctx, CaseOutcome& out) {
    Link link(ctx, out);
    if (!link.Start()) return;
    CProbe104& p = link.probe();
    // Acknowledged up to here, so that earlier I-frames, such as the end of initialisation, do not
    // use up part of the device's k.
    p.SendS();
    p.SetWithholding(true);
    // Four more than k, so that answers are left over when the device has to stop: k = 12 gives 16
    // requests, 12 answers that may come and 4 to be held back.
    const int requests = link.k + 4;
    for (int i = 0; i < requests; ++i) p.SendI(TestCommand(link.ca, static_cast<uint16_t>(i)));
    const int unacked = link.CountIFrames(static_cast<int>(ctx.plan.quietMs) + 500);
    if (!p.Open()) {
        out.Set(Verdict::Inconclusive, "等待期间设备关闭了连接");
        return;
    }
    // Only more than k fails at this point. Whether answers were held back or lost shows after the
    // acknowledgement below.
    if (unacked > link.k) {
        out.Set(Verdict::Fail,
                Format("未确认时设备发送了 %d 个 I 帧，超过 k = %d", unacked, link.k));
        return;
    }
    if (unacked == 0) {
        out.Set(Verdict::Inconclusive, "设备未应答测试命令，无法判断 k");
        return;
    }
    // Acknowledged, it sends what it held back.
    p.SetWithholding(false);
    p.SendS();
    const int rest = link.CountIFrames(static_cast<int>(ctx.plan.quietMs));
    // The stop may not lose answers: of 16 requests, 12 answers before and 4 after pass, 12 and 3
    // fail.
    if (unacked + rest < requests) {
        out.Set(Verdict::Fail, Format("停在 %d 个未确认 I 帧，确认后只补发了 %d 个（应答共 %d 个）",
                                      unacked, rest, requests));
        return;
    }
    out.Set(Verdict::Pass, Format("设备停在 %d 个未确认 I 帧（k = %d），确认后发出其余 %d 个",
                                  unacked, link.k, rest));
}

void ClosesAfterT1(CaseContext& ctx, CaseOutcome& out) {
    Link link(ctx, out);
    if (!link.Start()) return;
    CProbe104& p = link.probe();
    // Older I-frames are acknowledged first, so that the t1 being measured is that of the answer
    // to the test command. Without withholding, that answer could be acknowledged and t1 would not
    // expire.
    p.SendS();
    p.SetWithholding(true);
    p.SendI(TestCommand(link.ca, 1));
    const int64_t sent = NowMs();
    if (!link.WaitClosed(link.t1Ms + 3000)) {
        out.Set(Verdict::Fail, Format("I 帧未被确认 %lld ms，设备仍未关闭连接（t1 = %d s）",
                                      static_cast<long long>(NowMs() - sent), link.t1Ms / 1000));
        return;
    }
    out.Set(Verdict::Pass, Format("不确认设备的 I 帧，%lld ms 后设备关闭了连接",
                                  static_cast<long long>(NowMs() - sent)));
}

// Shared by the cases that send something forbidden: `fault` sends it on a started link, and the
// case passes when the device closes within t1. `what` goes into the observation as it stands.
void ClosesOn(CaseContext& ctx, CaseOutcome& out, const char* what,
              const std::function<void(Link&)>& fault) {
    Link link(ctx, out);
    if (!link.Start()) return;
    // With its I-frames acknowledged, the device has no t1 running from them that could close the
    // link and pass for a reaction to the fault.
    link.probe().SendS();
    fault(link);
    const int64_t sent = NowMs();
    if (!link.WaitClosed(link.t1Ms)) {
        out.Set(Verdict::Fail, Format("发送%s后 t1 内设备未关闭连接", what));
        return;
    }
    out.Set(Verdict::Pass, Format("发送%s后 %lld ms 设备关闭了连接", what,
                                  static_cast<long long>(NowMs() - sent)));
}

void WrongSendSequence(CaseContext& ctx, CaseOutcome& out) {
    ClosesOn(ctx, out, " N(S) 错误的 I 帧", [](Link& l) {
        CProbe104& p = l.probe();
        // N(R) is right, so the send sequence is the one thing wrong. The mask keeps it within 15
        // bits: V(S) = 0 gives 5, V(S) = 32765 gives 2.
        p.SendI(static_cast<uint16_t>((p.Vs() + 5) & kSeqMask), p.Vr(), TestCommand(l.ca, 1));
    });
}

void WrongReceiveSequence(CaseContext& ctx, CaseOutcome& out) {
    ClosesOn(ctx, out, "确认未发出帧的 N(R)", [](Link& l) {
        CProbe104& p = l.probe();
        // Ten beyond what was received, so that even with nine more I-frames on their way the
        // number still confirms one the device has not sent.
        p.SendS(static_cast<uint16_t>((p.Vr() + 10) & kSeqMask));
    });
}

void ImpossibleLength(CaseContext& ctx, CaseOutcome& out) {
    ClosesOn(ctx, out, "长度为 2 的 APDU", [](Link& l) {
        // A length of 2 is below the four control octets of the shortest APDU. Two octets do
        // follow, so the frame is complete by its own length and the device is not left waiting
        // for more.
        l.probe().SendRaw({kStartByte, 0x02, 0x01, 0x00});
    });
}

void SequenceWrap(CaseContext& ctx, CaseOutcome& out) {
    Link link(ctx, out);
    if (!link.Start()) return;
    CProbe104& p = link.probe();
    p.SetLogLimit(60);
    // Past 32767 on both sides: every request is answered with an I-frame.
    const int total = 32768 + 2 * link.w;
    int answered = 0;
    uint16_t counter = 0;
    while (answered < total && !link.Stopped()) {
        // At most w commands go out before their answers are taken and acknowledged. The last
        // batch may be shorter: w = 12 gives 32792 commands, 2732 batches of 12 and one of 8.
        const int batch = std::min(link.w, total - answered);
        for (int i = 0; i < batch; ++i) p.SendI(TestCommand(link.ca, counter++));
        for (int i = 0; i < batch; ++i) {
            std::optional<AsduView> v = link.Answer(C_TS_TA_1, 0, link.t1Ms);
            if (!v) {
                out.Set(Verdict::Fail,
                        Format("第 %d 个测试命令在 t1 内无应答%s（发送序号 %u）", answered + 1,
                               p.Open() ? "" : "，连接已关闭", p.Vs()));
                return;
            }
            ++answered;
        }
        p.SendS();
    }
    // A stopped run leaves the outcome at its default, Inconclusive without an observation.
    if (link.Stopped()) return;
    // Both numbers count modulo 32768: with w = 8, 32784 commands leave V(S) at 16, and the device
    // has to have acknowledged up to 16.
    if (p.DeviceAck() != p.Vs()) {
        out.Set(Verdict::Fail,
                Format("回绕后设备确认到 N(R) = %u，应为 %u", p.DeviceAck(), p.Vs()));
        return;
    }
    out.Set(Verdict::Pass,
            Format("%d 个 I 帧往返，双方序号越过 32767 回绕，设备确认到 %u", total, p.DeviceAck()));
}

// ---- application layer ----

void EndOfInit(CaseContext& ctx, CaseOutcome& out) {
    if (!ctx.plan.endOfInit) {
        out.Set(Verdict::NotApplicable, "测试计划：设备不发送初始化结束");
        return;
    }
    Link link(ctx, out);
    if (!link.Connect()) return;
    link.probe().SendU(U_STARTDT_ACT);
    if (!link.WaitU(U_STARTDT_CON, link.t1Ms)) {
        out.Set(Verdict::Inconclusive, "STARTDT 在 t1 内未被确认");
        return;
    }
    std::optional<AsduView> v =
        link.WaitAsdu([](const AsduView& a) { return a.ti == M_EI_NA_1; }, link.t1Ms);
    if (!v) {
        out.Set(Verdict::Fail, "STARTDT 确认后 t1 内未收到初始化结束（类型 70）");
        return;
    }
    if (v->cause != COT_INITIALISED || v->ca != link.ca) {
        out.Set(Verdict::Fail, Format("初始化结束的%s，公共地址 %u", CauseText(*v).c_str(), v->ca));
        return;
    }
    out.Set(Verdict::Pass, "收到初始化结束（类型 70，传送原因 4）");
}

void TestCommand107(CaseContext& ctx, CaseOutcome& out) {
    Link link(ctx, out);
    if (!link.Start()) return;
    const uint16_t counter = 0x1234;
    link.probe().SendI(TestCommand(link.ca, counter));
    std::optional<AsduView> con = link.Answer(C_TS_TA_1, 0, link.t1Ms);
    if (!con) {
        out.Set(Verdict::Fail, "t1 内未收到测试命令确认");
        return;
    }
    // An activation confirmation can still be a refusal, by its P/N bit, so both are tested.
    if (con->cause != COT_ACT_CON || con->negative) {
        out.Set(Verdict::Fail, "应答为" + CauseText(*con));
        return;
    }
    // The ASDU header takes nine octets: type, qualifier, two of cause, two of common address,
    // three of object address. The counter follows in octets 9 and 10. A confirmation too short to
    // hold it yields 0, which differs from the value sent and so fails below.
    const uint16_t got =
        con->bytes.size() >= 11 ? static_cast<uint16_t>(con->bytes[9] | (con->bytes[10] << 8)) : 0;
    if (got != counter) {
        out.Set(Verdict::Fail, Format("确认中的测试序号为 %u，应为 %u", got, counter));
        return;
    }
    out.Set(Verdict::Pass, "测试命令（107）被确认，测试序号一致");
}

void BufferedEvents(CaseContext& ctx, CaseOutcome& out) {
    if (!ctx.plan.buffersEvents) {
        out.Set(Verdict::NotApplicable, "测试计划：设备不缓存断线期间的事件");
        return;
    }
    {
        // The closing brace destroys this link and so disconnects before the wait begins; without
        // the inner scope it would stay open beside the second one.
        Link first(ctx, out);
        if (!first.Start()) return;
    }
    // The device's events come while no master is there.
    std::this_thread::sleep_for(std::chrono::milliseconds(ctx.plan.quietMs * 3));
    Link link(ctx, out);
    if (!link.Start()) return;
    std::optional<AsduView> event =
        link.WaitAsdu([](const AsduView& v) { return v.cause == COT_SPONTANEOUS; }, link.t1Ms);
    if (!event) {
        out.Set(Verdict::Fail, "重新连接后 t1 内未收到断线期间的事件");
        return;
    }
    out.Set(Verdict::Pass, Format("重新连接后收到突发事件（类型 %d）", event->ti));
}

void LineCheck(CaseContext& ctx, CaseOutcome& out) {
    // Opens no link: it judges the total that the Links of earlier cases added as they were
    // destroyed, so it has to stay last in the table.
    if (ctx.invalidOctets > 0) {
        out.Set(Verdict::Fail,
                Format("本次测试中设备发出 %zu 个字节不构成有效 APDU", ctx.invalidOctets));
        return;
    }
    out.Set(Verdict::Pass, "本次测试中设备发出的每个字节都属于有效 APDU");
}

// The ids are also the keys under "cases" in the plan file, so changing one makes a plan that
// names it fail to read. The app_cases.h functions are templates, given Link here so that they run
// over a 104 link.
const CaseDefinition kCases[] = {
    {{"T104-01", "连接与 STARTDT", "STARTDT 生效之前设备不发送 I 帧；STARTDT 生效被确认"}, StartDt},
    {{"T104-02", "STOPDT", "STOPDT 生效被确认，确认之后设备不再发送 I 帧"}, StopDt},
    {{"T104-03", "TESTFR 应答", "设备以 TESTFR 确认应答 TESTFR 生效"}, TestFr},
    {{"T104-04", "设备的 t3 测试", "链路空闲 t3 后设备发送 TESTFR 生效"}, OwnTests},
    {{"T104-05", "w 个 I 帧内确认", "设备最迟在收到 w 个 I 帧或 t2 到期时确认"}, Acknowledges},
    {{"T104-06", "k 个未确认 I 帧停发", "未被确认的 I 帧达到 k 个时设备停止发送，确认后继续"},
     StopsAtK},
    {{"T104-07", "t1 超时关闭", "发出的 I 帧 t1 内未被确认时设备关闭连接"}, ClosesAfterT1},
    {{"T104-08", "错误的 N(S)", "收到发送序号不符的 I 帧时设备关闭连接"}, WrongSendSequence},
    {{"T104-09", "错误的 N(R)", "收到确认未发出帧的 N(R) 时设备关闭连接"}, WrongReceiveSequence},
    {{"T104-10", "不可能的 APDU 长度", "收到长度不可能的 APDU 时设备关闭连接"}, ImpossibleLength},
    {{"T104-11", "序号回绕", "发送与接收序号按模 32768 计数，越过 32767 回绕"}, SequenceWrap},
    {{"T104-12", "初始化结束", "设备以类型 70、传送原因 4 报告初始化结束"}, EndOfInit},
    {{"T104-13", "总召唤",
      "总召唤以 7 确认，对象以 20 传送，以 10 结束，公共地址相同，对象数与计划一致"},
     GeneralInterrogation<Link>},
    {{"T104-14", "电度召唤", "计数量召唤以 7 确认，对象以 37 传送，以 10 结束"},
     CounterInterrogation<Link>},
    {{"T104-15", "时钟同步", "时钟同步以 7 确认，确认中的时间有效且与下发时间一致"},
     ClockSync<Link>},
    {{"T104-16", "单点遥控 选择/执行", "选择与执行各以 7 确认，执行以 10 结束"},
     SingleSelectExecute<Link>},
    {{"T104-17", "单点遥控 直接执行", "不经选择的执行以 7 确认，以 10 结束"}, SingleDirect<Link>},
    {{"T104-18", "双点遥控 选择/执行", "选择与执行各以 7 确认，执行以 10 结束"},
     DoubleSelectExecute<Link>},
    {{"T104-19", "设定值 选择/执行", "短浮点设定值的选择与执行各以 7 确认"},
     SetpointSelectExecute<Link>},
    {{"T104-20", "设定值 直接执行", "不经选择的短浮点设定值以 7 确认"}, SetpointDirect<Link>},
    {{"T104-21", "撤销选择", "选择之后的停止激活（8）以 9 确认"}, Deactivation<Link>},
    {{"T104-22", "未选择的执行", "只接受先选择后执行的设备否定未经选择的执行"},
     ExecuteWithoutSelect<Link>},
    {{"T104-23", "未知地址的命令", "发往未知信息对象地址的命令以 47 且 P/N=1 否定"},
     UnknownAddress<Link>},
    {{"T104-24", "未知类型", "未知类型标识以 44 且 P/N=1 否定"}, UnknownType<Link>},
    {{"T104-25", "未知传送原因", "未知传送原因以 45 且 P/N=1 否定"}, UnknownCause<Link>},
    {{"T104-26", "未知公共地址", "发往未知公共地址的请求以 46 且 P/N=1 否定"},
     UnknownCommonAddress<Link>},
    {{"T104-27", "读已知地址", "读命令以该对象的当前值应答，传送原因 5"}, ReadKnown<Link>},
    {{"T104-28", "读未知地址", "读未知地址以 47 且 P/N=1 否定"}, ReadUnknown<Link>},
    {{"T104-29", "测试命令 107", "带时标的测试命令以 7 确认，测试序号不变"}, TestCommand107},
    {{"T104-30", "断线期间的事件", "缓存事件的设备在重新连接后送出断线期间的事件"}, BufferedEvents},
    {{"T104-31", "设备帧的有效性", "设备发出的每个字节都属于有效 APDU"}, LineCheck},
};

}  // namespace

std::span<const CaseDefinition> Iec104CaseTable() {
    return kCases;
}

}  // namespace orvo::conformance
