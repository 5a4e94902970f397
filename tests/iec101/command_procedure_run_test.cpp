// The command procedure over the unbalanced 101 master on a pty: the events
// the master reports, read with the configured field lengths, and the same
// outcomes as over the 104 master, including a link that is down.

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <vector>

#include "iec101_harness.h"
#include "iec60870/asdu_types.h"
#include "session/command_procedure.h"
#include "support/answer_cases.h"

namespace orvo {
namespace {

using namespace iec60870;
using test::Bytes;
using test::MasterOnPty;
using Outcome = CCommandProcedure::Outcome;

struct Follower {
    std::shared_ptr<Mailbox> box = std::make_shared<Mailbox>();
    CWndInfo registration{VIEW_COMMANDS, box.get()};
    std::vector<CommandEvent> seen;

    // The events posted so far, each given to the procedure; the last result.
    std::optional<CCommandProcedure::Result> Feed(CCommandProcedure& p) {
        std::optional<CCommandProcedure::Result> result;
        for (WindowMessage& m : box->TakeBatch()) {
            const auto* e = std::get_if<CommandEvent>(&m.payload);
            if (e == nullptr) continue;
            seen.push_back(*e);
            if (auto r = p.OnEvent(*e)) result = r;
        }
        if (auto r = p.Settle()) result = r;
        return result;
    }
};

TEST(Iec101Procedure, SelectAndCancelWithEitherFieldLength) {
    for (int len : {1, 2}) {
        SCOPED_TRACE(len);
        test::Views views;
        Iec101Params params;
        params.linkAddrLen = params.cotLen = params.pubAddrLen = len;
        MasterOnPty<CIec101Thread> m(params);
        m.Run(300);
        ASSERT_EQ(m.Sent().size(), 1u);  // request status of link
        m.Feed(test::Fixed(0x00, 1, len));
        ASSERT_TRUE(m.master->LinkState().linkUp);
        Follower follower;
        CCommandProcedure p(*m.master);
        auto answer = [&](uint8_t cause, const Bytes& objects) {
            m.Feed(test::Variable(0x08, C_SC_NA_1, 0x01, cause, objects, len));
        };

        p.Select(0x6001 + 2, 1);
        EXPECT_FALSE(follower.Feed(p));
        ASSERT_EQ(m.Sent().size(), 1u);
        answer(COT_ACT_CON, {0x03, 0x60, 0x81});
        auto r = follower.Feed(p);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->outcome, Outcome::SelectConfirmed);
        ASSERT_EQ(follower.seen.size(), 2u);
        for (const CommandEvent& e : follower.seen) {
            EXPECT_EQ(e.command, CommandKind::Select);
            EXPECT_EQ(e.typeId, C_SC_NA_1);
            EXPECT_EQ(e.commonAddress, 1);
            EXPECT_EQ(e.objectAddress, 0x6003u);
            EXPECT_EQ(e.value, 1);
        }
        EXPECT_EQ(follower.seen[0].direction, CommandDirection::Sent);
        EXPECT_EQ(follower.seen[1].direction, CommandDirection::Received);

        ASSERT_TRUE(p.Cancel());
        EXPECT_FALSE(follower.Feed(p));  // the deselect went out: its answer is awaited
        ASSERT_EQ(m.Sent().size(), 1u);
        answer(COT_DEACT_CON, {0x03, 0x60, 0x81});
        r = follower.Feed(p);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->command, CommandKind::Cancel);
        EXPECT_EQ(r->outcome, Outcome::CancelConfirmed);
        EXPECT_EQ(m.master->ControlStateNow(), CONTROL_IDLE);
    }
}

// A select ends with its link: the procedure is told why, and nothing of the
// old select goes out once the link is up again.
TEST(Iec101Procedure, ASelectEndsWithItsLink) {
    test::Views views;
    MasterOnPty<CIec101Thread> m;
    m.Run(300);
    ASSERT_EQ(m.Sent().size(), 1u);  // request status of link
    m.Feed(test::Fixed(0x00));
    ASSERT_TRUE(m.master->LinkState().linkUp);
    Follower follower;
    CCommandProcedure p(*m.master);
    p.Select(0x6001, 1);
    ASSERT_EQ(m.Sent().size(), 1u);
    m.Feed(test::Variable(0x08, C_SC_NA_1, 0x01, COT_ACT_CON, {0x01, 0x60, 0x81}));
    auto r = follower.Feed(p);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->outcome, Outcome::SelectConfirmed);

    // The outstation falls silent: after its retries the master starts the link again.
    for (int i = 0; i < 100 && m.master->LinkState().linkUp; ++i) {
        m.Run(100);
        m.peer.Drain();
    }
    ASSERT_FALSE(m.master->LinkState().linkUp);
    r = follower.Feed(p);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->outcome, Outcome::ConnectionLost);
    EXPECT_EQ(r->reason, "链路已断开，遥控预置已失效，请重新预置");
    EXPECT_TRUE(test::Contains(views.Output(), r->reason));
    EXPECT_FALSE(p.SelectExists());

    m.Feed(test::Fixed(0x00));
    ASSERT_TRUE(m.master->LinkState().linkUp);
    m.peer.Drain();
    EXPECT_FALSE(p.Cancel());
    EXPECT_FALSE(p.Execute());
    m.master->ExecuteControl();
    m.master->CancelControl();
    EXPECT_TRUE(m.Sent(50).empty());
}

// Each answer as the master takes it and as the procedure that follows the
// master's events (driven as the dialogs drive it) takes it: both the same.
class Iec101Answers : public ::testing::TestWithParam<test::AnswerCase> {};

TEST_P(Iec101Answers, AnAnswerConfirmsOnlyItsOwnCommand) {
    const test::AnswerCase& c = GetParam();
    test::Views views;
    MasterOnPty<CIec101Thread> m;
    m.Run(300);
    ASSERT_EQ(m.Sent().size(), 1u);  // request status of link
    m.Feed(test::Fixed(0x00));
    ASSERT_TRUE(m.master->LinkState().linkUp);
    Follower follower;
    CCommandProcedure p(*m.master);
    auto answer = [&](const test::AnswerCase& a) {
        m.Feed(test::Variable(
            0x08, a.ti, 0x01, a.causeByte,
            {static_cast<uint8_t>(a.address & 0xFF), static_cast<uint8_t>(a.address >> 8), a.sco},
            2, a.commonAddress));
        return follower.Feed(p);
    };
    p.Select(test::kAnswerAddress, 1);
    ASSERT_EQ(m.Sent().size(), 1u);
    if (c.execute) {
        auto r =
            answer({"", false, 45, 0x07, 1, test::kAnswerAddress, 0x81, std::nullopt, nullptr});
        ASSERT_TRUE(r);
        ASSERT_EQ(r->outcome, Outcome::SelectConfirmed);
        ASSERT_TRUE(p.Execute());
        ASSERT_EQ(m.Sent().size(), 1u);
    }
    follower.Feed(p);
    views.Clear();
    const int32_t before = m.master->ControlStateNow();
    const auto r = answer(c);
    auto controlPoint = [&] {
        for (const PointUpdate& u : views.Points()) {
            if (u.kind == POINT_CONTROL) return true;
        }
        return false;
    };
    if (c.outcome) {
        ASSERT_TRUE(r);
        EXPECT_EQ(r->outcome, *c.outcome);
        const bool selected = *c.outcome == Outcome::SelectConfirmed;
        EXPECT_EQ(m.master->ControlStateNow(), selected ? CONTROL_SELECT_CONFIRMED : CONTROL_IDLE);
        EXPECT_EQ(controlPoint(), *c.outcome == Outcome::Executed);
        EXPECT_FALSE(test::Contains(views.Output(), "不符的应答"));
        return;
    }
    // A stray: said in red, and nothing changes for the command it is not.
    EXPECT_FALSE(r) << static_cast<int>(r->outcome);
    EXPECT_TRUE(test::Contains(views.Output(), test::StrayLine(c)));
    ASSERT_FALSE(follower.seen.empty());
    EXPECT_EQ(follower.seen.back().direction, CommandDirection::Stray);
    EXPECT_EQ(m.master->ControlStateNow(), before);
    EXPECT_EQ(p.Awaiting(), c.execute ? CommandKind::Execute : CommandKind::Select);
    EXPECT_FALSE(controlPoint());
    // Nothing more goes out for the command.
    EXPECT_FALSE(p.Execute());
    m.master->ExecuteControl();
    EXPECT_TRUE(m.Sent(50).empty());
}

INSTANTIATE_TEST_SUITE_P(Answers, Iec101Answers, ::testing::ValuesIn(test::AnswerCases()),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name;
                         });

TEST(Iec101Procedure, CommandsWhileTheLinkIsDownAreRefusedAloud) {
    test::Views views;
    MasterOnPty<CIec101Thread> m;
    Follower follower;
    CCommandProcedure p(*m.master);
    struct Case {
        std::function<void()> command;
        CommandKind kind;
        const char* line;
    };
    const Case cases[] = {
        {[&] { p.Select(0x6001, 1); }, CommandKind::Select, "链路尚未建立，遥控指令未下发"},
        {[&] { p.Setpoint(0x6201, 1.0f); }, CommandKind::Setpoint, "链路尚未建立，遥调指令未下发"},
        {[&] { p.Start(CommandKind::Interrogation, [&] { m.master->GeneralInterrogation(); }); },
         CommandKind::Interrogation, "链路尚未建立，总召指令未下发"},
        {[&] { p.Start(CommandKind::ClockSync, [&] { m.master->ClockSync(); }); },
         CommandKind::ClockSync, "链路尚未建立，对时指令未下发"},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.line);
        tc.command();
        auto r = follower.Feed(p);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->command, tc.kind);
        EXPECT_EQ(r->outcome, Outcome::NotSent);
        EXPECT_EQ(r->reason, tc.line);
        EXPECT_TRUE(test::Contains(views.Output(), tc.line));
    }
}

}  // namespace
}  // namespace orvo
