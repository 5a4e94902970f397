// The link statistics of the unbalanced 101 master after a scripted
// outstation on a pty: garbage before a split acknowledgement, a request left
// unanswered (retransmitted), a refused select. Counts must match the script
// exactly, and the frames the master logged as sent.

#include <gtest/gtest.h>

#include "iec101/iec101_harness.h"
#include "runtime/link_stats.h"

namespace orvo {
namespace {

using test::Bytes;

struct ScriptedRun {
    test::Views views;
    test::MasterOnPty<CIec101Thread> m;
    size_t seen = 0;
    std::vector<std::string> sends;  // hex of every frame logged as sent
    uint64_t fed = 0;

    void Collect() {
        views.Drain();
        for (; seen < views.msgLog.size(); ++seen) {
            const std::string& text = std::get<TextBuffer>(views.msgLog[seen].payload).text;
            const auto at = text.find("发送>> ");
            if (at != std::string::npos) sends.push_back(text.substr(at + 9));
        }
    }
    // Runs 20 ms turns until the master sends its next frame; its hex text.
    std::string NextSend() {
        const size_t before = sends.size();
        for (int t = 0; t < 250 && sends.size() == before; ++t) {
            m.Turn(20);
            Collect();
        }
        m.peer.Drain();
        return sends.size() > before ? sends[before] : std::string();
    }
    void Feed(const Bytes& b) {
        m.Feed(b);
        fed += b.size();
        Collect();
    }
};

TEST(Iec101LinkStats, ScriptedRunCountsExactly) {
    ScriptedRun r;
    const Bytes ack = test::Fixed(0x00);
    EXPECT_EQ(r.NextSend().substr(0, 5), "10 49");  // request status of link
    r.Feed(test::Fixed(0x0B));
    EXPECT_EQ(r.NextSend().substr(0, 5), "10 40");  // reset of remote link
    // Two bytes of noise, then the acknowledgement in two pieces.
    r.Feed({0x33, 0x44});
    r.Feed(Bytes(ack.begin(), ack.begin() + 3));
    r.Feed(Bytes(ack.begin() + 3, ack.end()));
    ASSERT_TRUE(r.m.master->LinkState().linkUp);
    EXPECT_EQ(r.NextSend().substr(21, 2), "64");  // the interrogation
    r.Feed({0xE5});
    const std::string poll = r.NextSend();
    EXPECT_EQ(poll.substr(0, 2), "10");
    EXPECT_EQ(r.NextSend(), poll);  // unanswered: the same frame again
    r.Feed(test::Fixed(0x09));      // no data
    r.m.master->SelectControl(0x6001, 1);
    EXPECT_EQ(r.NextSend().substr(21, 2), "2D");
    // Refused: negative activation confirmation.
    r.Feed(test::Variable(0x08, 45, 0x01, 0x47, {0x01, 0x60, 0x81}));
    r.m.Turn(0);

    const LinkStatsSnapshot s = r.m.master->Stats().Snapshot();
    EXPECT_EQ(s.flavour, LinkFlavour::Ft12);
    EXPECT_EQ(s[STAT_RETRANSMISSIONS], 1u);
    EXPECT_EQ(s[STAT_SENT_FIXED] + s[STAT_SENT_VARIABLE] + s[STAT_RETRANSMISSIONS], r.sends.size());
    EXPECT_EQ(s[STAT_SENT_VARIABLE], 2u);
    EXPECT_EQ(s[STAT_LINK_RESETS], 1u);
    EXPECT_EQ(s[STAT_LINK_UPS], 1u);
    EXPECT_EQ(s[STAT_LINK_DOWNS], 0u);
    EXPECT_EQ(s[STAT_UNFRAMED], 1u);
    EXPECT_EQ(s[STAT_DISCARDED_BYTES], 2u);
    EXPECT_EQ(s[STAT_BYTES_RECEIVED], r.fed);
    EXPECT_EQ(s[STAT_RECEIVED_FIXED], 3u);
    EXPECT_EQ(s[STAT_RECEIVED_SINGLE], 1u);
    EXPECT_EQ(s[STAT_RECEIVED_VARIABLE], 1u);
    EXPECT_EQ(s[STAT_FCB_REPEATS], 0u);  // an unbalanced outstation sends no primary frames
    EXPECT_EQ(s[STAT_COMMANDS_SENT], 2u);
    EXPECT_EQ(s[STAT_COMMANDS_CONFIRMED], 0u);
    EXPECT_EQ(s[STAT_COMMANDS_REFUSED], 1u);
    EXPECT_EQ(s.sentTi[100], 1u);
    EXPECT_EQ(s.receivedTi[45], 1u);
    EXPECT_EQ(s.receivedCause[7], 1u);
}

}  // namespace
}  // namespace orvo
