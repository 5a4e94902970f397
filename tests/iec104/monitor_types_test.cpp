// Every monitor-direction type through the 104 master: point updates with
// quality, cause and time tag, the account, objects cut short, extreme bases,
// and the simulator's objects of every type decoded back over the link.

#include <climits>

#include "iec60870/point_format.h"
#include "master_fixture.h"
#include "monitor_type_cases.h"
#include "sim/sim_objects.h"

namespace orvo::test {
namespace {

class MonitorTypes : public MasterFixture, public ::testing::WithParamInterface<MonitorCase> {
protected:
    void SetUp() override {
        MasterFixture::SetUp();
        platform::SetLocalTimeSource([] { return PinnedLocalTime(); });
    }
    void TearDown() override {
        platform::SetLocalTimeSource({});
        MasterFixture::TearDown();
    }
    void Interpret(const std::vector<uint8_t>& asdu) {
        if (!master_) master_ = std::make_unique<CIec104Thread>();
        ASSERT_EQ(master_->InterpretAsdu(asdu.data(), static_cast<int>(asdu.size())), 1);
        Collect();
    }
    static std::vector<uint8_t> Asdu(uint8_t ti, uint8_t vsq, uint8_t cause,
                                     const std::vector<uint8_t>& body) {
        std::vector<uint8_t> a = {ti, vsq, cause, 0x00, 0x01, 0x00};
        a.insert(a.end(), body.begin(), body.end());
        return a;
    }
};

TEST_P(MonitorTypes, PointsCarryQualityCauseAndTime) {
    const MonitorCase& c = GetParam();
    const auto vsq = static_cast<uint8_t>((c.sq ? 0x80 : 0) | c.objects.size());
    Interpret(Asdu(c.ti, vsq, c.cause, MonitorBody(c, 3)));
    EXPECT_TRUE(PointsAre(updates_, c.points));
    for (const PointUpdate& u : updates_) {
        EXPECT_EQ(u.typeId, c.ti);
        EXPECT_EQ(u.cause, c.cause);
    }
    ASSERT_EQ(lines_.size(), c.lines104.size() + 1);
    for (size_t i = 0; i < c.lines104.size(); ++i) {
        EXPECT_EQ(lines_[i + 1].text, c.lines104[i]);
        EXPECT_EQ(lines_[i + 1].colour, COLOR_BLACK);
    }
}

INSTANTIATE_TEST_SUITE_P(Iec104, MonitorTypes, ::testing::ValuesIn(MonitorCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Two objects of each type, the second one byte short, built by the
// simulator's own encoder. The first is decoded; types decoded from the start
// stop quietly, the others say where they stopped.
TEST_F(MonitorTypes, AnObjectCutShortEndsTheAsdu) {
    const std::vector<int> quiet = {1, 3, 9, 11, 13, 15, 30, 31};
    for (int ti = 1; ti <= 40; ++ti) {
        const size_t element = sim::SimElementSize(static_cast<uint8_t>(ti));
        if (element == 0) continue;
        SCOPED_TRACE(ti);
        std::vector<uint8_t> body;
        for (uint32_t address : {0x4001u, 0x4002u}) {
            sim::SimObject o;
            o.ti = static_cast<uint8_t>(ti);
            o.address = address;
            body.insert(body.end(), {static_cast<uint8_t>(address), 0x40, 0x00});
            sim::PutSimElement(body, o, PinnedLocalTime());
        }
        body.pop_back();
        lines_.clear();
        updates_.clear();
        Interpret(Asdu(static_cast<uint8_t>(ti), 0x02, 3, body));
        EXPECT_EQ(updates_.size(), ti == 20 ? 16u : 1u);
        const bool quietType = std::find(quiet.begin(), quiet.end(), ti) != quiet.end();
        const std::string left = "剩余" + std::to_string(element + 2) + "字节，需要" +
                                 std::to_string(element + 3) + "字节";
        ASSERT_EQ(CountContaining("信息对象长度不足"), quietType ? 0 : 1);
        if (!quietType) {
            EXPECT_NE(lines_.back().text.find(left), std::string::npos) << lines_.back().text;
            EXPECT_EQ(lines_.back().text.rfind("ASDU" + std::to_string(ti) + "(", 0), 0u);
            EXPECT_EQ(lines_.back().colour, COLOR_RED);
        }
    }
    // SQ = 1 without room for the address and one element.
    lines_.clear();
    updates_.clear();
    Interpret(Asdu(5, 0x81, 3, {0x01, 0x40}));
    EXPECT_TRUE(updates_.empty());
    EXPECT_TRUE(
        HasLine("ASDU5(步位置)信息对象长度不足：剩余2字节，需要5字节，停止解析", COLOR_RED));
}

TEST_F(MonitorTypes, ExtremeBasesSaturateThePointNumber) {
    master_ = std::make_unique<CIec104Thread>();
    Iec104Params p;
    p.yxBase = INT_MIN;
    p.ycBase = INT_MAX;
    master_->SetParams(p);
    const struct {
        std::vector<uint8_t> asdu;
        int point;
    } cases[] = {
        {Asdu(1, 0x01, 3, {0xFF, 0xFF, 0xFF, 0x01}), INT_MAX},
        // Sixteen points per object: the multiplication saturates too (the
        // data pane's mailbox then keeps the last of the sixteen).
        {Asdu(20, 0x01, 3, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}), INT_MAX},
        {Asdu(13, 0x01, 3, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}), -INT_MAX},
    };
    for (const auto& c : cases) {
        updates_.clear();
        Interpret(c.asdu);
        ASSERT_FALSE(updates_.empty());
        EXPECT_EQ(updates_.back().point, c.point) << int{c.asdu[0]};
    }
}

// The simulator's set of every type goes out in the interrogation answers and
// comes back as the same values, qualities and time tags.
TEST_F(MonitorTypes, EveryTypeTheSimulatorSendsComesBack) {
    platform::SetLocalTimeSource({});
    sim::Iec104OutstationConfig config;
    config.objects = sim::AllTypesObjects(false);
    StartSim(config);
    StartMaster([](Iec104Params& p) { p.pollingKwhInterval = 0; });
    BringUp();
    master_->GeneralInterrogation();
    master_->CounterInterrogation();
    auto find = [&](const sim::SimObject& o) -> const PointUpdate* {
        const int kind = KindOfType(o.ti);
        const int base = kind == POINT_STATUS ? 1 : kind == POINT_MEASURED ? 0x4001 : 0x6401;
        const int point = (static_cast<int>(o.address) - base) * (o.ti == 20 ? 16 : 1);
        for (const PointUpdate& u : updates_) {
            if (u.typeId == o.ti && u.kind == kind && u.point == point) return &u;
        }
        return nullptr;
    };
    ASSERT_TRUE(PumpUntil([&] {
        for (const sim::SimObject& o : config.objects)
            if (!find(o)) return false;
        return true;
    })) << updates_.size()
        << " points";
    for (const sim::SimObject& o : config.objects) {
        SCOPED_TRACE(int{o.ti});
        const PointUpdate& u = *find(o);
        EXPECT_EQ(PointValueText(u), AllTypesValue(o.ti));
        EXPECT_EQ(u.quality, o.quality);
        EXPECT_EQ(u.cause, sim::SimIsTotals(o.ti) ? 37 : 20);
        EXPECT_EQ((u.time.flags & TIME_PRESENT) != 0, sim::SimHasTimeTag(o.ti));
        if (o.time.fixed) {
            EXPECT_EQ(PointTimeText(u.time), std::string("2026-05-17 08:30:15.250") +
                                                 (o.time.invalid ? " IV" : "") +
                                                 (o.time.summer ? " SU" : ""));
        }
    }
}

}  // namespace
}  // namespace orvo::test
