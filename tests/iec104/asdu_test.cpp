// Decoding of received ASDUs: point updates and the readable account.

#include "master_fixture.h"
#include "support/point_expect.h"

namespace orvo::test {
namespace {

// One received ASDU and what must come of it. An update is written as kind, point and text; the
// kinds used here are 0 for signals, 1 for measured values and 2 for totals.
struct AsduCase {
    const char* name;
    std::vector<uint8_t> asdu;
    std::vector<ExpectedPoint> updates;
    std::vector<std::string> parseLines;  // after the "ASDU: ..." header line
};
// Test names and failure messages show the case by its name.
void PrintTo(const AsduCase& c, std::ostream* os) {
    *os << c.name;
}

class AsduTest : public MasterFixture, public ::testing::WithParamInterface<AsduCase> {};

TEST_P(AsduTest, DecodesPointsAndAccount) {
    const AsduCase& tc = GetParam();
    // The master is not started or connected: InterpretAsdu is called directly with the bytes of
    // the ASDU.
    master_ = std::make_unique<CIec104Thread>();
    // 1 means the ASDU was taken, which also holds for an unhandled type or one without objects.
    ASSERT_EQ(master_->InterpretAsdu(tc.asdu.data(), static_cast<int>(tc.asdu.size())), 1);
    Collect();
    EXPECT_TRUE(PointsAre(updates_, tc.updates));
    // Fatal on a mismatch, because the loop below indexes lines_ by the expected count. The extra
    // line is the header.
    ASSERT_EQ(lines_.size(), tc.parseLines.size() + 1);
    // rfind from position 0 tests for a prefix; the rest of the header is not compared.
    EXPECT_EQ(lines_[0].text.rfind("ASDU: TI=", 0), 0u);
    for (size_t i = 0; i < tc.parseLines.size(); ++i) {
        EXPECT_EQ(lines_[i + 1].text, tc.parseLines[i]);
        EXPECT_EQ(lines_[i + 1].colour, COLOR_BLACK);
    }
}

// Each ASDU starts with six bytes: type, SQ bit with count, cause (2) and common address (2).
// Object addresses have three bytes, low byte first, and the point is the address less the base of
// its kind: 02 40 00 is 0x4002, less 0x4001 gives point 1. With SQ = 1 one address serves
// consecutive points, except in the SOE case. The truncated list announces three objects but holds
// two whole ones, so two updates come out. In the SOE time, 39 30 is 0x3039 = 12345 ms, shown as
// 12.345 seconds.
INSTANTIATE_TEST_SUITE_P(
    Iec104, AsduTest,
    ::testing::Values(
        AsduCase{"SinglePointsSq1",
                 Bytes({0x01, 0x82, 0x14, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x01, 0x00}),
                 {{0, 0, "1"}, {0, 1, "0"}},
                 {"单点遥信: \r\n遥信点号[0]=1 \r\n遥信点号[1]=0 \r\n"}},
        AsduCase{"Sq0TruncatedListStopsAtLastWholeObject",
                 Bytes({0x01, 0x03, 0x14, 0x00, 0x01, 0x00, 0x05, 0x00, 0x00, 0x01, 0x07, 0x00,
                        0x00, 0x00, 0x09, 0x00}),
                 {{0, 4, "1"}, {0, 6, "0"}},
                 {"单点遥信: \r\n遥信点号[4]=1 \r\n遥信点号[6]=0 \r\n"}},
        AsduCase{"DoublePointKeepsTwoBits",
                 Bytes({0x03, 0x01, 0x03, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0xF2}),
                 {{0, 1, "2"}},
                 {"双点遥信: \r\n遥信点号[1]=2 \r\n"}},
        AsduCase{"ScaledFFFFIsMinusOne",
                 Bytes({0x0B, 0x01, 0x03, 0x00, 0x01, 0x00, 0x02, 0x40, 0x00, 0xFF, 0xFF, 0x00}),
                 {{1, 1, "-1"}},
                 {" 遥测: \r\n遥测点号[1]=-1 \r\n"}},
        AsduCase{"NormalisedFFFFIsMinusOne",
                 Bytes({0x09, 0x01, 0x03, 0x00, 0x01, 0x00, 0x01, 0x40, 0x00, 0xFF, 0xFF, 0x00}),
                 {{1, 0, "-1"}},
                 {" 遥测: \r\n遥测点号[0]=-1 \r\n"}},
        AsduCase{"ShortFloat",
                 Bytes({0x0D, 0x01, 0x03, 0x00, 0x01, 0x00, 0x03, 0x40, 0x00, 0x00, 0x00, 0xC0,
                        0x3F, 0x00}),
                 {{1, 2, "1.500"}},
                 {"浮点遥测: \r\n遥测点号[2]=1.500 \r\n"}},
        AsduCase{"TotalsSq0OnOneLine",
                 Bytes({0x0F, 0x02, 0x25, 0x00, 0x01, 0x00, 0x01, 0x64, 0x00, 0x05, 0x00,
                        0x00, 0x00, 0x00, 0x02, 0x64, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}),
                 {{2, 0, "5"}, {2, 1, "-1"}},
                 {"累积量: \r\n[0]=5 [1]=-1 "}},
        AsduCase{"TotalsSq1OneLineEach",
                 Bytes({0x0F, 0x82, 0x25, 0x00, 0x01, 0x00, 0x01, 0x64, 0x00, 0x05, 0x00, 0x00,
                        0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00}),
                 {{2, 0, "5"}, {2, 1, "6"}},
                 {"累积量: \r\n遥脉点号[0]=5 \r\n遥脉点号[1]=6 \r\n"}},
        AsduCase{"DoublePointSoeWithSq1IsStillAList",
                 // SQ = 1, N = 2: two 11-byte objects, each with its own address.
                 Bytes({0x1F, 0x82, 0x03, 0x00, 0x01, 0x00, 0x03, 0x00, 0x00, 0x02,
                        0x39, 0x30, 0x05, 0x0A, 0x0F, 0x0C, 0x1A, 0x09, 0x00, 0x00,
                        0x01, 0xE8, 0x03, 0x3B, 0x17, 0x1F, 0x01, 0x63}),
                 {{0, 2, "2"}, {0, 8, "1"}},
                 {"收到双点遥信SOE", "SOE: 点号=2, 值=2, 时间=2026-12-15 10:05:12.345",
                  "SOE: 点号=8, 值=1, 时间=2099-01-31 23:59:01.000"}},
        AsduCase{"SoeHeaderEvenWithoutObjects",
                 Bytes({0x1E, 0x00, 0x03, 0x00, 0x01, 0x00}),
                 {},
                 {"收到单点遥信SOE"}},
        AsduCase{"UnhandledType",
                 Bytes({0x2A, 0x01, 0x03, 0x00, 0x01, 0x00, 0x01}),
                 {},
                 {"未处理的ASDU类型: 42"}},
        AsduCase{"InterrogationConfirmation",
                 Bytes({0x64, 0x01, 0x07, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x14}),
                 {},
                 {"总召激活确认"}},
        AsduCase{"CounterInterrogationOtherCause",
                 Bytes({0x65, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x05}),
                 {},
                 {"电能召唤--其他传送原因"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AsduTest, ShortAsduIsIgnoredAndNoAccountWithoutParsing) {
    master_ = std::make_unique<CIec104Thread>();
    // Five bytes, one short of the six-byte header. The return value is 0 and not even the header
    // line appears.
    const uint8_t shortAsdu[] = {0x01, 0x01, 0x03, 0x00, 0x01};
    EXPECT_EQ(master_->InterpretAsdu(shortAsdu, sizeof shortAsdu), 0);
    Collect();
    EXPECT_TRUE(lines_.empty());

    // With real-time parsing off, values still reach the data pane, text does not.
    CConfigMgr::Instance().ParseFlag = false;
    // Address 0x0B is 11; less the default base of 1 this is point 10.
    auto asdu = Bytes({0x01, 0x01, 0x03, 0x00, 0x01, 0x00, 0x0B, 0x00, 0x00, 0x01});
    EXPECT_EQ(master_->InterpretAsdu(asdu.data(), static_cast<int>(asdu.size())), 1);
    Collect();
    EXPECT_TRUE(lines_.empty());
    // Fatal, because the next line reads updates_[0].
    ASSERT_EQ(updates_.size(), 1u);
    EXPECT_EQ(updates_[0].point, 10);
}

TEST_F(AsduTest, BasesComeFromTheParameters) {
    master_ = std::make_unique<CIec104Thread>();
    Iec104Params p;
    // Replaces the default signal base of 1. Address 0x6E is 110, so the point is 10; with the
    // default it would be 109.
    p.yxBase = 100;
    // Set before the ASDU is interpreted, since the base is applied while its points are decoded.
    master_->SetParams(p);
    auto asdu = Bytes({0x01, 0x01, 0x03, 0x00, 0x01, 0x00, 0x6E, 0x00, 0x00, 0x01});
    master_->InterpretAsdu(asdu.data(), static_cast<int>(asdu.size()));
    Collect();
    ASSERT_EQ(updates_.size(), 1u);
    EXPECT_EQ(updates_[0].point, 10);
}

TEST_F(AsduTest, EndOfInitialisationBeforeTheLinkIsActiveSendsNothing) {
    master_ = std::make_unique<CIec104Thread>();
    // Type 70, end of initialisation, with cause 4. The master has no connection here, so the
    // interrogation that would follow has to wait.
    auto asdu = Bytes({0x46, 0x01, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00});
    master_->InterpretAsdu(asdu.data(), static_cast<int>(asdu.size()));
    Collect();
    // Two lines are expected: the account of the ASDU in black, and the notice in blue that the
    // interrogation is put off until the start is confirmed.
    EXPECT_TRUE(HasLine("从站初始化结束报文", COLOR_BLACK));
    EXPECT_TRUE(
        HasLine("从站初始化结束报文：链路尚未激活，待启动确认后按兜底延时下发总招", COLOR_BLUE));
    // Checked by the log text, as there is no outstation here whose received frames could be
    // counted.
    EXPECT_EQ(CountContaining("发送总召命令"), 0);
}

}  // namespace
}  // namespace orvo::test
