/*
 * Runs the simulated outstation over a real pty against a scripted peer and checks the bytes it
 * answers with. A test fills in options, calls Make to open station and peer, brings the link up
 * in unbalanced or balanced mode, then exchanges frames. The fixture's frame count bit ties these
 * steps together: a link reset must be followed by setting it to false, and each new counted frame
 * must flip it, or the station takes the frame for a repeat. Time-outs and periods run on a fake
 * clock, so they pass only when a test advances it and steps the station.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>

#include "platform/clock.h"
#include "sim/iec101/iec101_outstation.h"
#include "sim/iec101/sim_peer.h"

namespace orvo::sim {
namespace {

using testing::Exchange;
using testing::SimPeer;

// Link address, cause and common address take two bytes each, so an ASDU header is 2 + 2 + 2 = 6
// bytes long. Literal frames and offsets below depend on this.
const Ft12Format kFmt{2, 2, 2};

Bytes Fixed(uint8_t control) {
    return BuildFixed(kFmt, control, 1);
}

// The header always announces one object, with originator 0 and common address 1. The objects
// bytes start with the two-byte object address.
Bytes UserData(uint8_t control, uint8_t ti, uint8_t cot, const Bytes& objects) {
    Bytes asdu = BuildAsduHeader(kFmt, ti, 1, cot, 0, 1);
    asdu.insert(asdu.end(), objects.begin(), objects.end());
    return BuildVariable(kFmt, control, 1, asdu);
}

AsduHeader HeaderOf(const Ft12Frame& frame) {
    AsduHeader h;
    // EXPECT and not ASSERT, because a fatal assertion can return only from a void function. After
    // a failed parse the caller still gets a header.
    EXPECT_TRUE(ParseAsduHeader(kFmt, frame.asdu, h));
    return h;
}

class OutstationTest : public ::testing::Test {
protected:
    // Can be called again within a test: the new station and peer replace the old ones. The format
    // given in the options is overwritten with kFmt so that both ends agree. A failed ASSERT
    // leaves only this method, not the calling test.
    void Make(Iec101SimOptions options) {
        options.format = kFmt;
        station = std::make_unique<CIec101Outstation>(options);
        station->SetClock(&clock);
        std::string error;
        ASSERT_TRUE(station->Open(error)) << error;
        peer = std::make_unique<SimPeer>(station->DevicePath(), kFmt);
        ASSERT_TRUE(peer->IsOpen());
    }
    std::vector<Ft12Frame> Send(const Bytes& request, size_t answers = 1) {
        return Exchange(*station, *peer, request, answers);
    }
    // The next primary frame with FCV, FCB alternating.
    uint8_t NextControl(uint8_t function) {
        // Flipped before use, so after a reset, with fcb false, the first frame carries FCB 1:
        // function 3 gives 0x73, then 0x53, then 0x73 again.
        fcb = !fcb;
        return static_cast<uint8_t>(0x50 | (fcb ? 0x20 : 0) | function);
    }
    Bytes NextUserData(uint8_t ti, uint8_t cot, const Bytes& objects) {
        return UserData(NextControl(3), ti, cot, objects);
    }
    // Unbalanced: class 1 polls, alternating FCB, until the station has no more.
    std::vector<AsduHeader> DrainClass1(std::vector<Ft12Frame>* frames = nullptr) {
        std::vector<AsduHeader> out;
        // The limit of 50 polls ends the loop even if the station keeps reporting more data.
        for (int i = 0; i < 50; ++i) {
            const auto answer = Send(Fixed(NextControl(10)));
            // A fixed frame here means there is no user data to fetch, so the result can be empty.
            if (answer.size() != 1 || answer[0].kind != Ft12Frame::Variable) break;
            out.push_back(HeaderOf(answer[0]));
            if (frames) frames->push_back(answer[0]);
            // A clear ACD bit says this was the last class 1 answer. The frame has already been
            // added to the result.
            if (!(answer[0].control & CTRL_FCB_ACD)) break;
        }
        return out;
    }
    // Unbalanced: status, reset, and the end of initialisation taken.
    void BringUpUnbalanced() {
        Send(Fixed(0x49));
        Send(Fixed(0x40));
        // The reset clears the station's frame count too, so both sides expect FCB 1 next.
        fcb = false;
        DrainClass1();
    }
    // Balanced: both directions initialised, end of initialisation acknowledged.
    void BringUpBalanced() {
        Send(Fixed(0x49));
        // Two answers: the acknowledgement of our reset and the station's own request for status
        // of link.
        Send(Fixed(0x40), 2);
        // From here the peer plays the secondary: 0x0B answers the status request, the first 0x00
        // confirms the station's reset and the second confirms its end of initialisation, after
        // which nothing more is due.
        Send(Fixed(0x0B));
        Send(Fixed(0x00));
        Send(Fixed(0x00), 0);
        peer->ReadQuiet();
        ASSERT_TRUE(station->OwnLinkUp());
        fcb = false;
    }

    platform::FakeClock clock;
    std::unique_ptr<CIec101Outstation> station;
    std::unique_ptr<SimPeer> peer;
    bool fcb = false;
};

TEST_F(OutstationTest, UnbalancedInitialisationAnnouncesEndOfInitAsClassOne) {
    Iec101SimOptions o;
    o.balanced = false;
    Make(o);
    auto a = Send(Fixed(0x49));
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].raw, Fixed(0x0B));
    a = Send(Fixed(0x40));
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].control, 0x20) << "acknowledgement with ACD: end of initialisation waits";
    EXPECT_TRUE(station->MasterResetSeen());

    fcb = false;
    const auto asdus = DrainClass1();
    // After the reset exactly one ASDU waits: type 70, end of initialisation, with cause 4.
    ASSERT_EQ(asdus.size(), 1u);
    EXPECT_EQ(asdus[0].ti, 70);
    EXPECT_EQ(asdus[0].cot, 4);
    // Nothing left: class 2 answers "no data" without ACD.
    a = Send(Fixed(NextControl(11)));
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].control, 0x09);
}

TEST_F(OutstationTest, UnbalancedRepeatedFcbGetsTheSameAnswerAgain) {
    Iec101SimOptions o;
    o.balanced = false;
    AddDefaultPoints(o, 2, 0, 0);
    Make(o);
    BringUpUnbalanced();
    // Built once and sent twice, so both copies carry the same FCB. A second call to NextUserData
    // would flip it and make a new request.
    const Bytes gi = NextUserData(100, 6, {0, 0, 20});
    const auto first = Send(gi);
    const auto again = Send(gi);  // the master did not see our answer and repeats
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(first[0].raw, again[0].raw);
    EXPECT_EQ(station->RepeatedFrames(), 1u);
    EXPECT_EQ(station->ReceivedAsdus().size(), 1u) << "a repeat is not executed twice";
}

TEST_F(OutstationTest, InterrogationsAnswerWithTheConfiguredPoints) {
    for (bool sequence : {false, true}) {
        SCOPED_TRACE(sequence ? "SQ=1" : "SQ=0");
        Iec101SimOptions o;
        o.balanced = false;
        o.sequenceAnswers = sequence;
        AddDefaultPoints(o, 3, 2, 2);
        Make(o);
        BringUpUnbalanced();
        Send(NextUserData(100, 6, {0, 0, 20}));
        std::vector<Ft12Frame> frames;
        auto asdus = DrainClass1(&frames);
        // Confirmation, single points, measured values and termination. The counters are not part
        // of it and need their own interrogation below.
        ASSERT_EQ(asdus.size(), 4u);
        EXPECT_EQ(asdus[0].ti, 100);
        EXPECT_EQ(asdus[0].cot, 7);
        EXPECT_EQ(asdus[1].ti, 1);
        EXPECT_EQ(asdus[1].cot, 20);
        // The low seven bits hold the number of objects, 3, and the top bit is set when they share
        // one start address.
        EXPECT_EQ(asdus[1].vsq, sequence ? 0x83 : 0x03);
        // Objects: SQ=0 address+SIQ each; SQ=1 one address then SIQs (values 0,1,0).
        const Bytes body(frames[1].asdu.begin() + static_cast<long>(asdus[1].headerLength),
                         frames[1].asdu.end());
        EXPECT_EQ(body, sequence ? Bytes({1, 0, 0, 1, 0}) : Bytes({1, 0, 0, 2, 0, 1, 3, 0, 0}));
        EXPECT_EQ(asdus[2].ti, 13);
        EXPECT_EQ(asdus[3].cot, 10);

        Send(NextUserData(101, 6, {0, 0, 5}));
        asdus = DrainClass1();
        ASSERT_EQ(asdus.size(), 3u);
        EXPECT_EQ(asdus[0].ti, 101);
        EXPECT_EQ(asdus[1].ti, 15);
        EXPECT_EQ(asdus[1].cot, 37);
        // The sequence bit is masked off because this line runs for both settings.
        EXPECT_EQ(asdus[1].vsq & 0x7F, 2);
        EXPECT_EQ(asdus[2].cot, 10);
    }
}

TEST_F(OutstationTest, CommandsAreConfirmedAsScripted) {
    struct Case {
        const char* name;
        uint8_t ti;
        SimReplyPolicy policy;
        uint8_t cot;
        Bytes objects;
        std::vector<uint8_t> answers;  // cause bytes, in order
    };
    // Object address 0x6001, low byte first, then the command byte: 0x80 marks a select and 0x01
    // is the state. Execute is the same without the select bit.
    const Bytes select = {0x01, 0x60, 0x81};
    const Bytes execute = {0x01, 0x60, 0x01};
    // Address 0x6201, the float 1.5 (0x3FC00000, low byte first) and a qualifier of 0.
    const Bytes setpoint = {0x01, 0x62, 0x00, 0x00, 0xC0, 0x3F, 0x00};
    // The station's own defaults, and the same with every reply alike.
    const SimReplyPolicy standard = Iec101SimOptions{};
    SimReplyPolicy noTermination = standard;
    noTermination.executeReply = SimReply::Confirm;
    const SimReplyPolicy refuse{SimReply::Refuse, SimReply::Refuse, SimReply::Refuse,
                                SimReply::Refuse};
    const SimReplyPolicy silent{SimReply::Silent, SimReply::Silent, SimReply::Silent,
                                SimReply::Silent};
    // A negative answer is the cause with 0x40 added: a refused activation is 7 + 0x40 = 0x47, an
    // unknown type 44 + 0x40 = 0x6C and an unknown cause 45 + 0x40 = 0x6D. The last row shows that
    // the silent policy does not suppress that last answer.
    const Case cases[] = {
        {"select positive", 45, standard, 6, select, {7}},
        {"execute positive", 45, standard, 6, execute, {7, 10}},
        {"execute without termination", 45, noTermination, 6, execute, {7}},
        {"select refused", 45, refuse, 6, select, {0x47}},
        {"select unanswered", 45, silent, 6, select, {}},
        {"cancel", 45, standard, 8, select, {9}},
        {"setpoint positive", 50, standard, 6, setpoint, {7, 10}},
        {"setpoint refused", 50, refuse, 6, setpoint, {0x47}},
        {"unknown type", 58, standard, 6, setpoint, {0x6C}},
        {"interrogation as a request", 100, silent, 5, {0, 0, 20}, {0x6D}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Iec101SimOptions o;
        o.balanced = false;
        // Assigns only the reply policy part of the options. The balanced setting made above stays
        // as it is.
        static_cast<SimReplyPolicy&>(o) = c.policy;
        Make(o);
        BringUpUnbalanced();
        Send(NextUserData(c.ti, c.cot, c.objects));
        std::vector<Ft12Frame> frames;
        const auto asdus = DrainClass1(&frames);
        std::vector<uint8_t> causes;
        for (const AsduHeader& h : asdus) {
            causes.push_back(h.cot);
            EXPECT_EQ(h.ti, c.ti);
        }
        EXPECT_EQ(causes, c.answers);
        for (const Ft12Frame& f : frames)  // the objects come back unchanged
            EXPECT_EQ(Bytes(f.asdu.begin() + 6, f.asdu.end()), c.objects);
    }
}

TEST_F(OutstationTest, FramesForAnotherLinkAddressAreNotAnswered) {
    Iec101SimOptions o;
    o.balanced = false;
    o.linkAddr = 7;
    Make(o);
    // Zero answers are expected here, and the counter below proves that the frame did arrive and
    // was passed over.
    EXPECT_TRUE(Exchange(*station, *peer, BuildFixed(kFmt, 0x49, 1), 0).empty());
    EXPECT_EQ(station->ForeignFrames(), 1u);
    const auto a = Send(BuildFixed(kFmt, 0x49, 7));
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].raw, BuildFixed(kFmt, 0x0B, 7));
}

TEST_F(OutstationTest, BalancedStartInitialisesBothDirections) {
    Make(Iec101SimOptions{});
    auto a = Send(Fixed(0x49));
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].raw, Fixed(0x0B));
    a = Send(Fixed(0x40), 2);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].raw, Fixed(0x00));
    EXPECT_EQ(a[1].raw, Fixed(0x49)) << "then our own direction: request status of link";
    a = Send(Fixed(0x0B));
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].raw, Fixed(0x40));
    EXPECT_FALSE(station->OwnLinkUp());
    a = Send(Fixed(0x00));
    ASSERT_EQ(a.size(), 1u);
    EXPECT_TRUE(station->OwnLinkUp());
    // 0x73 is confirmed user data with FCB 1, the first counted frame after the reset of this
    // direction. The next one is therefore 0x53.
    EXPECT_EQ(a[0].control, 0x73);
    EXPECT_EQ(HeaderOf(a[0]).ti, 70);

    // A confirmed general interrogation is acknowledged at once; its answers
    // wait until our end of initialisation is confirmed, then go one confirmed
    // frame at a time, FCB alternating.
    a = Send(UserData(0x73, 100, 6, {0, 0, 20}));
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].raw, Fixed(0x00));
    // Confirms the end of initialisation. Only this frees the station to send the interrogation's
    // confirmation.
    a = Send(Fixed(0x00));
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].control, 0x53);
    EXPECT_EQ(HeaderOf(a[0]).ti, 100);
    EXPECT_EQ(HeaderOf(a[0]).cot, 7);
}

TEST_F(OutstationTest, BalancedRepeatsAnUnconfirmedFrameThenStartsOver) {
    Iec101SimOptions o;
    o.maxRetries = 2;
    Make(o);
    Send(Fixed(0x49));
    auto a = Send(Fixed(0x40), 2);
    ASSERT_EQ(a.size(), 2u);
    const Bytes request = a[1].raw;
    std::vector<Bytes> repeats;
    // The peer never answers, so each round runs out the wait of 1000 ms: nothing at 999, one
    // frame at 1000.
    for (int i = 0; i < 3; ++i) {
        clock.Advance(999);
        station->Step();
        EXPECT_TRUE(peer->ReadQuiet().empty()) << "before the wait is over";
        clock.Advance(1);
        station->Step();
        a = peer->ReadFrames();
        ASSERT_EQ(a.size(), 1u);
        repeats.push_back(a[0].raw);
    }
    // Two repeats of the same frame, then a new request status of link.
    EXPECT_EQ(repeats, std::vector<Bytes>(3, request));
    EXPECT_FALSE(station->OwnLinkUp());
}

TEST_F(OutstationTest, BalancedTestFrameOnRequestAndPeriodically) {
    Iec101SimOptions o;
    o.testFrameMs = 5000;
    Make(o);
    BringUpBalanced();
    station->SendTestFrame();
    station->Step();
    auto a = peer->ReadFrames();
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].raw, Fixed(0x42));
    // Confirms the test frame so that no repeat is pending. The clock has not moved since, so the
    // full 5000 ms are still to run.
    Send(Fixed(0x00), 0);
    clock.Advance(4999);
    station->Step();
    EXPECT_TRUE(peer->ReadQuiet().empty());
    clock.Advance(1);
    station->Step();
    a = peer->ReadFrames();
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].raw, Fixed(0x42));
}

TEST_F(OutstationTest, BalancedSpontaneousDataAsConfirmedUserData) {
    Iec101SimOptions o;
    o.spontaneousMs = 2000;
    AddDefaultPoints(o, 1, 1, 0);
    Make(o);
    BringUpBalanced();
    station->Step();  // starts the period
    clock.Advance(2000);
    station->Step();
    auto a = peer->ReadFrames();
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].control, 0x53) << "second user data frame after the end of initialisation";
    EXPECT_EQ(HeaderOf(a[0]).ti, 1);
    EXPECT_EQ(HeaderOf(a[0]).cot, 3);
    // The measured value waits for the confirmation of the status point.
    a = Send(Fixed(0x00));
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].control, 0x73);
    EXPECT_EQ(HeaderOf(a[0]).ti, 13);
}

TEST_F(OutstationTest, MisbehaviourOnRequest) {
    struct Case {
        const char* name;
        // A plain function pointer is enough, as the lambdas in the table capture nothing.
        void (*set)(Iec101SimOptions&);
    };
    const Case cases[] = {
        {"silent", [](Iec101SimOptions& o) { o.silent = true; }},
        {"bad checksums", [](Iec101SimOptions& o) { o.badChecksums = true; }},
        {"garbage", [](Iec101SimOptions& o) { o.garbage = true; }},
        {"split frames", [](Iec101SimOptions& o) { o.splitFrames = true; }},
        {"double status of link", [](Iec101SimOptions& o) { o.doubleStatusOfLink = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Iec101SimOptions o;
        o.balanced = false;
        Make(o);
        // The fault is switched on in a station that is already open, so it has to take effect
        // without reopening.
        station->Update(c.set);
        peer->Send(Fixed(0x49));
        // Waits up to a second for the request to reach the station's end, then steps exactly
        // once. The split case depends on that single step to see the first half alone.
        pollfd p{station->ControllerFd(), POLLIN, 0};
        ::poll(&p, 1, 1000);
        station->Step();
        const std::string name = c.name;
        if (name == "silent") {
            EXPECT_TRUE(peer->ReadQuiet().empty());
            EXPECT_EQ(station->ReceivedFrames().size(), 1u) << "heard, not answered";
        } else if (name == "bad checksums") {
            EXPECT_TRUE(peer->ReadQuiet().empty());
            // The answer was sent but the peer's parser threw it out, which tells this case apart
            // from silence.
            EXPECT_GE(peer->Parser().BadFrames(), 1u);
        } else if (name == "garbage") {
            const auto a = peer->ReadFrames();
            ASSERT_EQ(a.size(), 1u);
            EXPECT_EQ(a[0].raw, Fixed(0x0B));
            EXPECT_GT(peer->Parser().SkippedBytes(), 0u);
        } else if (name == "split frames") {
            EXPECT_TRUE(peer->ReadQuiet().empty());
            // The status answer has 6 bytes, so a half is 3. The next Step sends the rest.
            EXPECT_EQ(peer->Parser().Buffered(), 3u) << "half a frame on the line";
            station->Step();
            const auto a = peer->ReadFrames();
            ASSERT_EQ(a.size(), 1u);
            EXPECT_EQ(a[0].raw, Fixed(0x0B));
        } else {
            EXPECT_EQ(peer->ReadFrames(2).size(), 2u);
            // The doubled answer is given only until the link has been reset.
            Send(Fixed(0x40));
            EXPECT_EQ(Send(Fixed(0x49)).size(), 1u) << "once reset, one answer again";
        }
    }
}

// Two answers in one turn, each split: the second must not start before the
// first has ended, or the master sees neither.
TEST_F(OutstationTest, SplitFramesNeverInterleave) {
    for (bool halves : {true, false}) {
        SCOPED_TRACE(halves ? "halves" : "pieces of 4");
        Iec101SimOptions o;
        o.balanced = false;
        o.doubleStatusOfLink = true;  // two status-of-link answers to one request
        o.splitFrames = halves;
        o.splitWrites = halves ? 0 : 4;
        Make(o);
        peer->Send(Fixed(0x49));
        pollfd p{station->ControllerFd(), POLLIN, 0};
        ::poll(&p, 1, 1000);
        // Each answer is 6 bytes and needs two turns, as 3 + 3 or 4 + 2, so both take four. Six
        // steps leave some to spare.
        for (int i = 0; i < 6; ++i) station->Step();
        const auto frames = peer->ReadFrames(2);
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0].raw, Fixed(0x0B));
        EXPECT_EQ(frames[1].raw, Fixed(0x0B));
        // Mixed pieces would show up as broken frames or skipped bytes, so both counts must be
        // zero.
        EXPECT_EQ(peer->Parser().BadFrames(), 0u);
        EXPECT_EQ(peer->Parser().SkippedBytes(), 0u);
    }
}

TEST(OutstationPty, LinkPointsAtTheDeviceAndIsRemovedOnClose) {
    // An array and not a pointer to a literal, because mkdtemp writes the final name into it.
    char dir[] = "/tmp/orvo_sim101_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string link = std::string(dir) + "/ttySIM";
    {
        Iec101SimOptions o;
        o.ptyLink = link;
        CIec101Outstation station(o);
        std::string error;
        ASSERT_TRUE(station.Open(error)) << error;
        // readlink adds no terminator. The zeroed buffer, read to one byte less than its size,
        // keeps the text terminated.
        char target[128] = {};
        ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
        EXPECT_EQ(station.DevicePath(), target);
        // A second station replaces a stale link of the same name.
        CIec101Outstation second(o);
        ASSERT_TRUE(second.Open(error)) << error;
        // Closing the first station must leave the link alone, since it now leads to the second
        // one's device. access follows the link, so that device has to exist as well.
        station.Close();
        EXPECT_EQ(access(link.c_str(), F_OK), 0) << "the link is now the second station's";
    }
    struct stat st {};
    // The second station was never closed by hand, so its destruction at the end of the block
    // removed the link. lstat looks at the link itself and would still find one that leads
    // nowhere.
    EXPECT_NE(lstat(link.c_str(), &st), 0);

    // A real file at the path is never replaced.
    std::ofstream(link) << "keep";
    Iec101SimOptions o;
    o.ptyLink = link;
    CIec101Outstation station(o);
    std::string error;
    EXPECT_FALSE(station.Open(error));
    EXPECT_NE(error.find("not a symbolic link"), std::string::npos);
    std::ifstream in(link);
    std::string text;
    in >> text;
    // The failed Open must leave the file's contents as they were.
    EXPECT_EQ(text, "keep");
    unlink(link.c_str());
    // rmdir removes only an empty directory, so the file has to go first.
    rmdir(dir);
}

}  // namespace
}  // namespace orvo::sim
