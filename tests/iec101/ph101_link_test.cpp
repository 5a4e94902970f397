// The balanced 101 master end to end against the outstation simulator.

#include <gtest/gtest.h>

#include "iec101/iec101_params.h"
#include "iec101/ph101_fixture.h"
#include "iec101/ph101_thread.h"

namespace orvo::ph101test {
namespace {

const Bytes kRequestStatus = sim::BuildFixed({}, 0x49, 1);
const Bytes kReset = sim::BuildFixed({}, 0x40, 1);
const Bytes kStatus = sim::BuildFixed({}, 0x0B, 1);
const Bytes kAck = sim::BuildFixed({}, 0x00, 1);
const Bytes kTest = sim::BuildFixed({}, 0x42, 1);

const char* const kLinkUpText = "收到从站初始化结束报文，链路已建立，立即下发首次总召";
const char* const kFallbackText = "等待从站初始化结束报文超时，兜底建立链路并下发总召";
const char* const kTestsText = "连续 3 帧未收到对方确认，重新初始化链路";
const char* const kStalledText = "链路初始化无进展（第 1 步等待超时），从请求链路状态重新开始";

Bytes Asdu(uint8_t ti, uint8_t cot, const Bytes& objects) {
    Bytes asdu = sim::BuildAsduHeader({}, ti, 1, cot, 0, 1);
    asdu.insert(asdu.end(), objects.begin(), objects.end());
    return asdu;
}

// The user data frames (variable frames) the master sent, in order.
std::vector<Bytes> UserData(const std::vector<Bytes>& heard) {
    std::vector<Bytes> out;
    for (const Bytes& f : heard)
        if (f.size() > 6 && f[0] == 0x68) out.push_back(f);
    return out;
}

class Ph101Link : public Ph101Fixture {
protected:
    // Default start: the first request status of link one interval in, then the
    // whole initialisation, end of initialisation and interrogation.
    void BringUp(sim::Iec101SimOptions options = {}) {
        sim::AddDefaultPoints(options, 4, 2, 0);
        Start(options);
        Advance(1000);
        ASSERT_TRUE(master->LinkState().linkUp);
    }
};

TEST_F(Ph101Link, StartSequenceBothDirectionsThenInterrogation) {
    sim::Iec101SimOptions options;
    sim::AddDefaultPoints(options, 4, 2, 0);
    Start(options);
    Advance(900);
    EXPECT_TRUE(Heard().empty()) << "nothing before one polling interval";
    Advance(100);

    const std::vector<Bytes> heard = Heard();
    ASSERT_GE(heard.size(), 6u);
    const Bytes gi = sim::BuildVariable({}, 0x73, 1, Asdu(100, 6, {0, 0, 20}));
    const std::vector<Bytes> expected = {
        kRequestStatus,  // our direction
        kReset,          // after the outstation's status of link
        kStatus,         // answer to the outstation's request status of link
        kAck,            // answer to its reset of remote link
        kAck,            // confirmation of its end of initialisation
        gi,              // first general interrogation, FCB set
    };
    EXPECT_EQ(std::vector<Bytes>(heard.begin(), heard.begin() + 6), expected);
    EXPECT_TRUE(master->LinkState().linkUp);
    EXPECT_TRUE(station->OwnLinkUp());
    EXPECT_TRUE(Posted(kLinkUpText, COLOR_GREEN));

    // Every confirmed frame of the outstation was acknowledged, and the
    // interrogation's points reached the data pane.
    size_t acks = 0;
    for (const Bytes& f : heard) acks += f == kAck;
    size_t userFrames = 0;
    for (const Bytes& f : station->SentFrames()) userFrames += f[0] == 0x68;
    EXPECT_EQ(acks, userFrames + 1) << "plus the acknowledgement of its reset";
    size_t status = 0, measured = 0;
    for (const PointUpdate& p : points) {
        status += p.kind == POINT_STATUS;
        measured += p.kind == POINT_MEASURED;
    }
    EXPECT_EQ(status, 4u);
    EXPECT_EQ(measured, 2u);
    EXPECT_EQ(station->RepeatedFrames(), 0u);
}

TEST_F(Ph101Link, UserDataAlternatesFcbStartingSetAfterReset) {
    BringUp();
    master->ClockSync();
    Settle();
    master->GeneralInterrogation();
    Settle();
    std::vector<uint8_t> controls;
    for (const Bytes& f : UserData(Heard())) controls.push_back(f[4]);
    EXPECT_EQ(controls, (std::vector<uint8_t>{0x73, 0x53, 0x73}));
    EXPECT_EQ(station->RepeatedFrames(), 0u) << "the outstation saw no repeated FCB";

    // Fixed frames never carry FCV or FCB and do not move the toggle.
    for (const Bytes& f : Heard()) {
        if (f[0] == 0x10) {
            EXPECT_EQ(f[1] & 0x30, 0);
        }
    }
}

TEST_F(Ph101Link, QuietLineIsTestedAndResetAfterThreeUnconfirmedTests) {
    BringUp();
    station->Update([](sim::Iec101SimOptions& o) { o.silent = true; });
    station->ClearRecords();
    // Tests begin once 3 intervals pass without a received frame, one per interval.
    Advance(2900);
    EXPECT_EQ(CountHeard(kTest), 0u);
    Advance(100);
    EXPECT_EQ(CountHeard(kTest), 1u);
    Advance(2000);
    EXPECT_EQ(CountHeard(kTest), 3u);
    EXPECT_EQ(master->UnconfirmedTests(), 3);
    EXPECT_FALSE(Posted(kTestsText, COLOR_RED));
    // The next pass resets the link and asks for its status in the same pass.
    Advance(1000);
    EXPECT_TRUE(Posted(kTestsText, COLOR_RED));
    EXPECT_FALSE(master->LinkState().linkUp);
    EXPECT_EQ(Heard().back(), kRequestStatus);
    EXPECT_EQ(CountHeard(kTest), 3u);

    // The outstation answers again: the link comes back.
    station->Update([](sim::Iec101SimOptions& o) { o.silent = false; });
    Advance(1000);
    EXPECT_TRUE(master->LinkState().linkUp);
}

TEST_F(Ph101Link, AcknowledgedTestClearsTheCount) {
    BringUp();
    // An outstation that only acknowledges: nothing but test frames keep the line alive.
    station->Update([](sim::Iec101SimOptions& o) { o.endOfInit = false; });
    Advance(3000);
    ASSERT_GE(CountHeard(kTest), 1u);
    Advance(5000);
    EXPECT_EQ(master->UnconfirmedTests(), 0);
    EXPECT_FALSE(Posted(kTestsText, COLOR_RED));
    EXPECT_TRUE(master->LinkState().linkUp);
}

TEST_F(Ph101Link, OutstationTestFrameDropsTheLinkToStepZero) {
    BringUp();
    station->ClearRecords();
    station->SendTestFrame();
    Settle();
    ASSERT_FALSE(Heard().empty());
    EXPECT_EQ(Heard().front(), kAck) << "acknowledged first";
    EXPECT_FALSE(master->LinkState().linkUp);
    EXPECT_EQ(master->LinkState().initStep, 0);
    EXPECT_EQ(CountHeard(kRequestStatus), 0u);
    Advance(900);
    EXPECT_EQ(CountHeard(kRequestStatus), 0u);
    Advance(100);
    EXPECT_EQ(CountHeard(kRequestStatus), 1u) << "one polling interval later";
    EXPECT_TRUE(master->LinkState().linkUp) << "and initialised again";
}

TEST_F(Ph101Link, EndOfInitialisationFallbackAfterThreeSilentIntervals) {
    sim::Iec101SimOptions options;
    options.endOfInit = false;
    Start(options);
    Advance(1000);
    EXPECT_FALSE(master->LinkState().linkUp);
    EXPECT_GE(master->LinkState().initStep, 2);
    EXPECT_TRUE(UserData(Heard()).empty());
    Advance(2900);
    EXPECT_FALSE(master->LinkState().linkUp);
    Advance(100);
    EXPECT_TRUE(master->LinkState().linkUp);
    EXPECT_TRUE(Posted(kFallbackText, COLOR_GREEN));
    const auto user = UserData(Heard());
    ASSERT_EQ(user.size(), 1u);
    EXPECT_EQ(user[0][7], 100) << "the general interrogation";
}

TEST_F(Ph101Link, EndOfInitialisationWhileUpOrBeforeAnyInitialisation) {
    // At step 0, with no initialisation at all, it brings the link up.
    sim::Iec101SimOptions options;
    options.silent = true;
    Start(options);
    station->WriteRaw(sim::BuildVariable({}, 0x53, 1, Asdu(70, 4, {0, 0, 0})));
    Settle();
    EXPECT_TRUE(master->LinkState().linkUp);
    EXPECT_TRUE(Posted(kLinkUpText, COLOR_GREEN));
    ASSERT_EQ(UserData(Heard()).size(), 1u);

    // Once up, a second one gets a line and no second interrogation.
    station->WriteRaw(sim::BuildVariable({}, 0x73, 1, Asdu(70, 4, {0, 0, 0})));
    Settle();
    EXPECT_TRUE(Posted("收到初始化结束报文（链路已建立，不重复总召）", COLOR_BLACK));
    EXPECT_EQ(UserData(Heard()).size(), 1u);
    EXPECT_EQ(CountHeard(kAck), 2u) << "both were confirmed user data";
}

TEST_F(Ph101Link, ConfirmedUserDataIsAcknowledgedUnconfirmedIsNot) {
    BringUp();
    station->Update([](sim::Iec101SimOptions& o) { o.silent = true; });
    station->ClearRecords();
    lines.clear();
    points.clear();
    const Bytes single = Asdu(1, 3, {0x05, 0x00, 0x01});
    struct Case {
        uint8_t control;
        size_t acks;
    };
    for (const Case c : {Case{0x53, 1}, Case{0x44, 0}}) {
        station->ClearRecords();
        station->WriteRaw(sim::BuildVariable({}, c.control, 1, single));
        Settle();
        EXPECT_EQ(CountHeard(kAck), c.acks) << int(c.control);
    }
    // Both were decoded: status point 4 (address 5, base 1) twice.
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[1].kind, POINT_STATUS);
    EXPECT_EQ(points[1].point, 4);
    EXPECT_EQ(CountPosted("ASDU: TI=1, VSQ=0x01(SQ=0,Num=1), COT=3, 功能码=3"), 1u);
    EXPECT_EQ(CountPosted("ASDU: TI=1, VSQ=0x01(SQ=0,Num=1), COT=3, 功能码=4"), 1u);
}

TEST_F(Ph101Link, SingleCharacterAndNegativeAcknowledgementOnlyReport) {
    sim::Iec101SimOptions options;
    options.silent = true;
    Start(options);
    station->WriteRaw({0xE5});
    station->WriteRaw(sim::BuildFixed({}, 0x01, 1));
    Settle();
    EXPECT_TRUE(Posted("收到单字符确认 0xE5", COLOR_BLACK));
    EXPECT_TRUE(Posted("收到否定认可", COLOR_RED));
    EXPECT_EQ(master->LinkState().initStep, 0);
    EXPECT_FALSE(master->LinkState().linkUp);
    EXPECT_TRUE(Heard().empty());
}

// A balanced initialisation that stops at step 1 starts again from step 0
// after three silent intervals instead of waiting for ever.
TEST_F(Ph101Link, StalledInitialisationStartsAgainFromStepZero) {
    struct Case {
        const char* name;
        Bytes stall;     // what the outstation says before going quiet
        Bytes answered;  // what the master answers it with
    };
    const Case cases[] = {
        {"status of link, reset unanswered", kStatus, kReset},
        {"request status, no reset follows", sim::BuildFixed({}, 0x49, 1), kStatus},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Iec101SimOptions options;
        options.silent = true;
        Start(options);
        lines.clear();
        station->WriteRaw(c.stall);
        Settle();
        ASSERT_EQ(Heard(), std::vector<Bytes>{c.answered});
        EXPECT_EQ(master->LinkState().initStep, 1);
        Advance(2900);
        EXPECT_EQ(Heard().size(), 1u) << "step 1 sends nothing while it waits";
        Advance(100);
        EXPECT_TRUE(Posted(kStalledText, COLOR_RED));
        EXPECT_EQ(master->LinkState().initStep, 0);
        EXPECT_EQ(Heard().back(), kRequestStatus) << "at once, in the same pass";
        // From step 0 it keeps asking every interval, and an outstation that
        // answers again brings the link up.
        Advance(2000);
        EXPECT_EQ(CountHeard(kRequestStatus), 3u);
        station->Update([](sim::Iec101SimOptions& o) { o.silent = false; });
        Advance(1000);
        EXPECT_TRUE(master->LinkState().linkUp);
        master->ExitInstance();
        master.reset();
    }
}

TEST_F(Ph101Link, SilentOutstationGetsRequestStatusEveryInterval) {
    sim::Iec101SimOptions options;
    options.silent = true;
    Start(options);
    Advance(10000, 500);
    EXPECT_EQ(Heard(), std::vector<Bytes>(10, kRequestStatus));
    EXPECT_FALSE(Posted(kStalledText, COLOR_RED)) << "step 0 is not a stall";
}

// Noise before every frame (start bytes among it: a stray 0x68 with a large
// length byte holds the real frames behind it until enough bytes arrive) and
// frames cut in two: the master resynchronises and the link still comes up.
TEST_F(Ph101Link, NoisyLineStillBringsTheLinkUp) {
    sim::Iec101SimOptions options;
    options.garbage = true;
    options.splitFrames = true;
    sim::AddDefaultPoints(options, 4, 0, 0);
    Start(options);
    for (int i = 0; i < 30 && !master->LinkState().linkUp; ++i) Advance(1000, 500);
    EXPECT_TRUE(master->LinkState().linkUp);
    EXPECT_TRUE(Posted(kLinkUpText, COLOR_GREEN) || Posted(kFallbackText, COLOR_GREEN));
    EXPECT_EQ(station->BadFramesSeen(), 0u) << "the master's own frames stay clean";
}

TEST_F(Ph101Link, ShortAddressFieldsOnBothSides) {
    struct Case {
        int linkAddrLen, cotLen, pubAddrLen;
    };
    for (const Case c : {Case{1, 1, 1}, Case{1, 2, 1}, Case{2, 1, 2}}) {
        SCOPED_TRACE(testing::Message() << c.linkAddrLen << c.cotLen << c.pubAddrLen);
        sim::Iec101SimOptions options;
        options.format = {c.linkAddrLen, c.cotLen, c.pubAddrLen};
        options.linkAddr = 7;
        options.pubAddr = 9;
        sim::AddDefaultPoints(options, 3, 1, 0);
        Json::Value params;
        params["link_addr_len"] = c.linkAddrLen;
        params["cot_len"] = c.cotLen;
        params["pub_addr_len"] = c.pubAddrLen;
        params["link_addr"] = 7;
        params["pub_addr"] = 9;
        points.clear();
        Start(options, params);
        Advance(1000);
        EXPECT_TRUE(master->LinkState().linkUp);
        EXPECT_EQ(points.size(), 4u);
        const auto asdus = station->ReceivedAsdus();
        ASSERT_FALSE(asdus.empty());
        EXPECT_EQ(asdus[0].ti, 100);
        EXPECT_EQ(asdus[0].commonAddr, 9);
        EXPECT_EQ(station->RepeatedFrames(), 0u);
        EXPECT_EQ(station->BadFramesSeen(), 0u);
        master->ExitInstance();
        master.reset();
    }
}

TEST(Ph101Params, ReadsTheBalancedParameters) {
    Json::Value params;
    params["link_addr_len"] = 3;
    params["cot_len"] = 1;
    params["polling_type"] = 1;
    params["polling_delay"] = 7;
    params["polling_interval"] = "2500";
    params["device"] = "/dev/ttyUSB0";
    const Iec101Params read = ReadIec101Params(params, true);
    EXPECT_EQ(read.linkAddrLen, 2);
    EXPECT_EQ(read.cotLen, 1);
    EXPECT_EQ(read.pollingType, 0) << "not a balanced parameter";
    EXPECT_EQ(read.pollingDelay, 300);
    EXPECT_EQ(read.pollingInterval, 2500);
    EXPECT_EQ(read.device, "/dev/ttyUSB0");
    const Iec101Params defaults = ReadIec101Params(Json::Value(), true);
    EXPECT_EQ(defaults.pollingInterval, 1000);
    EXPECT_EQ(defaults.linkAddr, 1);
}

}  // namespace
}  // namespace orvo::ph101test
