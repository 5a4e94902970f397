// The IEC 101 cases, for the balanced and the unbalanced line. Each opens
// the line itself and closes it at its end, so that no case depends on what
// an earlier one left behind.

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "conformance/app_cases.h"
#include "conformance/conformance_cases.h"
#include "conformance/probe_101.h"
#include "conformance/probe_104.h"
#include "iec60870/ft12_codec.h"

namespace orvo::conformance {

using namespace orvo::ft12;
using namespace orvo::iec60870;

namespace {

using namespace app;

// How long a request's application answer may take on the line (the
// polling of its data included).
constexpr int kAnswerMs = 5000;

// One case's serial line, opened through probe_ and given to the shared cases as their link L.
// Link-layer cases call Open() and talk to the probe themselves; the others call Start(). The
// context and outcome are held by reference and written in the destructor, so both must outlive
// the object.
class Line {
public:
    // Settings is static because it runs while the members are still being built. The target must
    // carry IEC 101 parameters; the pointer is followed without a check.
    Line(CaseContext& ctx, CaseOutcome& out) : ctx_(ctx), out_(out), probe_(Settings(ctx)) {
        const Iec101Params& p = *ctx.target.iec101;
        layout = Layout(ctx);
        ca = static_cast<uint16_t>(p.pubAddr);
        linkAddr = p.linkAddr;
    }
    // Runs on every return path of a case, so the frames reach the outcome whether it passed,
    // failed or stopped early. They appear only after the case has returned, not while it runs.
    ~Line() {
        probe_.Close();
        std::vector<std::string> lines = probe_.TakeLog();
        out_.frames.insert(out_.frames.end(), lines.begin(), lines.end());
        // Added up in the context over the whole run; LineCheck judges the sum at the end.
        ctx_.invalidOctets += probe_.InvalidOctets();
    }

    CProbe101& probe() { return probe_; }
    bool Balanced() const { return ctx_.target.Balanced(); }

    // Opens the port and nothing more: no link reset is sent. A port that cannot be opened says
    // nothing about the device, hence inconclusive.
    bool Open() {
        std::string why;
        if (probe_.Open(why)) return true;
        out_.Set(Verdict::Inconclusive, "无法打开串口：" + why);
        return false;
    }

    // Opens the port, brings up the link layer and, if the plan expects an end of initialisation,
    // takes it off the line. That wait is quietMs but at most one second: 300 stays 300, 3000
    // becomes 1000. Its absence is no failure here, and other ASDUs arriving meanwhile are
    // discarded.
    bool Start() {
        if (!Open()) return false;
        std::string why;
        if (!probe_.StartLink(why)) {
            out_.Set(Verdict::Inconclusive, "链路未能建立（" + why + "），无法进行本项测试");
            return false;
        }
        // Taken when it comes at once, so that no case mistakes it for its answer.
        if (ctx_.plan.endOfInit)
            WaitAsdu([](const AsduView& v) { return v.ti == M_EI_NA_1; },
                     static_cast<int>(std::min<uint32_t>(ctx_.plan.quietMs, 1000)));
        return true;
    }

    // ---- the application cases' link (app_cases.h) ----
    void Send(const Bytes& asdu) {
        std::string why;
        if (!probe_.SendAsdu(asdu, why)) sendProblem = why;
    }
    Bytes Asdu(uint8_t ti, uint8_t cot, uint16_t commonAddress, uint32_t ioa,
               const Bytes& element) const {
        return BuildAsdu(layout, ti, cot, commonAddress, ioa, element);
    }
    // Cause and common address are one octet when the parameter says 1 and two for other values;
    // the object address is fixed at two. Static, so that a request can be built before the line
    // is open.
    static AsduLayout Layout(const CaseContext& ctx) {
        const Iec101Params& p = *ctx.target.iec101;
        return {p.cotLen == 1 ? 1 : 2, p.pubAddrLen == 1 ? 1 : 2, 2};
    }
    static uint16_t CommonAddress(const CaseContext& ctx) {
        return static_cast<uint16_t>(ctx.target.iec101->pubAddr);
    }
    static Bytes MakeAsdu(const CaseContext& ctx, uint8_t ti, uint8_t cot, uint16_t commonAddress,
                          uint32_t ioa, const Bytes& element) {
        return BuildAsdu(Layout(ctx), ti, cot, commonAddress, ioa, element);
    }
    // Waits against one deadline, in slices of at most 200 ms so that a stop request is noticed
    // soon: 500 ms run as about 200, 200 and 100. ASDUs that `accept` refuses are dropped, not
    // kept for a later wait, so a filter must let through whatever the case needs to see.
    std::optional<AsduView> WaitAsdu(const std::function<bool(const AsduView&)>& accept, int ms) {
        const int64_t end = NowMs() + ms;
        while (!Stopped()) {
            const int64_t left = end - NowMs();
            if (left <= 0) return std::nullopt;
            std::optional<Bytes> asdu =
                probe_.NextAsdu(static_cast<int>(std::min<int64_t>(left, 200)));
            if (!asdu) continue;
            std::optional<AsduView> v = ViewOf(*asdu, layout);
            // An ASDU too short for its identifier gives no view and is passed over like one that
            // is not wanted.
            if (v && accept(*v)) return v;
        }
        return std::nullopt;
    }
    // The cause is left out of the match on purpose of the caller's check: a refusal has the same
    // type and address as a confirmation.
    std::optional<AsduView> Answer(uint8_t ti, uint32_t ioa, int ms) {
        return WaitAsdu([ti, ioa](const AsduView& v) { return v.ti == ti && v.ioa == ioa; }, ms);
    }
    // The callback may be unset, in which case the case runs to its own time limits. A stop ends a
    // wait with no ASDU, just as a timeout does.
    bool Stopped() const { return ctx_.stopRequested && ctx_.stopRequested(); }

    int answerMs = kAnswerMs;
    uint16_t ca = 1;
    int linkAddr = 1;
    AsduLayout layout;
    std::string sendProblem;

private:
    static Link101Settings Settings(const CaseContext& ctx) {
        const Iec101Params& p = *ctx.target.iec101;
        Link101Settings s;
        s.device = ctx.target.Where();
        s.baudRate = p.baudRate;
        s.dataBits = p.dataBits;
        s.parity = p.parity;
        s.stopBits = p.stopBits;
        s.balanced = ctx.target.Balanced();
        s.linkAddr = p.linkAddr;
        // Values other than 1 mean two octets, the same rule Layout applies to its lengths.
        s.linkAddrLen = p.linkAddrLen == 1 ? 1 : 2;
        return s;
    }

    CaseContext& ctx_;
    CaseOutcome& out_;
    CProbe101 probe_;
};

// A confirmation is the single character E5 or a frame from the secondary station with function 0.
// The direction has to be checked because function 0 from a primary station is a link reset. No
// answer counts as not confirmed.
bool IsAck(const std::optional<Frame101>& f) {
    return f && (f->single || (!f->Primary() && f->Function() == FN_ACK));
}

// ---- link layer ----

void ResetLink(CaseContext& ctx, CaseOutcome& out) {
    // Open() and not Start(), since the reset is itself under test and must be the first request
    // of the case.
    Line line(ctx, out);
    if (!line.Open()) return;
    CProbe101& p = line.probe();
    // A reset carries no valid frame count bit, so both flags are false; the data requests below
    // pass true and the next FCB.
    std::optional<Frame101> a = p.Request(p.Fixed(FN_RESET_LINK, false, false, line.linkAddr));
    if (!a) {
        out.Set(Verdict::Fail, "复位远方链路无应答");
        return;
    }
    if (!IsAck(a)) {
        out.Set(Verdict::Fail,
                Format("复位远方链路的应答功能码为 %d，应为确认（0）", a->Function()));
        return;
    }
    out.Set(Verdict::Pass,
            a->single ? "复位远方链路以单字符 E5 确认" : "复位远方链路以确认帧（功能码 0）应答");
}

void LinkStatus(CaseContext& ctx, CaseOutcome& out) {
    Line line(ctx, out);
    if (!line.Open()) return;
    CProbe101& p = line.probe();
    std::optional<Frame101> a = p.Request(p.Fixed(FN_REQUEST_STATUS, false, false, line.linkAddr));
    if (!a) {
        out.Set(Verdict::Fail, "请求链路状态无应答");
        return;
    }
    // The single character is ruled out first: it can confirm but has no function code, so it
    // cannot report a link status.
    if (a->single || a->Function() != FN_STATUS_OF_LINK) {
        out.Set(Verdict::Fail, "请求链路状态的应答不是链路状态（功能码 11）");
        return;
    }
    out.Set(Verdict::Pass, "请求链路状态以链路状态（功能码 11）应答");
}

void RepeatedFrame(CaseContext& ctx, CaseOutcome& out) {
    Line line(ctx, out);
    if (!line.Start()) return;
    CProbe101& p = line.probe();
    const Bytes gi = line.Asdu(C_IC_NA_1, COT_ACTIVATION, line.ca, 0, {QOI_STATION});
    // Built once and sent twice, so both copies are identical to the octet, FCB included. Calling
    // TakeFcb() again for the second would make it a new request, which the device would rightly
    // execute.
    const Bytes frame = p.Variable(FN_USER_DATA_CONFIRMED, true, p.TakeFcb(), gi);
    if (!IsAck(p.Request(frame))) {
        out.Set(Verdict::Inconclusive, "总召唤未被确认，无法检查重复帧");
        return;
    }
    // The same frame again, as after a lost confirmation: the FCB unchanged.
    if (!IsAck(p.Request(frame))) {
        out.Set(Verdict::Fail, "重复帧（FCB 未翻转）未被再次确认");
        return;
    }
    // The application layer shows whether the content ran twice: each executed interrogation
    // brings a confirmation and a termination of its own.
    int confirmations = 0;
    int terminations = 0;
    const int64_t end = NowMs() + line.answerMs;
    int64_t quietUntil = 0;
    // Ends on a stop, at the overall limit, or quietMs after the first termination; quietUntil is
    // 0 until then. With quietMs 2000 and a termination after 1200 ms, listening goes on to 3200
    // ms, as a second execution may only show once the first has finished.
    while (!line.Stopped() && NowMs() < end && (quietUntil == 0 || NowMs() < quietUntil)) {
        std::optional<AsduView> v =
            line.WaitAsdu([](const AsduView& a) { return a.ti == C_IC_NA_1; }, 200);
        if (!v) continue;
        if (v->cause == COT_ACT_CON) ++confirmations;
        // The counter rises only for terminations, because && skips it otherwise, and only the
        // first sets the quiet period; later ones do not extend it.
        if (v->cause == COT_ACT_TERM && ++terminations == 1)
            quietUntil = NowMs() + ctx.plan.quietMs;
    }
    // Zero fails as well as two: the link confirmed the frame, so its content must have been
    // executed once.
    if (confirmations != 1) {
        out.Set(Verdict::Fail,
                Format("重复帧之后设备确认了 %d 次总召唤，应只执行一次", confirmations));
        return;
    }
    out.Set(Verdict::Pass, "重复帧被再次确认，总召唤只执行了一次");
}

void ClassPolling(CaseContext& ctx, CaseOutcome& out) {
    // Checked before the line is opened, as only the unbalanced line has a master that polls.
    if (ctx.target.Balanced()) {
        out.Set(Verdict::NotApplicable, "平衡式传输中设备自行发送数据，不召唤一级/二级数据");
        return;
    }
    Line line(ctx, out);
    if (!line.Start()) return;
    CProbe101& p = line.probe();
    // Class 1 data waiting is announced with ACD in the answer to the request.
    const Bytes gi = line.Asdu(C_IC_NA_1, COT_ACTIVATION, line.ca, 0, {QOI_STATION});
    std::optional<Frame101> ack =
        p.Request(p.Variable(FN_USER_DATA_CONFIRMED, true, p.TakeFcb(), gi));
    if (!IsAck(ack)) {
        out.Set(Verdict::Inconclusive, "总召唤未被确认");
        return;
    }
    // The interrogation's own confirmation is waiting as class 1 data at this point, so an answer
    // without ACD would leave the master unaware of it.
    if (!p.LastAcd()) {
        out.Set(Verdict::Fail, "总召唤的确认中 ACD = 0，召唤的应答却在等待");
        return;
    }
    int frames = 0;
    // Polls while the latest answer still announces data. The limit of 1000 ends the case for a
    // device that never clears ACD.
    for (int polls = 0; p.LastAcd() && polls < 1000 && !line.Stopped(); ++polls) {
        // Each poll takes a fresh FCB; with an unchanged one the device would take it for a
        // repetition and send its previous answer again.
        std::optional<Frame101> a =
            p.Request(p.Fixed(FN_REQUEST_CLASS1, true, p.TakeFcb(), line.linkAddr));
        if (!a) {
            out.Set(Verdict::Fail, "一级数据召唤无应答");
            return;
        }
        // Counts only answers that carry user data, so polls answered with "no data" do not hide
        // an ACD that announced nothing.
        if (a->variable && a->Function() == FN_USER_DATA) ++frames;
    }
    // Reached with ACD still set only when the poll limit or a stop ended the loop.
    if (p.LastAcd()) {
        out.Set(Verdict::Fail, "一级数据取完后 ACD 仍为 1");
        return;
    }
    std::optional<Frame101> c2 =
        p.Request(p.Fixed(FN_REQUEST_CLASS2, true, p.TakeFcb(), line.linkAddr));
    // Three answers are in order: the single character, user data, or a report that none is
    // available. Having no class 2 data is not an error.
    if (!c2 || (!c2->single && c2->Function() != FN_NO_DATA && c2->Function() != FN_USER_DATA)) {
        out.Set(Verdict::Fail, "二级数据召唤的应答既不是用户数据也不是无所请求的数据");
        return;
    }
    if (frames == 0) {
        out.Set(Verdict::Fail, "ACD = 1，一级数据召唤却没有用户数据");
        return;
    }
    out.Set(Verdict::Pass,
            Format("ACD 宣告一级数据，一级召唤取到 %d 帧后 ACD 清零，二级召唤有应答", frames));
}

// Sends one frame the device must ignore, listens for quietMs, then sends a proper request.
// Silence alone would also fit an unplugged cable, so a pass needs the second answer.
void Silence(CaseContext& ctx, CaseOutcome& out, const char* what, bool badChecksum) {
    Line line(ctx, out);
    if (!line.Open()) return;
    CProbe101& p = line.probe();
    // Only one thing is wrong in each variant: the right address with a spoiled checksum, or a
    // well-formed frame to the next address, for instance 2 for a device at 1.
    Bytes frame =
        p.Fixed(FN_REQUEST_STATUS, false, false, badChecksum ? line.linkAddr : line.linkAddr + 1);
    // A fixed frame ends with its checksum and the stop octet, so the checksum is second from the
    // end. XOR with a non-zero value is certain to change it: 0x4A becomes 0x10.
    if (badChecksum) frame[frame.size() - 2] ^= 0x5A;
    p.SendRaw(frame);
    std::optional<Frame101> answer = p.Next(static_cast<int>(ctx.plan.quietMs));
    if (answer) {
        out.Set(Verdict::Fail, Format("设备应答了%s", what));
        return;
    }
    if (!p.Request(p.Fixed(FN_REQUEST_STATUS, false, false, line.linkAddr))) {
        out.Set(Verdict::Inconclusive, "正确的请求也无应答，线路不通");
        return;
    }
    out.Set(Verdict::Pass, Format("设备对%s保持沉默，对正确的请求有应答", what));
}

void BadChecksum(CaseContext& ctx, CaseOutcome& out) {
    Silence(ctx, out, "校验和错误的帧", true);
}

void WrongLinkAddress(CaseContext& ctx, CaseOutcome& out) {
    Silence(ctx, out, "发往其他链路地址的帧", false);
}

void EndOfInit101(CaseContext& ctx, CaseOutcome& out) {
    if (!ctx.plan.endOfInit) {
        out.Set(Verdict::NotApplicable, "测试计划：设备不发送初始化结束");
        return;
    }
    Line line(ctx, out);
    if (!line.Open()) return;
    std::string why;
    // Calls the probe directly, since Start() would take the end of initialisation off the line
    // before this case could see it.
    if (!line.probe().StartLink(why)) {
        out.Set(Verdict::Inconclusive, "链路未能建立：" + why);
        return;
    }
    std::optional<AsduView> v =
        line.WaitAsdu([](const AsduView& a) { return a.ti == M_EI_NA_1; }, line.answerMs);
    if (!v) {
        out.Set(Verdict::Fail, "复位链路后未收到初始化结束（类型 70）");
        return;
    }
    if (v->cause != COT_INITIALISED || v->ca != line.ca) {
        // c_str() points into a temporary that lives until the whole statement ends, so it is
        // still valid while Format reads it.
        out.Set(Verdict::Fail, Format("初始化结束的%s，公共地址 %u", CauseText(*v).c_str(), v->ca));
        return;
    }
    out.Set(Verdict::Pass, "复位链路后收到初始化结束（类型 70，传送原因 4）");
}

void TestCommand104(CaseContext& ctx, CaseOutcome& out) {
    Line line(ctx, out);
    if (!line.Start()) return;
    // The low octet goes first, so 0x55AA is sent as AA 55. The same two octets serve for the
    // comparison below.
    const Bytes fbp{static_cast<uint8_t>(FBP_TEST & 0xFF), static_cast<uint8_t>(FBP_TEST >> 8)};
    line.Send(line.Asdu(C_TS_NA_1, COT_ACTIVATION, line.ca, 0, fbp));
    std::optional<AsduView> con = line.Answer(C_TS_NA_1, 0, line.answerMs);
    if (!con) {
        out.Set(Verdict::Fail, "未收到测试命令确认");
        return;
    }
    if (con->cause != COT_ACT_CON || con->negative) {
        out.Set(Verdict::Fail, "应答为" + CauseText(*con));
        return;
    }
    const size_t at = con->elementOffset;
    // The length is tested first, and || stops there, so a confirmation without the test word is
    // not read past its end.
    if (con->bytes.size() < at + 2 || con->bytes[at] != fbp[0] || con->bytes[at + 1] != fbp[1]) {
        out.Set(Verdict::Fail, "确认中的固定测试字不是 55AA");
        return;
    }
    out.Set(Verdict::Pass, "测试命令（104）被确认，固定测试字一致");
}

// Sends nothing and opens no line: it judges the octets counted as each earlier Line closed. It
// therefore belongs after the other cases, and run alone it passes with a count of 0.
void LineCheck(CaseContext& ctx, CaseOutcome& out) {
    if (ctx.invalidOctets > 0) {
        out.Set(Verdict::Fail,
                Format("本次测试中设备发出 %zu 个字节不构成有效帧", ctx.invalidOctets));
        return;
    }
    out.Set(Verdict::Pass, "本次测试中设备发出的每个字节都属于有效帧");
}

// Each entry pairs an identifier, title and expectation with its function; the shared templates
// are instantiated for Line here. T101-25 stands last because it sums up the others.
const CaseDefinition kCases[] = {
    {{"T101-01", "复位远方链路", "复位远方链路以确认（功能码 0 或单字符 E5）应答"}, ResetLink},
    {{"T101-02", "请求链路状态", "请求链路状态以链路状态（功能码 11）应答"}, LinkStatus},
    {{"T101-03", "FCB 重复帧", "FCB 未翻转的重复帧被再次应答，其内容不执行第二次"}, RepeatedFrame},
    {{"T101-04", "一级/二级数据与 ACD", "ACD 宣告一级数据，一级数据取完后 ACD 清零"}, ClassPolling},
    {{"T101-05", "校验和错误", "对校验和错误的帧保持沉默"}, BadChecksum},
    {{"T101-06", "错误的链路地址", "对发往其他链路地址的帧保持沉默"}, WrongLinkAddress},
    {{"T101-07", "初始化结束", "复位链路后设备以类型 70、传送原因 4 报告初始化结束"}, EndOfInit101},
    {{"T101-08", "总召唤",
      "总召唤以 7 确认，对象以 20 传送，以 10 结束，公共地址相同，对象数与计划一致"},
     GeneralInterrogation<Line>},
    {{"T101-09", "电度召唤", "计数量召唤以 7 确认，对象以 37 传送，以 10 结束"},
     CounterInterrogation<Line>},
    {{"T101-10", "时钟同步", "时钟同步以 7 确认，确认中的时间有效且与下发时间一致"},
     ClockSync<Line>},
    {{"T101-11", "单点遥控 选择/执行", "选择与执行各以 7 确认，执行以 10 结束"},
     SingleSelectExecute<Line>},
    {{"T101-12", "单点遥控 直接执行", "不经选择的执行以 7 确认，以 10 结束"}, SingleDirect<Line>},
    {{"T101-13", "双点遥控 选择/执行", "选择与执行各以 7 确认，执行以 10 结束"},
     DoubleSelectExecute<Line>},
    {{"T101-14", "设定值 选择/执行", "短浮点设定值的选择与执行各以 7 确认"},
     SetpointSelectExecute<Line>},
    {{"T101-15", "设定值 直接执行", "不经选择的短浮点设定值以 7 确认"}, SetpointDirect<Line>},
    {{"T101-16", "撤销选择", "选择之后的停止激活（8）以 9 确认"}, Deactivation<Line>},
    {{"T101-17", "未选择的执行", "只接受先选择后执行的设备否定未经选择的执行"},
     ExecuteWithoutSelect<Line>},
    {{"T101-18", "未知地址的命令", "发往未知信息对象地址的命令以 47 且 P/N=1 否定"},
     UnknownAddress<Line>},
    {{"T101-19", "未知类型", "未知类型标识以 44 且 P/N=1 否定"}, UnknownType<Line>},
    {{"T101-20", "未知传送原因", "未知传送原因以 45 且 P/N=1 否定"}, UnknownCause<Line>},
    {{"T101-21", "未知公共地址", "发往未知公共地址的请求以 46 且 P/N=1 否定"},
     UnknownCommonAddress<Line>},
    {{"T101-22", "读已知地址", "读命令以该对象的当前值应答，传送原因 5"}, ReadKnown<Line>},
    {{"T101-23", "读未知地址", "读未知地址以 47 且 P/N=1 否定"}, ReadUnknown<Line>},
    {{"T101-24", "测试命令 104", "测试命令以 7 确认，固定测试字不变"}, TestCommand104},
    {{"T101-25", "设备帧的有效性", "设备发出的每个字节都属于有效帧"}, LineCheck},
};

}  // namespace

// The span refers to the static table and copies nothing, so it stays valid for the whole run.
std::span<const CaseDefinition> Iec101CaseTable() {
    return kCases;
}

}  // namespace orvo::conformance
