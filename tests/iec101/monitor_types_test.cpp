// Every monitor-direction type through the 101 application layer: point
// updates with quality, cause and time tag, the decoded lines, objects cut
// short and extreme bases.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "iec101/iec101_thread.h"
#include "iec101_harness.h"
#include "iec60870/point_format.h"
#include "monitor_type_cases.h"
#include "sim/sim_objects.h"

namespace orvo::test {
namespace {

// Needs no device or link: the tests call DecodeAsdu on a master that is never initialised and
// read what it posted from views. As views is declared first, it is destroyed last and stays
// registered while master exists.
class Iec101MonitorTypes : public ::testing::TestWithParam<MonitorCase> {
protected:
    void SetUp() override {
        platform::SetLocalTimeSource([] { return PinnedLocalTime(); });
    }
    // Replaces the pinned source, which would otherwise stay in place for later tests.
    void TearDown() override { platform::SetLocalTimeSource({}); }

    Views views;
    CIec101Thread master;
};

TEST_P(Iec101MonitorTypes, PointsCarryQualityCauseAndTime) {
    const MonitorCase& c = GetParam();
    const std::vector<uint8_t> body = MonitorBody(c, 2);
    master.DecodeAsdu(static_cast<int>(c.objects.size()), c.ti, c.sq, c.cause, false, body.data(),
                      static_cast<int>(body.size()));
    const std::vector<PointUpdate> points = views.Points();
    EXPECT_TRUE(PointsAre(points, c.points));
    for (const PointUpdate& u : points) {
        EXPECT_EQ(u.typeId, c.ti);
        EXPECT_EQ(u.cause, c.cause);
    }
    // Points() has already emptied the mailboxes, but the logs accumulate, so the lines are still
    // in msgLog, which the colour loop walks too.
    EXPECT_EQ(views.Messages(), c.lines101);
    for (const WindowMessage& m : views.msgLog)
        EXPECT_EQ(std::get<TextBuffer>(m.payload).colour, COLOR_BLACK);
}

INSTANTIATE_TEST_SUITE_P(Iec101, Iec101MonitorTypes, ::testing::ValuesIn(MonitorCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Two objects of each type, the second one byte short, built by the
// simulator's own encoder. Types decoded from the start drop the whole ASDU
// quietly (totals with their own red line); the others decode the first
// object and say where they stopped.
TEST_F(Iec101MonitorTypes, AnObjectCutShortEndsTheAsdu) {
    const std::vector<int> allOrNothing = {1, 2, 3, 9, 11, 13, 15, 21, 30};
    for (int ti = 1; ti <= 40; ++ti) {
        const size_t element = sim::SimElementSize(static_cast<uint8_t>(ti));
        if (element == 0) continue;
        SCOPED_TRACE(ti);
        std::vector<uint8_t> body;
        for (uint8_t low : {0x01, 0x02}) {
            sim::SimObject o;
            o.ti = static_cast<uint8_t>(ti);
            // The address goes low octet first, giving objects 0x4001 and 0x4002.
            body.insert(body.end(), {low, 0x40});
            sim::PutSimElement(body, o, PinnedLocalTime());
        }
        // Only the second object loses a byte. With a 5-byte element each object takes 7 bytes, so
        // 13 remain here; after the first object 6 are left where 7 are needed, the two numbers
        // expected in the red line.
        body.pop_back();
        views.Clear();
        master.DecodeAsdu(2, ti, false, 3, false, body.data(), static_cast<int>(body.size()));
        const bool whole =
            std::find(allOrNothing.begin(), allOrNothing.end(), ti) != allOrNothing.end();
        // One type 20 object yields 16 status points, so its single intact object counts as 16
        // updates.
        EXPECT_EQ(views.Points().size(), whole ? 0u : ti == 20 ? 16u : 1u);
        const std::vector<std::string> lines = views.Messages();
        const std::string left = "剩余" + std::to_string(element + 1) + "字节，需要" +
                                 std::to_string(element + 2) + "字节";
        if (ti == 15) {
            EXPECT_EQ(lines, std::vector<std::string>{"电能报文(SQ=0)长度不足，已丢弃"});
        } else if (whole) {
            EXPECT_TRUE(lines.empty());
        } else {
            ASSERT_FALSE(lines.empty());
            EXPECT_NE(lines.back().find(left), std::string::npos) << lines.back();
            EXPECT_EQ(std::get<TextBuffer>(views.msgLog.back().payload).colour, COLOR_RED);
        }
    }
}

// Runs once, outside the parameter list, so it must not call GetParam().
TEST_F(Iec101MonitorTypes, ExtremeBasesSaturateThePointNumber) {
    Iec101Params p;
    p.telesignalBaseAddr = INT_MIN;
    p.telemetryBaseAddr = INT_MAX;
    p.energyBaseAddr = INT_MIN;
    master.SetParams(p);
    // The point number is the address minus the base. Type 1 gives 65535 + 2147483648, beyond int,
    // so it is held at INT_MAX; type 15 at address 0 gives 2147483648, just one too many. Type 13
    // gives 0 - INT_MAX, which still fits and must come out unchanged.
    const struct {
        int ti;
        std::vector<uint8_t> body;
        int point;
    } cases[] = {
        {1, {0xFF, 0xFF, 0x01}, INT_MAX},
        {20, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, INT_MAX},
        {13, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, -INT_MAX},
        {15, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, INT_MAX},
        {206, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, INT_MAX},
    };
    for (const auto& c : cases) {
        views.Clear();
        master.DecodeAsdu(1, c.ti, false, 3, false, c.body.data(), static_cast<int>(c.body.size()));
        const std::vector<PointUpdate> points = views.Points();
        ASSERT_FALSE(points.empty()) << c.ti;
        // Type 20 posts several updates, so this looks at the last one, the furthest from the
        // base.
        EXPECT_EQ(points.back().point, c.point) << c.ti;
    }
}

}  // namespace
}  // namespace orvo::test
