// The command procedure over the unbalanced 101 master on a pty: the events
// the master reports, read with the configured field lengths, and the same
// outcomes as over the 104 master, including a link that is down.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "iec101_harness.h"
#include "iec60870/asdu_types.h"
#include "session/command_procedure.h"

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
        EXPECT_EQ(m.master->ControlState.load(), CONTROL_IDLE);
    }
}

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
