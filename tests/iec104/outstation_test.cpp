// The master against a misbehaving outstation: frames written in small pieces,
// garbage between frames, no acknowledgements. The interrogated values must
// all arrive whatever the station does to the byte stream.

#include "iec60870/point_format.h"
#include "master_fixture.h"

namespace orvo::test {
namespace {

struct MisbehaviourCase {
    const char* name;
    size_t splitWrites;
    bool garbage;
    bool acknowledge;
    bool sequence;
};
// Test names and failure messages show the case by its name.
void PrintTo(const MisbehaviourCase& c, std::ostream* os) {
    *os << c.name;
}

class MisbehavingOutstationTest : public MasterFixture,
                                  public ::testing::WithParamInterface<MisbehaviourCase> {};

TEST_P(MisbehavingOutstationTest, InterrogatedValuesAllArrive) {
    const MisbehaviourCase& tc = GetParam();
    sim::Iec104OutstationConfig c;
    c.points = sim::DefaultPointSet(20);
    c.splitWrites = tc.splitWrites;
    c.acknowledge = tc.acknowledge;
    c.giSequence = tc.sequence;
    StartSim(c);
    StartMaster([](Iec104Params& p) { p.pollingKwhInterval = 1; });
    BringUp();
    if (tc.garbage) sim_->SendRaw(Bytes({0x00, 0x11, 0x68, 0x01, 0xFF, 0x68, 0x02, 0x00, 0x00}));
    ASSERT_TRUE(PumpUntil([&] { return HasLine("总召结束"); }, 3000));
    clock_.Advance(1001);
    ASSERT_TRUE(PumpUntil([&] { return HasLine("电能召唤激活结束"); }, 3000));

    std::map<std::pair<int, int>, std::string> table;
    for (auto& u : updates_) table[{u.kind, u.point}] = PointValueText(u);
    EXPECT_EQ(table.size(), 20u * 6);  // 40 status, 60 measured, 20 totals
    EXPECT_EQ(table[std::make_pair(0, 39)], "2");
    EXPECT_EQ(table[std::make_pair(1, 19)], "1900");
    EXPECT_EQ(table[std::make_pair(1, 20)], "-1");
    EXPECT_EQ(table[std::make_pair(1, 59)], "239.500");
    EXPECT_EQ(table[std::make_pair(2, 19)], "19000");
    EXPECT_TRUE(LinkActive());
}

INSTANTIATE_TEST_SUITE_P(
    Iec104, MisbehavingOutstationTest,
    ::testing::Values(MisbehaviourCase{"Plain", 0, false, true, false},
                      MisbehaviourCase{"Sequence", 0, false, true, true},
                      MisbehaviourCase{"SplitWrites", 5, false, true, false},
                      MisbehaviourCase{"GarbageBetweenFrames", 0, true, true, true},
                      MisbehaviourCase{"NoAcknowledgements", 0, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvo::test
