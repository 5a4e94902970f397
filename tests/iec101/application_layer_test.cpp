// The 101 application layer: decoding of received ASDUs, command
// confirmations (negative ones included) and the operator's commands.

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "iec101_harness.h"
#include "iec60870/point_format.h"
#include "platform/local_time.h"
#include "support/command_outcomes.h"

namespace orvo {
namespace {

using test::Bytes;
using test::MasterOnPty;
using test::Views;

// Feeds hand-built ASDUs and operator commands to a CIec101Thread and checks what it reports and
// sends. The decode tests call DecodeAsdu directly, with no link. Most command tests go through
// LinkedMaster, which brings the link up first; Answer then plays the outstation, and Decode takes
// apart the frames the master sent. Results are read from the collected views, from the command
// events in a mailbox and from the master's control state. Logs, events and frames build up, so
// tests clear or drain them before the step they want to check.
struct Point {
    int kind;
    int point;
    std::string value;
    bool operator==(const Point&) const = default;
};

// Cuts the updates down to kind, number and displayed text, so that a whole list compares with one
// ==. Values are therefore compared as formatted: a float of 1.5 has to read "1.500".
std::vector<Point> PointsOf(Views& views) {
    std::vector<Point> out;
    for (const PointUpdate& p : views.Points()) out.push_back({p.kind, p.point, PointValueText(p)});
    return out;
}

// Negative values come out in two's complement: -300 gives 0xD4, 0xFE.
Bytes Le16(int v) {
    return {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>(v >> 8)};
}
Bytes Le32(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}
// Copies the bit pattern instead of converting the number: 1.5f is 0x3FC00000 and goes out as 00
// 00 C0 3F.
Bytes Float(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return Le32(v);
}
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The object count n is given apart from the body, so a case can announce more objects than its
// bytes hold. Empty points together with empty lines mean that the ASDU is dropped without a word.
struct DecodeCase {
    const char* name;
    int ti;
    bool sq;
    int n;
    Bytes body;
    std::vector<Point> points;
    std::vector<std::string> lines;  // message view, in order
};

TEST(Iec101Decode, PointTypesTotalsAndOtherTypes) {
    const Bytes cp24 = Cat({Le16(12345), {0x07}});  // 12.345 s past minute 7
    // Milliseconds 59999, minute 0x3B = 59, hour 0x17 = 23, day 31 with weekday 7 in the top three
    // bits, month 12, year 26: 2026-12-31 23:59:59.999.
    const Bytes cp56 = Cat({Le16(59999), {0x3B, 0x17, 0x1F | (7 << 5), 0x0C, 26}});
    // Point numbers are the address less the base of its kind: status address 5 is point 4,
    // measured value 0x4003 is point 2, total 0x6403 is point 2. With SQ1 the body has one address
    // and the following elements count up from it; with SQ0 each object brings its own. A short
    // body is dropped whole: two scaled values need 2 x 5 = 10 bytes, so with 9 not even the first
    // one is shown.
    const DecodeCase cases[] = {
        {"single points SQ1 from address 5",
         1,
         true,
         3,
         {0x05, 0x00, 0x01, 0x00, 0x81},
         {{0, 4, "1"}, {0, 5, "0"}, {0, 6, "1"}},
         {"单点遥信(SQ1)：起始点号=4 数量=3"}},
        {"single points SQ0",
         1,
         false,
         2,
         {0x03, 0x00, 0x01, 0x0A, 0x00, 0xF0},
         {{0, 2, "1"}, {0, 9, "0"}},
         {"单点遥信(SQ0)：数量=2"}},
        {"double point", 3, false, 1, {0x02, 0x00, 0x02}, {{0, 1, "2"}}, {"双点遥信(SQ0)：数量=1"}},
        {"double points SQ1",
         3,
         true,
         2,
         {0x01, 0x00, 0x01, 0x03},
         {{0, 0, "1"}, {0, 1, "3"}},
         {"双点遥信(SQ1)：起始点号=0 数量=2"}},
        {"scaled one byte short",
         11,
         false,
         2,
         Cat({Le16(0x4001), {1, 0, 0}, Le16(0x4002), {1, 0}}),
         {},
         {}},
        {"scaled 0xFFFF is -1",
         11,
         false,
         1,
         Cat({Le16(0x4003), {0xFF, 0xFF, 0x00}}),
         {{1, 2, "-1"}},
         {"遥测(SQ0,ASDU11)：数量=1"}},
        {"normalised SQ1",
         9,
         true,
         2,
         Cat({Le16(0x4001), {100, 0, 0}, {0xFE, 0xFF, 0}}),
         {{1, 0, "100"}, {1, 1, "-2"}},
         {"遥测(SQ1,ASDU9)：起始点号=0 数量=2"}},
        {"short float 1.5",
         13,
         false,
         1,
         Cat({Le16(0x4005), Float(1.5f), {0}}),
         {{1, 4, "1.500"}},
         {"短浮点遥测(SQ0)：数量=1"}},
        {"short float SQ1 one byte short",
         13,
         true,
         2,
         Cat({Le16(0x4005), Float(1.5f), {0}, {1, 2, 3, 4}}),
         {},
         {}},
        {"normalised without quality SQ1",
         21,
         true,
         2,
         Cat({Le16(0x4002), Le16(-300), Le16(7)}),
         {{1, 1, "-300"}, {1, 2, "7"}},
         {"遥测(SQ1,ASDU21)：起始点号=1 数量=2"}},
        {"single point with CP24Time2a",
         2,
         false,
         1,
         Cat({Le16(8), {0x01}, cp24}),
         {{0, 7, "1"}},
         {"SOE(短时标)：点号=7 值=1 时间=07:12.345"}},
        {"single point with CP56Time2a",
         30,
         false,
         1,
         Cat({Le16(3), {0x00}, cp56}),
         {{0, 2, "0"}},
         {"SOE(CP56)：点号=2 值=0 时间=2026-12-31 23:59:59.999"}},
        {"totals SQ0",
         15,
         false,
         2,
         Cat({Le16(0x6401), Le32(123456), {0}, Le16(0x6403), Le32(static_cast<uint32_t>(-5)), {0}}),
         {{2, 0, "123456"}, {2, 2, "-5"}},
         {"电能报文(ASDU15,SQ0)：数量=2"}},
        {"totals SQ1 missing its address",
         15,
         true,
         2,
         Cat({Le32(1), {0}, Le32(2), {0}}),
         {},
         {"电能报文(SQ=1)长度不足，已丢弃"}},
        {"totals SQ0 short",
         15,
         false,
         2,
         Cat({Le16(0x6401), Le32(1), {0}}),
         {},
         {"电能报文(SQ=0)长度不足，已丢弃"}},
        {"totals shorter than one object",
         15,
         false,
         1,
         {1, 2, 3},
         {},
         {"电能报文长度不足，已丢弃"}},
        {"float totals SQ1",
         206,
         true,
         2,
         Cat({Le16(0x6402), Float(2.25f), {0}, Float(-1.0f), {0}}),
         {{2, 1, "2.250"}, {2, 2, "-1.000"}},
         {"电能报文(ASDU206,SQ1)：起始点号=1 数量=2"}},
        {"float totals with 12-byte values",
         207,
         false,
         1,
         Cat({Le16(0x6401), Float(0.5f), Bytes(8, 0)}),
         {{2, 0, "0.500"}},
         {"电能报文(ASDU207,SQ0)：数量=1"}},
        {"double point with CP56Time2a",
         31,
         false,
         1,
         Cat({Le16(3), {0x82}, cp56}),
         {{0, 2, "2"}},
         {"双点遥信(CP56时标)：点号=2 值=2 品质=IV 时间=2026-12-31 23:59:59.999"}},
        {"end of initialisation", 70, false, 1, {0, 0, 0}, {}, {"收到初始化结束报文 M_EI_NA_1"}},
        // Answers to commands read as the 104 master reads them.
        {"interrogation confirmed", 100, false, 1, {0, 0, 20}, {}, {"总召激活确认"}},
        {"regulating step selected",
         47,
         false,
         1,
         {0x01, 0x60, 0x82},
         {},
         {"步调节命令预置确认成功!"}},
        {"counter interrogation answer", 101, false, 1, {0, 0, 5}, {}, {"电能召唤激活确认"}},
        {"no objects", 1, false, 0, {0x01, 0x00, 0x01}, {}, {}},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // New views and a new master for each case, so that no point or line carries over into the
        // next comparison.
        Views views;
        CIec101Thread master;
        // The 7 is the cause, activation confirmation. The monitored types decode with it all the
        // same, and the interrogation and step command cases need it to be read as confirmations.
        master.DecodeAsdu(c.n, c.ti, c.sq, 7, false, c.body.data(),
                          static_cast<int>(c.body.size()));
        EXPECT_EQ(PointsOf(views), c.points);
        EXPECT_EQ(views.Messages(), c.lines);
    }
}

TEST(Iec101Decode, TotalsRejectionsAreRed) {
    Views views;
    CIec101Thread master;
    const Bytes body{1, 2, 3};
    master.DecodeAsdu(1, 15, false, 3, false, body.data(), 3);
    // msgLog is read directly below, for the colour that the plain message texts do not show, so
    // the pending messages have to be drained into it first.
    views.Drain();
    ASSERT_EQ(views.msgLog.size(), 1u);
    EXPECT_EQ(std::get<TextBuffer>(views.msgLog[0].payload).colour, COLOR_RED);
}

// ---------------------------------------------------------------- commands

// A master put straight into a step of the select-before-operate sequence.
struct StateSetMaster : CIec101Thread {
    using IOrvoMaster::ControlState;
};

// A master whose link is up, with the clock standing still so that only the
// operator's commands send anything.
struct LinkedMaster {
    // The order of the members matters: follower takes the address of events, so the mailbox is
    // built before it and destroyed after it, and views outlives the master in m.
    Views views;
    MasterOnPty<CIec101Thread> m;
    Mailbox events;
    CWndInfo follower{VIEW_COMMANDS, &events};

    // Brings the link up by answering the master's first frame, then throws away the lines and
    // events of the start-up, so that a test sees only what its own commands cause.
    explicit LinkedMaster(Iec101Params p = {}) : m(p) {
        m.Run(300);
        EXPECT_EQ(m.Sent().size(), 1u);  // request status of link
        m.Feed(test::Fixed(0x00));
        EXPECT_TRUE(m.master->LinkState().linkUp);
        views.Clear();
        events.TakeBatch();
    }
    // The ASDU the outstation sends back.
    void Answer(uint8_t ti, uint8_t causeByte, const Bytes& objects) {
        // The low six bits of causeByte are the cause and 0x40 marks a negative answer: 7 confirms
        // an activation, 0x47 refuses it.
        m.Feed(test::Variable(0x08, ti, 0x01, causeByte, objects));
    }
    // The command events since the last call (support/command_outcomes.h).
    std::vector<std::string> Outcomes() { return test::OutcomesOf(events.TakeBatch()); }
};

// TI, cause and information object of a frame the master sent (2-byte fields).
struct SentAsdu {
    // The -1 defaults match no real type or cause, so a frame that Decode cannot read fails the
    // comparison instead of passing as a zero.
    int ti = -1, cause = -1;
    Bytes objects;
};
SentAsdu Decode(const Bytes& f) {
    SentAsdu a;
    // 13 bytes come before the objects, and the checksum and end byte follow them, so 15 is the
    // shortest frame that can be cut this way.
    if (f.size() < 15 || f[0] != 0x68) return a;
    a.ti = f[7];
    a.cause = f[9];
    // The objects start after the 4-byte header, control byte, 2-byte link address, type,
    // qualifier, 2-byte cause and 2-byte common address.
    a.objects.assign(f.begin() + 13, f.end() - 2);
    return a;
}

TEST(Iec101Commands, RefusedWhileTheLinkIsDown) {
    struct Op {
        const char* name;
        std::function<void(CIec101Thread&)> call;
        const char* line;
    };
    const Op ops[] = {
        {"interrogation", [](CIec101Thread& t) { t.GeneralInterrogation(); },
         "链路尚未建立，总召指令未下发"},
        {"clock", [](CIec101Thread& t) { t.ClockSync(); }, "链路尚未建立，对时指令未下发"},
        {"select", [](CIec101Thread& t) { t.SelectControl(0x6001, 1); },
         "链路尚未建立，遥控指令未下发"},
        {"execute", [](CIec101Thread& t) { t.ExecuteControl(); }, "链路尚未建立，遥控指令未下发"},
        {"setpoint", [](CIec101Thread& t) { t.Setpoint(0x6201, 1.0f); },
         "链路尚未建立，遥调指令未下发"},
    };
    for (const Op& op : ops) {
        SCOPED_TRACE(op.name);
        Views views;
        MasterOnPty<StateSetMaster> m;
        // A confirmed select is forced although there is no link. Execute would otherwise stop at
        // its demand for a select, and the select case shows that the link is checked before the
        // busy state.
        m.master->ControlState = CONTROL_SELECT_CONFIRMED;
        views.Clear();
        op.call(*m.master);
        EXPECT_EQ(views.Output(), std::vector<std::string>{op.line});
        EXPECT_EQ(std::get<TextBuffer>(views.outLog[0].payload).colour, COLOR_RED);
        EXPECT_TRUE(m.Sent(50).empty());
        // A refused command leaves the sequence where it was; it does not drop the select.
        EXPECT_EQ(m.master->ControlStateNow(), CONTROL_SELECT_CONFIRMED);
    }
    // Cancel has no check of its own: the state still returns to idle.
    Views views;
    MasterOnPty<StateSetMaster> m;
    m.master->ControlState = CONTROL_SELECT_CONFIRMED;
    views.Clear();
    m.master->CancelControl();
    EXPECT_EQ(m.master->ControlStateNow(), CONTROL_IDLE);
    EXPECT_EQ(views.Output(), std::vector<std::string>{"遥控已取消"});
    EXPECT_TRUE(m.Sent(50).empty());
}

// The object address field has two octets: a larger address would be cut
// and reach another point. A setpoint must be a finite single-precision value.
TEST(Iec101Commands, AddressesOutsideTheFieldAndNonFiniteSetpointsAreRefused) {
    // Cut to two octets, 65536 would become address 0, -1 would become 65535 and 90000 would
    // become 24464. The refusal has to come before any frame is built, and the line names the
    // value as the operator gave it.
    const struct {
        const char* name;
        std::function<void(CIec101Thread&)> call;
        const char* line;
    } ops[] = {
        {"select 65536", [](CIec101Thread& t) { t.SelectControl(65536, 1); },
         "信息体地址 65536 超出范围 0~65535，遥控预置未下发"},
        {"select -1", [](CIec101Thread& t) { t.SelectControl(-1, 1); },
         "信息体地址 -1 超出范围 0~65535，遥控预置未下发"},
        {"setpoint 90000", [](CIec101Thread& t) { t.Setpoint(90000, 1.0f); },
         "信息体地址 90000 超出范围 0~65535，遥调未下发"},
        {"setpoint inf",
         [](CIec101Thread& t) { t.Setpoint(0x6201, std::numeric_limits<float>::infinity()); },
         "遥调值 inf 无效：须为有限数且在单精度浮点范围 ±3.40282e+38 内，遥调未下发"},
    };
    LinkedMaster t;
    for (const auto& op : ops) {
        SCOPED_TRACE(op.name);
        t.views.Clear();
        op.call(*t.m.master);
        EXPECT_EQ(t.views.Output(), std::vector<std::string>{op.line});
        EXPECT_EQ(std::get<TextBuffer>(t.views.outLog[0].payload).colour, COLOR_RED);
        EXPECT_TRUE(t.m.Sent(20).empty());
        EXPECT_EQ(t.m.master->ControlStateNow(), CONTROL_IDLE);
    }
    // 65535 is the last address that fits. Its object is FF FF and then 0x81: the select bit 0x80
    // with the value 1.
    t.m.master->SelectControl(65535, 1);
    auto frames = t.m.Sent();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(Decode(frames[0]).objects, (Bytes{0xFF, 0xFF, 0x81}));
}

TEST(Iec101Commands, SelectExecuteAndTermination) {
    LinkedMaster t;
    auto& m = t.m;
    // Walks the whole sequence: idle, select sent, select confirmed, execute sent, and back to
    // idle on the execute confirmation.
    m.master->SelectControl(0x6002, 1);
    auto frames = m.Sent();
    ASSERT_EQ(frames.size(), 1u);
    // In 0x73 the frame count bit 0x20 is set. The execute below is the next new frame, so the bit
    // toggles and its control byte is 0x53.
    EXPECT_EQ(frames[0][4], 0x73);  // first user data after the link came up
    SentAsdu a = Decode(frames[0]);
    EXPECT_EQ(a.ti, 45);
    EXPECT_EQ(a.cause, 6);
    EXPECT_EQ(a.objects, (Bytes{0x02, 0x60, 0x81}));
    EXPECT_EQ(m.master->ControlStateNow(), CONTROL_SELECT_SENT);

    // Busy while the select is pending; no execute before it is confirmed.
    m.master->SelectControl(0x6003, 0);
    // Both refused calls must leave the pending select alone, since the confirmation that follows
    // still has to match it.
    m.master->ExecuteControl();
    EXPECT_TRUE(m.Sent(50).empty());
    auto out = t.views.Output();
    EXPECT_EQ(out, (std::vector<std::string>{"发送遥控预置: 点号=24578, 值=1",
                                             "遥控状态忙,请稍后重试", "请先预置成功后再执行"}));

    t.Answer(45, 7, {0x02, 0x60, 0x81});
    EXPECT_EQ(m.master->ControlStateNow(), CONTROL_SELECT_CONFIRMED);
    // The two refusals were told at once, before the confirmation.
    EXPECT_EQ(t.Outcomes(),
              (std::vector<std::string>{"NotSent Select: 遥控状态忙,请稍后重试",
                                        "NotSent Execute: 请先预置成功后再执行", "Select 7"}));
    EXPECT_TRUE(test::Contains(t.views.Messages(), "遥控预置确认成功!"));

    // Execute takes no arguments: address and value come from the confirmed select. The object is
    // the same but for the select bit, 0x01 instead of 0x81.
    m.master->ExecuteControl();
    frames = m.Sent();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0][4], 0x53);
    EXPECT_EQ(Decode(frames[0]).objects, (Bytes{0x02, 0x60, 0x01}));
    EXPECT_EQ(m.master->ControlStateNow(), CONTROL_EXECUTE_SENT);

    // The confirmation of the execute, not the termination, frees the control and shows the result
    // as a point of kind 3; 0x6002 is point 1.
    t.Answer(45, 7, {0x02, 0x60, 0x01});
    EXPECT_EQ(m.master->ControlStateNow(), CONTROL_IDLE);
    EXPECT_EQ(PointsOf(t.views), (std::vector<Point>{{3, 1, "1(合)"}}));
    // The termination, cause 10, arrives when the state is already idle and must still reach the
    // follower and the message view.
    t.Answer(45, 10, {0x02, 0x60, 0x01});
    EXPECT_EQ(t.Outcomes(), (std::vector<std::string>{"Execute 7", "Execute 10"}));
    EXPECT_TRUE(test::Contains(t.views.Messages(), "遥控操作完成"));
}

// A select exists from its sending until it is executed, refused,
// terminated, deselected or timed out: a cancel deselects it whether or not
// it was confirmed, and sends nothing when none exists.
TEST(Iec101Commands, CancelDeselectsOnlyASelectThatExists) {
    LinkedMaster t;
    auto& m = t.m;
    m.master->CancelControl();  // nothing selected
    m.master->SelectControl(0x6001, 0);
    ASSERT_EQ(m.Sent().size(), 1u);
    // A time-out only resets the state and sends nothing, so the cancel after it finds no select
    // to take back.
    m.master->EndControlWait(IOrvoMaster::ControlWaitEnd::TimedOut);
    m.master->CancelControl();  // the select timed out: it no longer exists
    EXPECT_TRUE(m.Sent(50).empty());
    EXPECT_EQ(m.master->ControlStateNow(), CONTROL_IDLE);

    for (bool confirmed : {false, true}) {
        SCOPED_TRACE(confirmed ? "confirmed" : "sent");
        m.master->SelectControl(0x6001, 0);
        // Takes the select frame out of the way, so that the next Sent holds the deactivation
        // alone.
        m.Sent();
        if (confirmed) t.Answer(45, 7, {0x01, 0x60, 0x80});
        t.Outcomes();
        m.master->CancelControl();
        auto frames = m.Sent();
        ASSERT_EQ(frames.size(), 1u);
        SentAsdu a = Decode(frames[0]);
        // Cause 8 is deactivation. The object repeats the select's, select bit included, so that
        // the outstation can tell which select is meant.
        EXPECT_EQ(a.cause, 8);
        EXPECT_EQ(a.objects, (Bytes{0x01, 0x60, 0x80}));
        // Cause 9 confirms the deactivation. The state is idle by then, and the event is still
        // passed on.
        t.Answer(45, 9, {0x01, 0x60, 0x80});
        EXPECT_EQ(t.Outcomes(), (std::vector<std::string>{"Cancel 9"}));
        EXPECT_EQ(m.master->ControlStateNow(), CONTROL_IDLE);
    }
    EXPECT_TRUE(test::Contains(t.views.Output(), "收到遥控撤销确认"));
}

// The dialog that closes with a select outstanding cancels it; a new select
// goes out at once, and the late confirmation of the old deactivation does
// not end it.
TEST(Iec101Commands, ClosingTheDialogCancelsAndTheNextSelectGoesOn) {
    LinkedMaster t;
    auto& m = t.m;
    m.master->SelectControl(0x6001, 0);
    t.Answer(45, 7, {0x01, 0x60, 0x80});
    m.Sent();
    t.views.Clear();
    // Closed differs from TimedOut: the select still stands at the outstation, so a deactivation
    // goes out, and the state turns idle without waiting for its answer.
    m.master->EndControlWait(IOrvoMaster::ControlWaitEnd::Closed);
    auto frames = m.Sent();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(Decode(frames[0]).cause, 8);
    EXPECT_EQ(t.views.Output(), std::vector<std::string>{"遥控已取消"});
    EXPECT_EQ(m.master->ControlStateNow(), CONTROL_IDLE);

    m.master->SelectControl(0x6002, 1);
    ASSERT_EQ(m.Sent().size(), 1u);
    t.Outcomes();
    // The answer carries 0x6001 while 0x6002 is pending. Taking it for the new select would free
    // the control too early and leave that select's own confirmation without a match.
    t.Answer(45, 9, {0x01, 0x60, 0x80});
    EXPECT_TRUE(test::Contains(t.views.Output(), "收到遥控撤销确认"));
    EXPECT_EQ(m.master->ControlStateNow(), CONTROL_SELECT_SENT);
    EXPECT_EQ(t.Outcomes(), (std::vector<std::string>{"Cancel 9"}))
        << "the late confirmation ends the old select, not the new one";

    // A time-out frees the control without a frame.
    m.master->EndControlWait(IOrvoMaster::ControlWaitEnd::TimedOut);
    EXPECT_EQ(m.master->ControlStateNow(), CONTROL_IDLE);
    EXPECT_TRUE(m.Sent().empty());
}

// stateBefore decides how far the test drives the sequence before the refusal. sco is the command
// byte sent back: 0x81 for a select, 0x01 for an execute.
struct RefusalCase {
    const char* name;
    int stateBefore;  // select sent, or execute sent
    uint8_t causeByte;
    uint8_t sco;
    const char* line;
};

TEST(Iec101Commands, NegativeConfirmationIsARefusal) {
    const RefusalCase cases[] = {
        {"select refused", CONTROL_SELECT_SENT, 0x47, 0x81,
         "从站否定遥控预置：点号=1，信息体地址=24578，原因=否定的激活确认（COT=7）"},
        {"execute refused", CONTROL_EXECUTE_SENT, 0x47, 0x01,
         "从站否定遥控执行：点号=1，信息体地址=24578，原因=否定的激活确认（COT=7）"},
        {"unknown object address", CONTROL_SELECT_SENT, 0x6F, 0x81,
         "从站否定遥控预置：点号=1，信息体地址=24578，原因=未知的信息对象地址（COT=47）"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        LinkedMaster t;
        auto& m = t.m;
        m.master->SelectControl(0x6002, 1);
        if (c.stateBefore == CONTROL_EXECUTE_SENT) {
            t.Answer(45, 7, {0x02, 0x60, 0x81});
            m.master->ExecuteControl();
        }
        // For the execute case this drops the event of the select's confirmation, so that only the
        // refusal is left to compare.
        t.Outcomes();
        t.views.Clear();
        t.Answer(45, c.causeByte, {0x02, 0x60, c.sco});
        EXPECT_EQ(m.master->ControlStateNow(), CONTROL_IDLE);
        // The event carries the cause without the negative bit, then a minus sign: 0x47 gives
        // "7-", and 0x6F & 0x3F = 47 gives "47-".
        const std::string refused =
            std::string(c.stateBefore == CONTROL_EXECUTE_SENT ? "Execute " : "Select ") +
            std::to_string(c.causeByte & 0x3F) + "-";
        EXPECT_EQ(t.Outcomes(), std::vector<std::string>{refused});
        auto out = t.views.Output();
        EXPECT_EQ(out, std::vector<std::string>{c.line});
        EXPECT_EQ(std::get<TextBuffer>(t.views.outLog[0].payload).colour, COLOR_RED);
        // A refused command changed nothing at the outstation, so no point may be shown; only a
        // positive execute confirmation makes one.
        EXPECT_TRUE(PointsOf(t.views).empty());
        // After the refusal a new select goes through at once.
        m.Sent();
        m.master->SelectControl(0x6002, 1);
        EXPECT_EQ(m.Sent().size(), 1u);
    }
}

TEST(Iec101Commands, SetpointConfirmedAndRefused) {
    LinkedMaster t;
    auto& m = t.m;
    // 0x6203 is 25091 in the output line and point 2 in the views, counted from 0x6201.
    m.master->Setpoint(0x6203, 12.5f);
    auto frames = m.Sent();
    ASSERT_EQ(frames.size(), 1u);
    SentAsdu a = Decode(frames[0]);
    EXPECT_EQ(a.ti, 50);
    EXPECT_EQ(a.cause, 6);
    // Address, the four bytes of the float and a zero qualifier byte: seven bytes in all.
    EXPECT_EQ(a.objects, Cat({{0x03, 0x62}, Float(12.5f), {0x00}}));
    EXPECT_EQ(t.views.Output(), std::vector<std::string>{"发送遥调: 点号=25091, 值=12.500"});

    t.Answer(50, 7, Cat({{0x03, 0x62}, Float(12.5f), {0x00}}));
    EXPECT_EQ(t.Outcomes(), std::vector<std::string>{"Setpoint 7"});
    // The point of kind 4 comes from the confirmation. The refused -3.0 further down leaves no
    // point.
    EXPECT_EQ(PointsOf(t.views), (std::vector<Point>{{4, 2, "12.500"}}));
    EXPECT_TRUE(test::Contains(t.views.Messages(), "遥调确认成功!"));
    t.views.Clear();

    m.master->Setpoint(0x6203, -3.0f);
    t.Answer(50, 0x47, Cat({{0x03, 0x62}, Float(-3.0f), {0x00}}));
    EXPECT_EQ(t.Outcomes(), std::vector<std::string>{"Setpoint 7-"});
    auto out = t.views.Output();
    EXPECT_FALSE(test::Contains(t.views.Messages(), "遥调确认成功!"));
    EXPECT_TRUE(test::Contains(
        out, "从站否定遥调：点号=2，信息体地址=25091，值=-3.000，原因=否定的激活确认（COT=7）"));
    EXPECT_TRUE(PointsOf(t.views).empty());
}

TEST(Iec101Commands, ClockSyncCarriesTheLocalTime) {
    // A fixed clock makes the time bytes in the frame and the output line predictable.
    platform::SetLocalTimeSource([] {
        platform::LocalTimeValue v;
        v.year = 2026;
        v.month = 12;
        v.day = 13;
        v.dayOfWeek = 7;  // Sunday
        v.hour = 21;
        v.minute = 5;
        v.second = 9;
        v.millisecond = 250;
        return v;
    });
    LinkedMaster t;
    auto& m = t.m;
    m.master->ClockSync();
    auto frames = m.Sent();
    ASSERT_EQ(frames.size(), 1u);
    SentAsdu a = Decode(frames[0]);
    EXPECT_EQ(a.ti, 103);
    // Object address 0, then seconds and milliseconds as one number, 9 x 1000 + 250 = 9250, then
    // minute 5, hour 21, day 13 with weekday 7 in the top bits, month 12 and year 26.
    EXPECT_EQ(a.objects, Cat({{0x00, 0x00}, Le16(9250), {5, 21, 13 | (7 << 5), 12, 26}}));
    EXPECT_EQ(t.views.Output(), std::vector<std::string>{"发送对时命令: 2026-12-13 21:05:09.250"});

    t.Answer(103, 7, frames[0].empty() ? Bytes{} : a.objects);
    EXPECT_TRUE(test::Contains(t.views.Messages(), "对时确认成功!"));
    t.views.Clear();
    // The same objects with the negative bit set: the cause alone decides between the success line
    // and the refusal.
    t.Answer(103, 0x47, a.objects);
    auto out = t.views.Output();
    EXPECT_FALSE(test::Contains(t.views.Messages(), "对时确认成功!"));
    EXPECT_TRUE(test::Contains(out, "从站否定对时命令"));
    // The time source is not tied to this test's objects, so it is cleared here; otherwise later
    // tests would run with the fixed time.
    platform::SetLocalTimeSource({});
}

TEST(Iec101Commands, InterrogationTerminationStartsCounterInterrogation) {
    Iec101Params p;
    p.isPollingKwh = 1;
    p.pollingKwhQoi = 0x105;  // only the low byte is sent
    {
        LinkedMaster t(p);
        auto& m = t.m;
        // Cause 10 ends the general interrogation, and that is what triggers the counter
        // interrogation.
        t.Answer(100, 10, {0x00, 0x00, 20});
        auto frames = m.Sent();
        ASSERT_EQ(frames.size(), 1u);
        SentAsdu a = Decode(frames[0]);
        EXPECT_EQ(a.ti, 101);
        EXPECT_EQ(a.objects, (Bytes{0x00, 0x00, 0x05}));
        // The line shows the configured 0x105 as 261, while the frame above carries only 0x05.
        EXPECT_TRUE(test::Contains(t.views.Output(), "总召结束，下发电能召唤 C_CI_NA_1，QCC=261"));
        auto lines = t.views.Messages();
        EXPECT_TRUE(test::Contains(lines, "总召结束"));
    }
    // With default parameters the counter interrogation is off: the termination is reported, with
    // the reason why nothing follows.
    LinkedMaster off;
    off.Answer(100, 10, {0x00, 0x00, 20});
    EXPECT_TRUE(off.m.Sent(50).empty());
    EXPECT_TRUE(
        test::Contains(off.views.Output(), "总召结束（未开启总招后读电度，不下发电能召唤）"));
}

// The master's own interrogations are refused aloud, as the operator's
// commands are.
TEST(Iec101Commands, RefusedInterrogationsAreReported) {
    LinkedMaster t;
    t.m.master->SendGeneralInterrogation();
    // 0x6C is the negative bit 0x40 plus cause 44, unknown type identification.
    t.Answer(100, 0x6C, {0x00, 0x00, 20});
    t.m.master->SendCounterInterrogation();
    t.Answer(101, 0x6C, {0x00, 0x00, 5});
    const auto out = t.views.Output();
    EXPECT_TRUE(test::Contains(out, "从站否定总召命令，原因=未知的类型标识（COT=44）"));
    EXPECT_TRUE(test::Contains(out, "从站否定电能召唤命令，原因=未知的类型标识（COT=44）"));
}

TEST(Iec101Commands, ManualInterrogationRestartsTheTimer) {
    LinkedMaster t;
    auto& m = t.m;
    m.master->GeneralInterrogation();
    auto frames = m.Sent();
    ASSERT_EQ(frames.size(), 1u);
    SentAsdu a = Decode(frames[0]);
    EXPECT_EQ(a.ti, 100);
    // Address 0 and qualifier 20, the interrogation of the whole station.
    EXPECT_EQ(a.objects, (Bytes{0x00, 0x00, 20}));
    EXPECT_EQ(m.master->LinkState().interrogationTimer, 0);
    EXPECT_EQ(t.views.Output(), std::vector<std::string>{"发送总召指令"});
}

TEST(Iec101Commands, SendFailureIsNotReportedAsSent) {
    LinkedMaster t;
    auto& m = t.m;
    m.peer.Close();  // the line goes; the master has not read from it yet
    t.views.Clear();
    m.master->SelectControl(0x6001, 1);
    // The select never left, so the state must not stay at select sent; the control would be busy
    // with no answer to come.
    EXPECT_EQ(m.master->ControlStateNow(), CONTROL_IDLE);
    EXPECT_EQ(t.views.Output(), std::vector<std::string>{"串口发送失败，遥控预置未下发"});

    // Once the failed read has closed the channel, the link is down and says so.
    for (int i = 0; i < 50 && m.master->IsChannelOpen(); ++i) m.master->RunOnce(20);
    ASSERT_FALSE(m.master->IsChannelOpen());
    t.views.Clear();
    m.master->SelectControl(0x6001, 1);
    EXPECT_EQ(m.master->ControlStateNow(), CONTROL_IDLE);
    // The same call now stops at the link check and gives that line, not the one for a failed
    // send.
    EXPECT_EQ(t.views.Output(), std::vector<std::string>{"链路尚未建立，遥控指令未下发"});
}

}  // namespace
}  // namespace orvo
