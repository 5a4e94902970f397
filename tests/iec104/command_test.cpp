// The operator's commands: frames byte for byte, the remote-control sequence,
// confirmations and refusals, and the periodic interrogations.

#include <algorithm>
#include <functional>
#include <limits>

#include "iec60870/point_format.h"
#include "master_fixture.h"
#include "platform/local_time.h"
#include "runtime/records.h"

namespace orvo::test {
namespace {

using sim::SimReply;

// Drives the master against a simulated outstation and checks a command from three sides: the
// I-frames that went out, the coloured log lines and the outcome strings meant for an open dialog.
// Except where the link must stay inactive, a test brings it up through Up, calls a command on
// master_ and pumps until a frame, line or state appears. Outcomes hands over what has arrived
// since its last call, so it is drained before a step whose outcome is checked. Silent replies
// hold a sequence at a chosen state, and SendAsdu then injects an answer by hand.
class CommandTest : public MasterFixture {
protected:
    // Returns with the link up and the outcomes being followed. End of initialisation is switched
    // off whatever c says; counter polling is off too, unless change turns it on again, which
    // works because change runs after the default is set.
    void Up(sim::Iec104OutstationConfig c = {}, std::function<void(Iec104Params&)> change = {}) {
        c.sendEndOfInit = false;
        StartSim(std::move(c));
        StartMaster([&](Iec104Params& p) {
            p.pollingKwhInterval = 0;
            if (change) change(p);
        });
        BringUp();
        FollowCommands();
    }
    size_t Sent(uint8_t ti) { return SentIFrames(ti).size(); }
};

TEST_F(CommandTest, FramesCarrySequenceNumbersAndElementsByteForByte) {
    Up();
    master_->GeneralInterrogation();
    ASSERT_TRUE(PumpUntil([&] { return Sent(100) == 1; }));
    // Length octet 0x0E is 14: four control octets and a ten-octet ASDU. After cause 6 and common
    // address 1 come three address octets of 0 and the qualifier 0x14, which is 20, station
    // interrogation.
    EXPECT_EQ(SentIFrames(100)[0], Bytes({0x68, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x64, 0x01, 0x06,
                                          0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x14}));
    EXPECT_TRUE(HasLine("发送总召命令", COLOR_BLUE));
    // The GI's confirmation and termination: V(R) = 2. Three more I-frames make 5.
    ASSERT_TRUE(PumpUntil([&] { return master_->GetRecvSeq() == 2; }));
    // Two confirmed clock synchronisations take V(R) from 2 to 4 and V(S) from 1 to 3. The point
    // injected below is received without a send, so the counters differ clearly and a swap of the
    // two would show.
    master_->ClockSync();
    master_->ClockSync();
    ASSERT_TRUE(PumpUntil([&] { return master_->GetRecvSeq() == 4; }));
    sim_->SendAsdu(Bytes({0x01, 0x01, 0x03, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x01}));
    ASSERT_TRUE(PumpUntil([&] { return master_->GetRecvSeq() == 5; }));
    ASSERT_EQ(master_->GetSendSeq(), 3);

    master_->SelectControl(24577, 1);
    ASSERT_TRUE(PumpUntil([&] { return Sent(45) == 1; }));
    // Sequence numbers sit one bit up in the control field: N(S) 3 goes out as 06 00 and N(R) 5 as
    // 0A 00. Address 24577 is 0x6001, low octet first, and 0x81 is the select bit 0x80 with value
    // 1.
    EXPECT_EQ(SentIFrames(45)[0], Bytes({0x68, 0x0E, 0x06, 0x00, 0x0A, 0x00, 0x2D, 0x01, 0x06, 0x00,
                                         0x01, 0x00, 0x01, 0x60, 0x00, 0x81}));
    EXPECT_TRUE(HasLine("发送遥控预置: 点号=24577, 值=1", COLOR_BLUE));
    // An execute is refused until the select has been confirmed, so this state must be reached
    // before the next call.
    ASSERT_TRUE(PumpUntil([&] { return master_->ControlStateNow() == CONTROL_SELECT_CONFIRMED; }));
    master_->ExecuteControl();
    ASSERT_TRUE(PumpUntil([&] { return Sent(45) == 2; }));
    auto execute = SentIFrames(45)[1];
    // The first six octets, with the sequence numbers, are left out. The element is the select's
    // with bit 0x80 cleared.
    EXPECT_EQ(std::vector<uint8_t>(execute.begin() + 6, execute.end()),
              Bytes({0x2D, 0x01, 0x06, 0x00, 0x01, 0x00, 0x01, 0x60, 0x00, 0x01}));
    EXPECT_TRUE(HasLine("发送遥控执行: 点号=24577, 值=1", COLOR_BLUE));

    master_->Setpoint(25089, 1.5f);
    ASSERT_TRUE(PumpUntil([&] { return Sent(50) == 1; }));
    auto setpoint = SentIFrames(50)[0];
    ASSERT_EQ(setpoint.size(), 20u);
    // 0x12 is 18: four control octets and fourteen of ASDU. From offset 12 come address 25089 as
    // 01 62 00, then 1.5f, which is 0x3FC00000, as 00 00 C0 3F, and a zero qualifier.
    EXPECT_EQ(setpoint[1], 0x12);
    EXPECT_EQ(std::vector<uint8_t>(setpoint.begin() + 12, setpoint.end()),
              Bytes({0x01, 0x62, 0x00, 0x00, 0x00, 0xC0, 0x3F, 0x00}));
    EXPECT_TRUE(HasLine("发送遥调: 点号=25089, 值=1.500", COLOR_BLUE));
}

TEST_F(CommandTest, ClockSynchronisationOnASundayCarriesSevenInTheDayByte) {
    platform::SetLocalTimeSource([] {
        platform::LocalTimeValue t;
        t.year = 2026, t.month = 12, t.day = 13, t.dayOfWeek = 7;
        t.hour = 10, t.minute = 20, t.second = 30, t.millisecond = 456;
        return t;
    });
    Up();
    master_->ClockSync();
    ASSERT_TRUE(PumpUntil([&] { return Sent(103) == 1; }));
    platform::SetLocalTimeSource({});
    auto f = SentIFrames(103)[0];
    ASSERT_EQ(f.size(), 22u);
    EXPECT_EQ(f[1], 0x14);
    // Seconds and milliseconds share 16 bits: 30 * 1000 + 456 = 30456 = 0x76F8, low octet first.
    // The day octet holds the weekday in its top three bits: 7 * 32 + 13 = 237 = 0xED. The year
    // goes out as 26, 0x1A.
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 15, f.end()),
              Bytes({0xF8, 0x76, 0x14, 0x0A, 0xED, 0x0C, 0x1A}));
    EXPECT_TRUE(HasLine("发送对时命令: 2026-12-13 10:20:30.456", COLOR_BLUE));
    ASSERT_TRUE(PumpUntil([&] { return HasLine("对时确认成功!"); }));
}

TEST_F(CommandTest, OutOfSequenceRemoteControlIsRefusedWithoutAFrame) {
    sim::Iec104OutstationConfig c;
    // Without a reply the select stays in CONTROL_SELECT_SENT, the state in which both an execute
    // and a second select have to be refused.
    c.selectReply = SimReply::Silent;
    Up(c);
    master_->ExecuteControl();  // nothing selected
    Collect();
    EXPECT_TRUE(HasLine("请先预置成功后再执行", COLOR_RED));
    master_->SelectControl(24578, 0);
    master_->ExecuteControl();         // select not yet confirmed
    master_->SelectControl(24578, 1);  // busy
    Collect();
    EXPECT_EQ(CountContaining("请先预置成功后再执行"), 2);
    EXPECT_TRUE(HasLine("遥控状态忙,请稍后重试", COLOR_RED));
    ASSERT_TRUE(PumpUntil([&] { return Sent(45) == 1; }));
    // The extra turns give a wrongly sent execute or second select time to show up in the count.
    Turn(5);
    EXPECT_EQ(Sent(45), 1u);
    EXPECT_EQ(master_->ControlStateNow(), CONTROL_SELECT_SENT);
    master_->CancelControl();
    Collect();
    EXPECT_TRUE(HasLine("遥控已取消", COLOR_BLUE));
    EXPECT_EQ(master_->ControlStateNow(), CONTROL_IDLE);
}

// A truncated address would reach another point; a non-finite value is no setpoint.
TEST_F(CommandTest, AddressesOutsideTheFieldAndNonFiniteSetpointsAreRefused) {
    Up();
    // Both ends of the 24-bit address field: 16777215 is 2^24 - 1 and still fits, 16777216 and -1
    // do not. The last row also carries the largest finite float, so it tests both limits from the
    // accepted side.
    const struct {
        int32_t address;
        float value;
        const char* line;  // nullptr: accepted and sent
    } setpoints[] = {
        {16777216, 1.0f, "信息体地址 16777216 超出范围 0~16777215，遥调未下发"},
        {-1, 1.0f, "信息体地址 -1 超出范围 0~16777215，遥调未下发"},
        {25089, std::numeric_limits<float>::quiet_NaN(),
         "遥调值 nan 无效：须为有限数且在单精度浮点范围 ±3.40282e+38 内，遥调未下发"},
        {25089, -std::numeric_limits<float>::infinity(),
         "遥调值 -inf 无效：须为有限数且在单精度浮点范围 ±3.40282e+38 内，遥调未下发"},
        {16777215, std::numeric_limits<float>::max(), nullptr},
    };
    size_t sent = 0;
    for (const auto& c : setpoints) {
        master_->Setpoint(c.address, c.value);
        Turn();
        if (c.line) {
            EXPECT_TRUE(HasLine(c.line, COLOR_RED)) << c.line;
        } else {
            ++sent;
        }
    }
    ASSERT_TRUE(PumpUntil([&] { return Sent(50) == sent; }));
    EXPECT_EQ(SentIFrames(50).back()[12], 0xFF);
    EXPECT_EQ(SentIFrames(50).back()[14], 0xFF);

    // Cut to three octets, 16777216 + 24577 would become 24577, a control point the other tests
    // really command.
    for (int32_t address : {16777216 + 24577, -5, std::numeric_limits<int32_t>::max()}) {
        master_->SelectControl(address, 1);
        Turn();
        EXPECT_EQ(master_->ControlStateNow(), CONTROL_IDLE) << address;
        EXPECT_TRUE(HasLine(
            "信息体地址 " + std::to_string(address) + " 超出范围 0~16777215，遥控预置未下发",
            COLOR_RED))
            << address;
    }
    Turn(5);
    EXPECT_EQ(Sent(45), 0u);
    // The highest address is accepted, which also shows that the refusals before it did not leave
    // the control busy.
    master_->SelectControl(16777215, 1);
    ASSERT_TRUE(PumpUntil([&] { return Sent(45) == 1; }));
}

// A cancel after a select deselects the point at the device too.
TEST_F(CommandTest, CancelAfterASelectSendsTheDeactivation) {
    sim::Iec104OutstationConfig c;
    c.executeReply = SimReply::Silent;
    Up(c);
    master_->CancelControl();  // nothing selected: nothing to deselect
    Turn(3);
    EXPECT_EQ(Sent(45), 0u);
    EXPECT_TRUE(HasLine("遥控已取消", COLOR_BLUE));

    master_->SelectControl(24577 + 3, 0);
    ASSERT_TRUE(PumpUntil([&] { return master_->ControlStateNow() == CONTROL_SELECT_CONFIRMED; }));
    Outcomes();
    master_->CancelControl();
    // The state falls back at once, without waiting for the device to confirm the deactivation.
    EXPECT_EQ(master_->ControlStateNow(), CONTROL_IDLE);
    ASSERT_TRUE(PumpUntil([&] { return Sent(45) == 2; }));
    auto cancel = SentIFrames(45)[1];
    // Cause 8 is deactivation. Address 24580 is 0x6004, and the element is the select's own: the
    // select bit 0x80 with value 0.
    EXPECT_EQ(std::vector<uint8_t>(cancel.begin() + 6, cancel.end()),
              Bytes({0x2D, 0x01, 0x08, 0x00, 0x01, 0x00, 0x04, 0x60, 0x00, 0x80}));
    ASSERT_TRUE(PumpUntil([&] { return HasLine("收到遥控撤销确认", COLOR_BLUE); }));
    EXPECT_EQ(Outcomes(), (std::vector<std::string>{"Cancel 9"}));
    EXPECT_EQ(master_->ControlStateNow(), CONTROL_IDLE);

    // A refused deactivation is named like every other refusal.
    sim_->SendAsdu(Bytes({0x2D, 0x01, 0x49, 0x00, 0x01, 0x00, 0x04, 0x60, 0x00, 0x80}));
    // Cause octet 0x49 is 9 plus the negative bit 0x40. Point numbers count from 24577, so 24580
    // is point 3. The refusal is reported although the control is already idle.
    ASSERT_TRUE(PumpUntil([&] {
        return HasLine(
            "从站否定遥控撤销：点号=3，信息体地址=24580，原因=否定的停止激活确认（COT=9）",
            COLOR_RED);
    }));
}

// The master's own interrogations and clock synchronisation are refused
// aloud, as the operator's commands are.
TEST_F(CommandTest, RefusedInterrogationsAndClockSynchronisationAreReported) {
    sim::Iec104OutstationConfig c;
    c.refusals = {{iec60870::C_IC_NA_1, iec60870::COT_UNKNOWN_TYPE},
                  {iec60870::C_CI_NA_1, iec60870::COT_UNKNOWN_TYPE},
                  {iec60870::C_CS_NA_1, sim::kRefuseNegative}};
    Up(c);
    master_->GeneralInterrogation();
    master_->CounterInterrogation();
    master_->ClockSync();
    for (const char* line : {"从站否定总召命令，原因=未知的类型标识（COT=44）",
                             "从站否定电能召唤命令，原因=未知的类型标识（COT=44）",
                             "从站否定对时命令，原因=否定的激活确认（COT=7）"}) {
        EXPECT_TRUE(PumpUntil([&] { return HasLine(line, COLOR_RED); })) << line;
    }
    // A negative confirmation has the same cause 7 as a positive one, so judging by the cause
    // alone would log a success here.
    EXPECT_FALSE(HasLine("对时确认成功!"));
}

TEST_F(CommandTest, CommandsAreRefusedUntilTheLinkIsActive) {
    sim::Iec104OutstationConfig c;
    // With STARTDT unconfirmed the master stays in LINK_STARTING. The test starts both sides
    // itself, because Up would go on to bring the link up.
    c.confirmStartDt = false;
    StartSim(c);
    StartMaster();
    ASSERT_TRUE(PumpUntil([&] { return master_->GetLinkState() == LINK_STARTING; }));
    FollowCommands();
    size_t before = lines_.size();
    master_->GeneralInterrogation();
    master_->SelectControl(24577, 1);
    master_->ExecuteControl();
    master_->Setpoint(25089, 1.0f);
    master_->ClockSync();
    Turn(3);
    EXPECT_EQ(CountContaining("发送>> 68 0E"), 0);
    // V(S) still at 0 covers what the search above misses: it looks for frames of length 0x0E,
    // while setpoints and clock synchronisations are longer.
    EXPECT_EQ(master_->GetSendSeq(), 0);
    // Every operator command is refused aloud, as the 101 masters do, and
    // whoever follows the commands is told at once.
    EXPECT_EQ(lines_.size(), before + 5);
    EXPECT_EQ(CountContaining("链路尚未建立，遥控指令未下发"), 2);
    EXPECT_TRUE(HasLine("链路尚未建立，遥调指令未下发", COLOR_RED));
    EXPECT_TRUE(HasLine("链路尚未建立，总召指令未下发", COLOR_RED));
    EXPECT_TRUE(HasLine("链路尚未建立，对时指令未下发", COLOR_RED));
    EXPECT_EQ(Outcomes(),
              (std::vector<std::string>{"NotSent Interrogation: 链路尚未建立，总召指令未下发",
                                        "NotSent Select: 链路尚未建立，遥控指令未下发",
                                        "NotSent Execute: 链路尚未建立，遥控指令未下发",
                                        "NotSent Setpoint: 链路尚未建立，遥调指令未下发",
                                        "NotSent ClockSync: 链路尚未建立，对时指令未下发"}));
}

// What the master refuses itself reaches the open dialog with its reason at
// once, so the operator does not wait for a time-out of a command never sent.
TEST_F(CommandTest, RefusalsBeforeSendingReachTheDialogWithTheReason) {
    sim::Iec104OutstationConfig c;
    c.selectReply = SimReply::Silent;
    Up(c);
    struct Case {
        std::function<void()> command;
        std::string outcome;  // the NotSent event: its command and reason
    };
    // The order matters: the execute must run with nothing selected, and the busy case comes last
    // because its first select, left unanswered, keeps the control busy from then on.
    const Case cases[] = {
        {[&] { master_->ExecuteControl(); }, "NotSent Execute: 请先预置成功后再执行"},
        {[&] { master_->SelectControl(16777216, 1); },
         "NotSent Select: 信息体地址 16777216 超出范围 0~16777215，遥控预置未下发"},
        {[&] { master_->Setpoint(-1, 1.0f); },
         "NotSent Setpoint: 信息体地址 -1 超出范围 0~16777215，遥调未下发"},
        {[&] { master_->Setpoint(25089, std::numeric_limits<float>::infinity()); },
         "NotSent Setpoint: 遥调值 inf 无效：须为有限数且在单精度浮点范围 ±3.40282e+38 "
         "内，遥调未下发"},
        {[&] {
             master_->SelectControl(24577, 1);
             master_->SelectControl(24578, 1);
         },
         "NotSent Select: 遥控状态忙,请稍后重试"},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.outcome);
        tc.command();
        // Read right after the command, with no turn between, so the refusal must already have
        // been delivered.
        EXPECT_EQ(Outcomes(), std::vector<std::string>{tc.outcome});
        Collect();
        // The log line is the reason alone, so the event's prefix up to the first colon and space
        // is cut off.
        EXPECT_TRUE(HasLine(tc.outcome.substr(tc.outcome.find(": ") + 2), COLOR_RED));
    }
    Turn(3);
    EXPECT_EQ(Sent(45), 1u);  // the first select of the busy case only
    EXPECT_EQ(Sent(50), 0u);
}

// The dialog that stops waiting never leaves the control busy nor the device
// selected: closing deselects, and the next select goes out at once. A
// select that timed out no longer exists: a cancel after it sends nothing.
TEST_F(CommandTest, SelectsTheDialogGaveUpOnAreDeselected) {
    sim::Iec104OutstationConfig c;
    c.selectReply = SimReply::Silent;
    c.executeReply = SimReply::Silent;
    Up(c);
    // Octet 8 of a frame is the ASDU's cause, after six octets of APCI, the type and the structure
    // qualifier. The mask 0x3F removes the test and negative bits before the comparison with 8,
    // deactivation.
    auto deactivations = [&] {
        size_t n = 0;
        for (const auto& f : SentIFrames(45)) n += (f[8] & 0x3F) == 8 ? 1 : 0;
        return n;
    };

    master_->SelectControl(24577 + 1, 1);
    // A time-out frees the control without a frame, so the cancel that follows finds nothing to
    // deselect.
    master_->EndControlWait(IOrvoMaster::ControlWaitEnd::TimedOut);
    EXPECT_EQ(master_->ControlStateNow(), CONTROL_IDLE);
    master_->CancelControl();

    master_->SelectControl(24577 + 2, 0);
    // Closing, unlike a time-out, sends a deactivation, yet it frees the control without waiting
    // for the reply.
    master_->EndControlWait(IOrvoMaster::ControlWaitEnd::Closed);
    EXPECT_EQ(master_->ControlStateNow(), CONTROL_IDLE);
    master_->SelectControl(24577 + 3, 0);  // a new dialog's select, before the confirmation
    EXPECT_EQ(master_->ControlStateNow(), CONTROL_SELECT_SENT);
    // Frames go out in order: select, select, its deselect, select.
    ASSERT_TRUE(PumpUntil([&] { return Sent(45) == 4; }));
    EXPECT_EQ(deactivations(), 1u);
    // Index 2 is the deselect. Its address is 24577 + 2, the select that was closed, not the one
    // that followed it.
    EXPECT_EQ(iec104::GetU24(&SentIFrames(45)[2][12]), 24579u);
    EXPECT_FALSE(HasLine("遥控状态忙,请稍后重试"));
    Outcomes();

    // The device confirms the deactivation late: the new select goes on.
    sim_->SendAsdu(Bytes({0x2D, 0x01, 0x09, 0x00, 0x01, 0x00, 0x03, 0x60, 0x00, 0x80}));
    ASSERT_TRUE(PumpUntil([&] { return HasLine("收到遥控撤销确认", COLOR_BLUE); }));
    // The confirmation carries 0x6003, which is 24579, while the pending select is for 24580, so
    // the state must not move.
    EXPECT_EQ(master_->ControlStateNow(), CONTROL_SELECT_SENT);
    EXPECT_EQ(Outcomes(), (std::vector<std::string>{"Cancel 9"}))
        << "the late confirmation ends the old select, not the new one";

    // An execute nobody waits for any more is forgotten without a frame.
    master_->EndControlWait(IOrvoMaster::ControlWaitEnd::Closed);
    ASSERT_TRUE(PumpUntil([&] { return deactivations() == 2; }));
    master_->SelectControl(24577 + 5, 1);
    // The simulator is silent on selects, so the confirmation is written by hand: 0x6006 is 24577
    // + 5, and 0x81 repeats the select's element.
    sim_->SendAsdu(Bytes({0x2D, 0x01, 0x07, 0x00, 0x01, 0x00, 0x06, 0x60, 0x00, 0x81}));
    ASSERT_TRUE(PumpUntil([&] { return master_->ControlStateNow() == CONTROL_SELECT_CONFIRMED; }));
    master_->ExecuteControl();
    EXPECT_EQ(master_->ControlStateNow(), CONTROL_EXECUTE_SENT);
    // Four selects, two deselects and this execute make seven. Waiting for it first means that a
    // frame sent by closing would show as an eighth.
    ASSERT_TRUE(PumpUntil([&] { return Sent(45) == 7; }));  // the execute arrived
    master_->EndControlWait(IOrvoMaster::ControlWaitEnd::Closed);
    EXPECT_EQ(master_->ControlStateNow(), CONTROL_IDLE);
    Turn(3);
    EXPECT_EQ(Sent(45), 7u);
}

// One select and execute sequence: the replies the simulator is to give, and what dialog, log and
// table show afterwards. An outcome is the command and the cause of the answer, with a minus if
// negative: "Select 7-" is a refused select.
struct ReplyCase {
    const char* name;
    SimReply select;
    SimReply execute;
    // False when the select is refused: the control is idle again by then, and an execute would
    // add a NotSent outcome of its own.
    bool runExecute;
    std::vector<std::string> outcomes;
    std::string redLine;     // empty: none expected
    std::string tableValue;  // remote-control table after the sequence; empty: none
};
// Test names and failure messages show the case by its name.
void PrintTo(const ReplyCase& c, std::ostream* os) {
    *os << c.name;
}

class ControlReplyTest : public CommandTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ControlReplyTest, DialogIsToldAndStateEnds) {
    const ReplyCase& tc = GetParam();
    sim::Iec104OutstationConfig c;
    c.selectReply = tc.select;
    c.executeReply = tc.execute;
    Up(c);
    master_->SelectControl(24577 + 2, 1);
    // The state leaves CONTROL_SELECT_SENT either way: to confirmed after a positive reply, to
    // idle after a refusal.
    ASSERT_TRUE(PumpUntil([&] { return master_->ControlStateNow() != CONTROL_SELECT_SENT; }));
    if (tc.runExecute) {
        master_->ExecuteControl();
        ASSERT_TRUE(PumpUntil([&] { return master_->ControlStateNow() == CONTROL_IDLE; }));
    }
    // The execute's confirmation already makes the control idle, so the termination, "Execute 10",
    // can come after the wait above; these turns let it in.
    Turn(10);
    EXPECT_EQ(Outcomes(), tc.outcomes);
    EXPECT_EQ(master_->ControlStateNow(), CONTROL_IDLE);
    if (!tc.redLine.empty()) {
        EXPECT_TRUE(HasLine(tc.redLine, COLOR_RED));
    }
    std::string table;
    for (auto& u : updates_) {
        // Point 2 is 24579 - 24577. A later update replaces an earlier one, and the text stays
        // empty if there was none, as expected after a refusal.
        if (u.kind == POINT_CONTROL && u.point == 2) table = PointValueText(u);
    }
    EXPECT_EQ(table, tc.tableValue);
}

INSTANTIATE_TEST_SUITE_P(
    Iec104, ControlReplyTest,
    ::testing::Values(
        ReplyCase{"ConfirmedAndTerminated",
                  SimReply::Confirm,
                  SimReply::ConfirmAndTerminate,
                  true,
                  {"Select 7", "Execute 7", "Execute 10"},
                  "",
                  "1(合)"},
        ReplyCase{"SelectRefused",
                  SimReply::Refuse,
                  SimReply::Confirm,
                  false,
                  {"Select 7-"},
                  "从站否定遥控预置：点号=2，信息体地址=24579，原因=否定的激活确认（COT=7）",
                  ""},
        ReplyCase{"ExecuteRefused",
                  SimReply::Confirm,
                  SimReply::Refuse,
                  true,
                  {"Select 7", "Execute 7-"},
                  "从站否定遥控执行：点号=2，信息体地址=24579，原因=否定的激活确认（COT=7）",
                  ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandTest, ExecuteConfirmationReportsTheRememberedValue) {
    sim::Iec104OutstationConfig c;
    // The simulator does not answer the execute, so the confirmations injected below are the ones
    // the master has to judge.
    c.executeReply = SimReply::Silent;
    Up(c);
    master_->SelectControl(24577, 1);
    ASSERT_TRUE(PumpUntil([&] { return master_->ControlStateNow() == CONTROL_SELECT_CONFIRMED; }));
    master_->ExecuteControl();
    // A confirmation with SCO 0 although 1 was commanded is not this execute's.
    sim_->SendAsdu(Bytes({0x2D, 0x01, 0x07, 0x00, 0x01, 0x00, 0x01, 0x60, 0x00, 0x00}));
    ASSERT_TRUE(PumpUntil([&] { return CountContaining("不符的应答") == 1; }));
    EXPECT_EQ(master_->ControlStateNow(), CONTROL_EXECUTE_SENT);
    EXPECT_TRUE(std::none_of(updates_.begin(), updates_.end(),
                             [](const PointUpdate& u) { return u.kind == POINT_CONTROL; }));
    sim_->SendAsdu(Bytes({0x2D, 0x01, 0x07, 0x00, 0x01, 0x00, 0x01, 0x60, 0x00, 0x01}));
    ASSERT_TRUE(PumpUntil([&] { return master_->ControlStateNow() == CONTROL_IDLE; }));
    EXPECT_TRUE(HasLine("遥控执行确认成功!", COLOR_BLACK));
    ASSERT_FALSE(updates_.empty());
    EXPECT_EQ(updates_.back().kind, POINT_CONTROL);
    EXPECT_EQ(updates_.back().point, 0);
    EXPECT_EQ(PointValueText(updates_.back()), "1(合)");
}

struct SetpointCase {
    const char* name;
    SimReply reply;
    const char* outcome;
    // Empty when no line is expected, but not null, because the test reads its first character.
    const char* redLine;
    const char* tableValue;
};
// Test names and failure messages show the case by its name.
void PrintTo(const SetpointCase& c, std::ostream* os) {
    *os << c.name;
}

class SetpointReplyTest : public CommandTest, public ::testing::WithParamInterface<SetpointCase> {};

TEST_P(SetpointReplyTest, DialogIsToldAtOnce) {
    const SetpointCase& tc = GetParam();
    sim::Iec104OutstationConfig c;
    c.setpointReply = tc.reply;
    Up(c);
    master_->Setpoint(25089 + 4, -2.25f);
    std::vector<std::string> outcomes;
    ASSERT_TRUE(PumpUntil([&] {
        // Outcomes empties its source, so what a turn yields is collected here; otherwise it would
        // be gone before the comparison.
        auto r = Outcomes();
        outcomes.insert(outcomes.end(), r.begin(), r.end());
        return !outcomes.empty();
    }));
    EXPECT_EQ(outcomes, std::vector<std::string>{tc.outcome});
    if (tc.redLine[0] != '\0') {
        EXPECT_TRUE(HasLine(tc.redLine, COLOR_RED));
    }
    std::string table;
    for (auto& u : updates_) {
        if (u.kind == POINT_SETPOINT && u.point == 4) table = PointValueText(u);
    }
    EXPECT_EQ(table, tc.tableValue);
}

INSTANTIATE_TEST_SUITE_P(
    Iec104, SetpointReplyTest,
    ::testing::Values(
        SetpointCase{"Confirmed", SimReply::Confirm, "Setpoint 7", "", "-2.250"},
        SetpointCase{
            "Refused", SimReply::Refuse, "Setpoint 7-",
            "从站否定遥调：点号=4，信息体地址=25093，值=-2.250，原因=否定的激活确认（COT=7）", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandTest, CounterInterrogationFollowsTheEndOfGiAndGiRepeats) {
    sim::Iec104OutstationConfig c;
    // The counter at 0x6401 gives the counter interrogation something to answer with; its 42 is
    // looked for among the totals further down.
    c.points = {{iec60870::M_SP_NA_1, 1, 1}, {iec60870::M_IT_NA_1, 0x6401, 42}};
    Up(c, [](Iec104Params& p) {
        p.pollingKwhInterval = 2;
        p.pollingKwhQoi = 0x145;  // only the low byte is sent
        p.pollingInterval = 60;
    });
    clock_.Advance(1000);  // the first GI, as the end of initialisation never comes
    ASSERT_TRUE(PumpUntil([&] { return HasLine("总召完成, 2秒后发送电能召唤", COLOR_BLUE); }));
    EXPECT_TRUE(HasLine("总召结束", COLOR_BLACK));
    // Exactly 2000 ms is not yet enough: the interrogation goes out once the interval has been
    // exceeded, one millisecond later.
    clock_.Advance(2000);
    Turn(3);
    EXPECT_EQ(Sent(101), 0u);
    clock_.Advance(1);
    ASSERT_TRUE(PumpUntil([&] { return Sent(101) == 1; }));
    // 0x145 is 325, which the log shows whole, while the frame ends in its low byte 0x45.
    EXPECT_EQ(SentIFrames(101)[0].back(), 0x45);
    EXPECT_TRUE(HasLine("发送电能召唤命令, QOI=325", COLOR_BLUE));
    ASSERT_TRUE(PumpUntil([&] { return HasLine("电能召唤激活结束"); }));
    bool totals = false;
    for (auto& u : updates_) totals |= u.kind == POINT_TOTALS && PointValueText(u) == "42";
    EXPECT_TRUE(totals);

    // 2000 + 1 + 57999 = 60000 ms. This interval has to be exceeded as well, so the second
    // interrogation needs one millisecond more.
    clock_.Advance(57999);  // exactly 60 s after the GI
    Turn(3);
    EXPECT_EQ(Sent(100), 1u);
    clock_.Advance(1);
    ASSERT_TRUE(PumpUntil([&] { return Sent(100) == 2; }));
    EXPECT_TRUE(HasLine("定时启动总招指令", COLOR_BLUE));
}

}  // namespace
}  // namespace orvo::test
