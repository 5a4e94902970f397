// Every command type through the 104 master against a scripted device that
// confirms each command: the frame on the wire byte for byte, the outcome
// the command procedure makes of the answers, the refusals and the
// deactivation of each selectable type.

#include <memory>
#include <vector>

#include "iec60870/asdu_types.h"
#include "iec60870/command_encoding.h"
#include "master_fixture.h"
#include "platform/local_time.h"
#include "scripted_device.h"
#include "session/command_procedure.h"
#include "support/command_cases.h"

namespace orvo::test {
namespace {

using namespace iec60870;
using Outcome = CCommandProcedure::Outcome;

// Puts CCommandProcedure between the test and the master: a command goes in through procedure_ and
// leaves as a frame to device_; the answer comes back as a CommandEvent in events_, which Await
// feeds to the procedure until it yields a result. The device has to be polled for the exchange to
// move, so waiting is done with Pump. SetUp makes the follower and the procedure once the link is
// active. With confirmCommands off, a test answers the last frame itself through Answer.
class CommandTypesRun : public MasterFixture {
protected:
    void SetUp() override {
        MasterFixture::SetUp();
        // The fixed time goes into the time-tagged types, so that their frames can be compared
        // with the case table octet by octet.
        platform::SetLocalTimeSource([] { return CommandTime(); });
        StartMaster([&](Iec104Params& p) {
            p.remotePort = device_.Port();
            p.pollingKwhInterval = 0;
        });
        ASSERT_TRUE(Pump([&] { return LinkActive(); }));
        follower_ = std::make_unique<CWndInfo>(VIEW_COMMANDS, events_.get());
        procedure_ = std::make_unique<CCommandProcedure>(*master_);
    }
    void TearDown() override {
        follower_.reset();
        MasterFixture::TearDown();
        // The clock is restored last, so the base class still tears down under the fixed time.
        platform::SetLocalTimeSource({});
    }
    // The device acknowledges what it has taken in, so the send window never fills.
    bool Pump(const std::function<bool()>& done) {
        return PumpUntil([&] {
            // N(R) is the number of I-frames received: after three frames, numbers 0 to 2 are
            // acknowledged.
            device_.nr = static_cast<uint16_t>(device_.IFrames().size());
            device_.Poll();
            return done();
        });
    }
    // Runs until the procedure settles something.
    std::optional<CCommandProcedure::Result> Await() {
        std::optional<CCommandProcedure::Result> result;
        Pump([&] {
            for (WindowMessage& m : events_->TakeBatch()) {
                const auto* e = std::get_if<CommandEvent>(&m.payload);
                if (e == nullptr) continue;
                // The first result is kept, but the rest of the batch still goes to the procedure,
                // so that it misses no event.
                if (auto r = procedure_->OnEvent(*e); r && !result) result = r;
            }
            // Settle is asked on every turn, even one without events; a result from an event takes
            // precedence.
            if (auto r = procedure_->Settle(); r && !result) result = r;
            return result.has_value();
        });
        return result;
    }
    // Strips the six octets of APCI, so index 0 is the type, 2 the cause and 9 the first octet
    // after the object address. Empty while nothing has arrived.
    std::vector<uint8_t> LastAsdu() const {
        const auto frames = device_.IFrames();
        if (frames.empty()) return {};
        return std::vector<uint8_t>(frames.back().begin() + 6, frames.back().end());
    }
    // The device answers the last frame with `cause` (P/N and all).
    void Answer(uint8_t cause) {
        // Mirrors the last frame, so that type, address and element match the command. A frame
        // must have arrived, since octet 2 is overwritten directly.
        std::vector<uint8_t> asdu = LastAsdu();
        asdu[2] = cause;
        device_.SendAsdu(asdu);
    }

    ScriptedDevice device_;
    // Declared before follower_, which is given its raw pointer, so it is destroyed after it.
    std::shared_ptr<Mailbox> events_ = std::make_shared<Mailbox>();
    std::unique_ptr<CWndInfo> follower_;
    std::unique_ptr<CCommandProcedure> procedure_;
};

TEST_F(CommandTypesRun, EveryTypeGoesOutByteForByteAndIsConfirmed) {
    for (const CommandCase& c : CommandCases()) {
        // A row without a 104 frame does not apply to this master.
        if (c.asdu104.empty()) continue;
        SCOPED_TRACE(c.name);
        const size_t before = device_.IFrames().size();
        procedure_->Command(c.spec, c.mode);
        auto r = Await();
        ASSERT_TRUE(r);
        ASSERT_EQ(device_.IFrames().size(), before + 1);
        EXPECT_EQ(LastAsdu(), c.asdu104);
        if (c.mode == CommandMode::Select) {
            EXPECT_EQ(r->outcome, Outcome::SelectConfirmed);
            ASSERT_TRUE(procedure_->Execute());
            r = Await();
            ASSERT_TRUE(r);
            // The expected execute is derived from the select: the element starts at octet 9, and
            // QualifierOffset leads from there to the octet with the S/E bit.
            std::vector<uint8_t> execute = c.asdu104;
            execute[9 + QualifierOffset(c.spec.ti)] &= 0x7F;  // S/E = 0, the rest as selected
            EXPECT_EQ(LastAsdu(), execute);
            EXPECT_EQ(r->outcome, Outcome::Executed);
        } else if (IsControlType(c.spec.ti)) {
            // A directly sent control type ends as Executed, the other types as Confirmed.
            EXPECT_EQ(r->outcome, Outcome::Executed);
        } else {
            EXPECT_EQ(r->outcome, Outcome::Confirmed);
        }
        EXPECT_EQ(master_->ControlStateNow(), CONTROL_IDLE);
    }
    // Confirmed controls and setpoints are in their tables, with the type.
    auto confirmed = [&](int32_t kind, uint8_t ti) {
        return std::any_of(updates_.begin(), updates_.end(), [&](const PointUpdate& u) {
            return u.kind == kind && u.typeId == ti && u.cause == COT_ACT_CON;
        });
    };
    EXPECT_TRUE(confirmed(POINT_CONTROL, C_DC_NA_1));
    EXPECT_TRUE(confirmed(POINT_CONTROL, C_RC_TA_1));
    EXPECT_TRUE(confirmed(POINT_SETPOINT, C_SE_NA_1));
    EXPECT_TRUE(confirmed(POINT_SETPOINT, C_BO_TA_1));
    EXPECT_TRUE(HasLine("发送双点命令预置: 点号=24578, 值=2(合), QU=2", COLOR_BLUE));
    EXPECT_TRUE(HasLine("双点命令执行确认成功!"));
}

// A test command asked as 104 goes out as the 104 master's own, 107, with
// its counter counting up.
TEST_F(CommandTypesRun, TestCommandIsSentAs107WithItsCounter) {
    for (int i = 0; i < 2; ++i) {
        procedure_->Command({C_TS_NA_1, 0, 0, 0}, CommandMode::Direct);
        auto r = Await();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->outcome, Outcome::Confirmed);
        const auto asdu = LastAsdu();
        // 18 octets: six of header, three of address, two of counter and seven of time tag.
        ASSERT_EQ(asdu.size(), 18u);
        EXPECT_EQ(asdu[0], C_TS_TA_1);
        EXPECT_EQ(asdu[9], i);  // TSC, low octet
    }
}

struct RefusalCase {
    CommandSpec spec;
    CommandMode mode;
    // The whole cause octet. An activation confirmation needs the negative bit to be a refusal, 7
    // + 0x40 = 0x47; the unknown type, cause and address replies are refusals without it.
    uint8_t cause;
    const char* line;
};

TEST_F(CommandTypesRun, RefusalsAreReportedWithTheTypesName) {
    device_.confirmCommands = false;
    // Point numbers count from a base that depends on the kind of command: 0x6002 (24578), 0x6202
    // (25090) and 0x4002 (16386) are each point 1.
    const RefusalCase cases[] = {
        {{46, 0x6002, 2, 0},
         CommandMode::Select,
         COT_ACT_CON | COT_NEGATIVE,
         "从站否定双点命令预置：点号=1，信息体地址=24578，原因=否定的激活确认（COT=7）"},
        {{59, 0x6002, 1, 0},
         CommandMode::Direct,
         COT_UNKNOWN_TYPE,
         "从站否定带时标双点命令执行：点号=1，信息体地址=24578，原因=未知的类型标识（COT=44）"},
        {{48, 0x6202, 0.5, 0},
         CommandMode::Direct,
         COT_UNKNOWN_OBJECT_ADDRESS,
         "从站否定归一化设点命令：点号=1，信息体地址=25090，原因=未知的信息对象地址（COT=47）"},
        {{105, 0, 0, 1},
         CommandMode::Direct,
         COT_UNKNOWN_CAUSE,
         "从站否定复位进程命令：点号=0，信息体地址=0，原因=未知的传送原因（COT=45）"},
        {{113, 0x4002, 0, 2},
         CommandMode::Direct,
         COT_UNKNOWN_COMMON_ADDRESS,
         "从站否定参数激活：点号=1，信息体地址=16386，原因=未知的公共地址（COT=46）"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.line);
        const size_t before = device_.IFrames().size();
        procedure_->Command(c.spec, c.mode);
        // Answer mirrors the last frame, so the new one must be in first, or the previous row's
        // command would be answered again.
        ASSERT_TRUE(Pump([&] { return device_.IFrames().size() == before + 1; }));
        Answer(c.cause);
        auto r = Await();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->outcome, Outcome::Refused);
        EXPECT_TRUE(HasLine(c.line, COLOR_RED));
        EXPECT_EQ(master_->ControlStateNow(), CONTROL_IDLE);
    }
}

// Every selectable type: the cancel after the select's confirmation
// deselects with the select's own element and cause 8.
TEST_F(CommandTypesRun, EverySelectableTypeIsDeselected) {
    for (const CommandCase& c : CommandCases()) {
        if (c.asdu104.empty() || !IsSelectable(c.spec.ti)) continue;
        SCOPED_TRACE(c.name);
        // Confirmation is switched off further down in the loop, so it has to be on again for the
        // next select.
        device_.confirmCommands = true;
        procedure_->Command(c.spec, CommandMode::Select);
        auto r = Await();
        ASSERT_TRUE(r);
        ASSERT_EQ(r->outcome, Outcome::SelectConfirmed);
        device_.confirmCommands = false;
        ASSERT_TRUE(procedure_->Cancel());
        ASSERT_TRUE(Pump([&] { return LastAsdu()[2] == COT_DEACTIVATION; }));
        std::vector<uint8_t> deselect = LastAsdu();
        std::vector<uint8_t> select = c.asdu104;
        // A row may describe a direct command, but here it was sent as a select, so the expected
        // frame needs S/E = 1.
        select[9 + QualifierOffset(c.spec.ti)] |= 0x80;
        ASSERT_EQ(deselect.size(), select.size());
        // The cause is the one octet that may differ; with it put back, the rest is compared
        // whole.
        deselect[2] = COT_ACTIVATION;
        EXPECT_EQ(deselect, select);
        Answer(COT_DEACT_CON);
        r = Await();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->outcome, Outcome::CancelConfirmed);
        EXPECT_EQ(master_->ControlStateNow(), CONTROL_IDLE);
    }
}

// What the 104 master refuses itself, before anything is sent.
TEST_F(CommandTypesRun, RefusedBeforeSending) {
    // Each row breaks one rule: a double command state of 0, a scaled value above 32767, a select
    // of a type that cannot be selected, and address 0x1000000, which is 2^24 and one past what
    // three octets hold.
    const struct {
        CommandSpec spec;
        CommandMode mode;
        const char* line;
    } cases[] = {
        {{46, 0x6002, 0, 0},
         CommandMode::Select,
         "双点命令的状态须为 1(分) 或 2(合)，值 0 无效，命令未下发"},
        {{49, 0x6202, 40000, 0},
         CommandMode::Direct,
         "标度化设点命令的值 40000 须为 -32768 ~ 32767 的整数，命令未下发"},
        {{51, 0x6202, 1, 0}, CommandMode::Select, "32位比特串命令不能预置，命令未下发"},
        {{47, 0x1000000, 1, 0},
         CommandMode::Direct,
         "信息体地址 16777216 超出范围 0~16777215，步调节命令未下发"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        procedure_->Command(c.spec, c.mode);
        auto r = Await();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->outcome, Outcome::NotSent);
        EXPECT_EQ(r->reason, c.line);
        EXPECT_TRUE(HasLine(c.line, COLOR_RED));
    }
    EXPECT_TRUE(device_.IFrames().empty());
}

}  // namespace
}  // namespace orvo::test
