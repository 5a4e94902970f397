#include "runtime/link_stats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "iec60870/frame_class.h"
#include "runtime/mailbox.h"
#include "runtime/orvo_master.h"
#include "runtime/records.h"
#include "runtime/wnd_info.h"
#include "support/null_master.h"

namespace orvo {
namespace {

using Bytes = std::vector<uint8_t>;

// A variable FT1.2 frame with one octet of link address around `asdu`.
Bytes Variable(uint8_t control, const Bytes& asdu) {
    Bytes f = {0x68, 0, 0, 0x68, control, 0x01};
    f.insert(f.end(), asdu.begin(), asdu.end());
    f[1] = f[2] = static_cast<uint8_t>(f.size() - 4);
    uint8_t sum = 0;
    for (size_t i = 4; i < f.size(); ++i) sum = static_cast<uint8_t>(sum + f[i]);
    f.push_back(sum);
    f.push_back(0x16);
    return f;
}
Bytes Fixed(uint8_t control) {
    return {0x10, control, 0x01, static_cast<uint8_t>(control + 1), 0x16};
}

// The masters' frame paths: each frame classified, then counted.
void Ft12Sent(LinkStats& stats, const Bytes& f) {
    stats.CountFrameSent(iec60870::ClassifyFt12(f.data(), f.size(), 1), f.size(), 0);
}
void Ft12Received(LinkStats& stats, const Bytes& f) {
    stats.CountFrameReceived(iec60870::ClassifyFt12(f.data(), f.size(), 1), f.size(), 0);
}
void ApduSent(LinkStats& stats, const Bytes& f, uint32_t now) {
    stats.CountFrameSent(iec60870::ClassifyApdu(f.data(), f.size()), f.size(), now);
}
void ApduReceived(LinkStats& stats, const Bytes& f, uint32_t now) {
    stats.CountFrameReceived(iec60870::ClassifyApdu(f.data(), f.size()), f.size(), now);
}

TEST(LinkStatsFt12, FramesResetsFcbRepeatsAndCommands) {
    LinkStats stats;
    stats.SetFlavour(LinkFlavour::Ft12);
    struct Step {
        bool sent;
        Bytes frame;
    };
    const Bytes select = {45, 1, 6, 1, 0x01, 0x60, 0x81};  // SCO select, cause 6
    const Bytes selectCon = {45, 1, 7, 1, 0x01, 0x60, 0x81};
    const Bytes executeRefused = {45, 1, 0x47, 1, 0x01, 0x60, 0x01};
    const Step steps[] = {
        {true, Fixed(0x49)},                 // request status of link
        {false, Fixed(0x0B)},                // status of link
        {true, Fixed(0x40)},                 // reset of remote link
        {false, {0xE5}},                     // single character
        {true, Fixed(0x40)},                 // reset again
        {false, Fixed(0x00)},                // ack
        {true, Variable(0x73, select)},      // user data, FCB 1
        {false, Variable(0x08, selectCon)},  // secondary: no FCB of its own
        {true, Variable(0x53, Bytes{45, 1, 6, 1, 0x01, 0x60, 0x01})},
        {false, Variable(0x08, executeRefused)},
        // The device's own primary frames: FCB 1, 0, 0 (a repeat), then a
        // reset clears what it expects, so FCB 1 twice across it is no repeat.
        {false, Variable(0x73, Bytes{1, 1, 3, 1, 0x05, 0x00, 0x01})},
        {false, Variable(0x53, Bytes{1, 1, 3, 1, 0x05, 0x00, 0x00})},
        {false, Variable(0x53, Bytes{1, 1, 3, 1, 0x05, 0x00, 0x00})},
        {false, Variable(0x73, Bytes{1, 1, 3, 1, 0x05, 0x00, 0x01})},
        {false, Fixed(0x40)},
        {false, Variable(0x73, Bytes{1, 1, 3, 1, 0x05, 0x00, 0x01})},
    };
    uint64_t bytesSent = 0, bytesReceived = 0;
    for (const Step& s : steps) {
        if (s.sent) {
            Ft12Sent(stats, s.frame);
            bytesSent += s.frame.size();
        } else {
            Ft12Received(stats, s.frame);
            bytesReceived += s.frame.size();
        }
    }
    stats.OnRetransmission(5, true);
    stats.OnRetransmission(5, false);  // not written: no bytes
    const LinkStatsSnapshot snap = stats.Snapshot();
    EXPECT_EQ(snap.flavour, LinkFlavour::Ft12);
    EXPECT_EQ(snap[STAT_SENT_FIXED], 3u);
    EXPECT_EQ(snap[STAT_SENT_VARIABLE], 2u);
    EXPECT_EQ(snap[STAT_RECEIVED_FIXED], 3u);
    EXPECT_EQ(snap[STAT_RECEIVED_VARIABLE], 7u);
    EXPECT_EQ(snap[STAT_RECEIVED_SINGLE], 1u);
    EXPECT_EQ(snap[STAT_LINK_RESETS], 2u);
    EXPECT_EQ(snap[STAT_FCB_REPEATS], 1u);
    EXPECT_EQ(snap[STAT_RETRANSMISSIONS], 2u);
    EXPECT_EQ(snap[STAT_BYTES_SENT], bytesSent + 5);
    EXPECT_EQ(snap[STAT_BYTES_RECEIVED], bytesReceived);
    EXPECT_EQ(snap[STAT_COMMANDS_SENT], 2u);
    EXPECT_EQ(snap[STAT_COMMANDS_CONFIRMED], 1u);
    EXPECT_EQ(snap[STAT_COMMANDS_REFUSED], 1u);
    EXPECT_EQ(snap.receivedTi[1], 5u);
    EXPECT_EQ(snap.receivedCause[3], 5u);
    EXPECT_EQ(snap.sentCause[6], 2u);
}

TEST(LinkStats, DiscardedStretchesLinkEdgesT3TestsAndCommandTimeouts) {
    LinkStats stats;
    const Bytes testfrAct = {0x68, 0x04, 0x43, 0x00, 0x00, 0x00};
    const Bytes gi = {0x68, 0x0E, 0, 0, 0, 0, 100, 1, 6, 0, 1, 0, 0, 0, 0, 20};
    // Three bytes of garbage in two pieces are one stretch; a frame ends it.
    stats.OnDiscarded(2);
    stats.OnDiscarded(1);
    ApduReceived(stats, testfrAct, 0);
    stats.OnDiscarded(4);
    // A test frame is a U frame; only the master's t3 says it was a time-out.
    ApduSent(stats, testfrAct, 0);
    EXPECT_EQ(stats.Snapshot()[STAT_T3_TIMEOUTS], 0u);
    stats.CountT3Test();
    // Tick tells its caller when the link went up or down.
    EXPECT_TRUE(stats.Tick(0, true));
    EXPECT_FALSE(stats.Tick(10, true));
    EXPECT_TRUE(stats.Tick(20, false));
    // A command unanswered for any time is no time-out of the statistics'
    // own: only the command procedure's report counts.
    ApduSent(stats, gi, 100);
    stats.Tick(100 + 3600000, false);
    EXPECT_EQ(stats.Snapshot()[STAT_COMMANDS_TIMED_OUT], 0u);
    stats.CountCommandTimeout();
    const LinkStatsSnapshot s = stats.Snapshot();
    EXPECT_EQ(s[STAT_UNFRAMED], 2u);
    EXPECT_EQ(s[STAT_DISCARDED_BYTES], 7u);
    EXPECT_EQ(s[STAT_SENT_U], 1u);
    EXPECT_EQ(s[STAT_T3_TIMEOUTS], 1u);
    EXPECT_EQ(s[STAT_LINK_UPS], 1u);
    EXPECT_EQ(s[STAT_LINK_DOWNS], 1u);
    EXPECT_EQ(s[STAT_COMMANDS_SENT], 1u);
    EXPECT_EQ(s[STAT_COMMANDS_TIMED_OUT], 1u);
}

// A read asks with cause 5: it is a command, confirmed by the object it
// asked for and refused as any command is.
TEST(LinkStats, ReadsAreConfirmedByTheirDataOrRefused) {
    LinkStats stats;
    const Bytes read = {0x68, 0x0D, 0, 0, 0, 0, 102, 1, 5, 0, 1, 0, 0x01, 0x40, 0x00};
    const Bytes data = {0x68, 0x12, 0,    0,    0,    0, 13, 1,    5,    0,
                        1,    0,    0x01, 0x40, 0x00, 0, 0,  0x48, 0x41, 0};
    const Bytes refused = {0x68, 0x0D, 0, 0, 0, 0, 102, 1, 0x40 | 45, 0, 1, 0, 0x02, 0x40, 0x00};
    ApduSent(stats, read, 0);
    ApduReceived(stats, data, 10);
    ApduSent(stats, read, 20);
    ApduReceived(stats, refused, 30);
    const LinkStatsSnapshot s = stats.Snapshot();
    EXPECT_EQ(s[STAT_COMMANDS_SENT], 2u);
    EXPECT_EQ(s[STAT_COMMANDS_CONFIRMED], 1u);
    EXPECT_EQ(s[STAT_COMMANDS_REFUSED], 1u);
}

TEST(LinkStats, StatLinesFollowTheFlavourAndNameNonZeroTypes) {
    LinkStats stats;
    const Bytes gi = {0x68, 0x0E, 0, 0, 0, 0, 100, 1, 6, 0, 1, 0, 0, 0, 0, 20};
    ApduSent(stats, gi, 0);
    std::vector<std::string> names;
    std::string rate;
    for (const auto& [name, value] : StatLines(stats.Snapshot(), 2000)) {
        names.push_back(name);
        if (name == "frames_sent_per_s") rate = value;
    }
    auto has = [&](const char* n) {
        return std::find(names.begin(), names.end(), n) != names.end();
    };
    EXPECT_TRUE(has("frames_sent_i"));
    EXPECT_TRUE(has("t1_timeouts"));
    EXPECT_FALSE(has("fcb_repeats"));
    EXPECT_TRUE(has("sent_ti_100"));
    EXPECT_TRUE(has("sent_cot_6"));
    EXPECT_FALSE(has("sent_ti_45"));
    EXPECT_EQ(rate, "0.5");

    stats.SetFlavour(LinkFlavour::Ft12);
    names.clear();
    for (const auto& line : StatLines(stats.Snapshot(), 0)) names.push_back(line.first);
    EXPECT_TRUE(has("fcb_repeats"));
    EXPECT_TRUE(has("retransmissions"));
    EXPECT_FALSE(has("frames_sent_i"));
}

// The main frame's status bar is told of each change of the link, once,
// and of nothing else; when it looks, the snapshot already says so.
TEST(LinkStats, EachLinkChangeIsReportedToTheMainFrameOnce) {
    test::NullMaster master;
    Mailbox frame;
    CWndInfo registration(VIEW_MAIN, &frame);
    std::vector<intptr_t> reports;
    for (bool up : {false, true, true, true, false, false, true}) {
        master.TickStats(0, LinkSnapshot{up, up ? "" : "down", ""});
        for (const WindowMessage& m : frame.TakeBatch()) {
            if (m.msg != WM_LINK_STATUS) continue;
            reports.push_back(m.wParam);
            EXPECT_EQ(master.Link().up, m.wParam == 1);
        }
    }
    registration.Unregister();
    EXPECT_EQ(reports, (std::vector<intptr_t>{1, 0, 1}));
}

}  // namespace
}  // namespace orvo
