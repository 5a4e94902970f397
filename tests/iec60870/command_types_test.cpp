// Every command type of the control direction: its ASDU byte for byte on
// both protocols, the event read back from it, the deactivation of every
// selectable type, and the value ranges checked before anything is sent.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "iec60870/asdu_types.h"
#include "iec60870/command_checks.h"
#include "iec60870/command_encoding.h"
#include "iec60870/command_events.h"
#include "support/command_cases.h"

namespace orvo::iec60870 {
namespace {

using Bytes = std::vector<uint8_t>;
using test::CommandCases;

constexpr AsduLayout k101Layout{1, 1, 2};

CommandStep StepOf(CommandMode mode) {
    return mode == CommandMode::Select ? CommandStep::Select : CommandStep::Execute;
}

Bytes Encode(const AsduLayout& layout, const CommandSpec& spec, CommandStep step) {
    CommandTarget target;
    target.commonAddress = 1;
    uint8_t out[kMaxCommandAsdu];
    const size_t n = EncodeCommand(layout, target, spec, step, test::CommandTime(), out);
    return Bytes(out, out + n);
}

TEST(CommandTypes, EveryTypeByteForByteOnBothProtocols) {
    for (const test::CommandCase& c : CommandCases()) {
        SCOPED_TRACE(c.name);
        // 104 tests with 107 only; 101 has neither 107 nor the time-tagged types.
        EXPECT_EQ(OnIec104(c.spec.ti), !c.asdu104.empty());
        EXPECT_EQ(OnIec101(c.spec.ti), !c.asdu101.empty());
        if (!c.asdu104.empty()) {
            EXPECT_EQ(Encode(kIec104Layout, c.spec, StepOf(c.mode)), c.asdu104);
        }
        if (!c.asdu101.empty()) {
            EXPECT_EQ(Encode(k101Layout, c.spec, StepOf(c.mode)), c.asdu101);
        }
        EXPECT_STRNE(CommandTypeName(c.spec.ti), "");
    }
}

// Read back, a frame is the command it carries: kind, type, address, value
// and qualifier survive the round trip.
TEST(CommandTypes, EventsReadBackWhatWasSent) {
    for (const test::CommandCase& c : CommandCases()) {
        SCOPED_TRACE(c.name);
        const Bytes& asdu = c.asdu104.empty() ? c.asdu101 : c.asdu104;
        const AsduLayout& layout = c.asdu104.empty() ? k101Layout : kIec104Layout;
        CommandEvent e;
        ASSERT_TRUE(DecodeCommandAsdu(layout, asdu.data(), asdu.size(), CommandDirection::Sent, e));
        EXPECT_EQ(e.command, CommandOf(c.spec, c.mode));
        EXPECT_EQ(e.typeId, c.spec.ti);
        EXPECT_EQ(e.objectAddress, static_cast<uint32_t>(c.spec.address));
        // The system commands carry their qualifier as the value, the test
        // command its bit pattern.
        const bool qualifierOnly = c.spec.ti == C_RP_NA_1 || c.spec.ti == P_AC_NA_1;
        const double value = qualifierOnly            ? c.spec.qualifier
                             : c.spec.ti == C_TS_NA_1 ? FBP_TEST
                                                      : c.spec.value;
        EXPECT_DOUBLE_EQ(e.value, value);
        EXPECT_EQ(e.qualifier, c.spec.qualifier);
    }
}

// As an outstation reads them: the S/E bit, the time tag and the length of
// each type, on both protocols; one octet short or over is no command of its
// type.
TEST(CommandTypes, ReceivedCommandsReadBackWithTheirLength) {
    for (const test::CommandCase& c : CommandCases()) {
        SCOPED_TRACE(c.name);
        for (const bool on104 : {true, false}) {
            const Bytes& asdu = on104 ? c.asdu104 : c.asdu101;
            if (asdu.empty()) continue;
            const AsduLayout& layout = on104 ? kIec104Layout : k101Layout;
            ReceivedCommand r;
            ASSERT_TRUE(ReadReceivedCommand(layout, asdu.data(), asdu.size(), r));
            EXPECT_TRUE(r.LengthFits());
            EXPECT_EQ(r.event.typeId, c.spec.ti);
            EXPECT_EQ(r.event.objectAddress, static_cast<uint32_t>(c.spec.address));
            EXPECT_EQ(r.event.qualifier, c.spec.qualifier);
            EXPECT_EQ(r.selectBit, c.mode == CommandMode::Select);
            EXPECT_EQ((r.time.flags & TIME_PRESENT) != 0, HasTimeTag(c.spec.ti));
            if (HasTimeTag(c.spec.ti)) {
                EXPECT_EQ(r.time.year, 2026);
                EXPECT_EQ(r.time.month, 12);
                EXPECT_EQ(r.time.day, 15);
                EXPECT_EQ(r.time.hour, 10);
                EXPECT_EQ(r.time.minute, 20);
                EXPECT_EQ(r.time.millisecond, 30456);
            }
            Bytes shorter(asdu.begin(), asdu.end() - 1), longer = asdu;
            longer.push_back(0);
            for (const Bytes* wrong : {&shorter, &longer}) {
                ReceivedCommand w;
                if (!ReadReceivedCommand(layout, wrong->data(), wrong->size(), w)) continue;
                EXPECT_FALSE(w.LengthFits()) << wrong->size();
                EXPECT_EQ(w.time.flags, 0) << "no tag is read from a wrong length";
            }
        }
    }
    // The system requests of the monitor's own procedures, and what is none.
    EXPECT_EQ(CommandElementSize(C_IC_NA_1), 1);
    EXPECT_EQ(CommandElementSize(C_CI_NA_1), 1);
    EXPECT_EQ(CommandElementSize(C_CS_NA_1), 7);
    EXPECT_EQ(CommandElementSize(C_CD_NA_1), -1);
    EXPECT_EQ(CommandElementSize(M_SP_NA_1), -1);
    const Bytes single = {M_SP_NA_1, 1, 3, 0, 1, 0, 1, 0, 0, 1};
    ReceivedCommand none;
    EXPECT_FALSE(ReadReceivedCommand(kIec104Layout, single.data(), single.size(), none));
}

// A value as typed in a dialog, read for its type: taken as the type's value,
// or refused with the range; the qualifier is the dialog's affair.
TEST(CommandTypes, TypedValuesAreReadForTheirType) {
    const struct {
        uint8_t ti;
        const char* text;
        double value;
        const char* fault;  // a part of the red line; nullptr: taken
    } cases[] = {
        {C_SE_NA_1, "-0.5", -0.5, nullptr},      {P_ME_NA_1, "0.25", 0.25, nullptr},
        {P_ME_NB_1, "-7", -7, nullptr},          {P_ME_NC_1, "2.5", 2.5, nullptr},
        {C_SE_TB_1, "100", 100, nullptr},        {C_BO_NA_1, "0xFFFF0000", 4294901760.0, nullptr},
        {P_ME_NA_1, "1", 0, "-1 ~ 0.999969482"}, {P_ME_NB_1, "40000", 0, "-32768 ~ 32767"},
        {C_SE_NB_1, "1.5", 0, "-32768 ~ 32767"}, {P_ME_NB_1, "x", 0, "不是有效的数字"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.ti) + " " + c.text);
        double value = 0;
        const std::string fault = ReadCommandValueText(c.ti, c.text, value);
        if (c.fault == nullptr) {
            EXPECT_EQ(fault, "");
            EXPECT_DOUBLE_EQ(value, c.value);
        } else {
            EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
        }
    }
}

// A deactivation repeats the select with cause 8 and S/E set; the kinds
// follow the cause and the S/E bit for every selectable type.
TEST(CommandTypes, DeactivationOfEverySelectableType) {
    std::set<int> covered;
    for (const test::CommandCase& c : CommandCases()) {
        if (!IsSelectable(c.spec.ti)) continue;
        SCOPED_TRACE(c.name);
        covered.insert(c.spec.ti);
        const Bytes select = Encode(kIec104Layout, c.spec, CommandStep::Select);
        const Bytes cancel = Encode(kIec104Layout, c.spec, CommandStep::Deactivate);
        const Bytes execute = Encode(kIec104Layout, c.spec, CommandStep::Execute);
        Bytes expected = select;
        expected[2] = COT_DEACTIVATION;
        EXPECT_EQ(cancel, expected);
        const size_t se = 9 + QualifierOffset(c.spec.ti);
        EXPECT_EQ(select[se] & 0x80, 0x80);
        EXPECT_EQ(execute[se] & 0x80, 0x00);
        EXPECT_EQ(CommandOf(c.spec.ti, COT_DEACT_CON, true), CommandKind::Cancel);
        EXPECT_EQ(CommandOf(c.spec.ti, COT_ACT_CON, true), CommandKind::Select);
    }
    // Every selectable type has a row: 45-50 and 58-63.
    EXPECT_EQ(covered, (std::set<int>{45, 46, 47, 48, 49, 50, 58, 59, 60, 61, 62, 63}));
}

struct RangeCase {
    CommandSpec spec;
    const char* fault;  // a part of the red line; nullptr: the command may go
};

TEST(CommandTypes, ValuesOutsideTheirRangeAreNamed) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const RangeCase cases[] = {
        {{45, 1, 1, 3}, nullptr},
        {{45, 1, 2, 0}, "0(分) 或 1(合)"},
        {{45, 1, 1, 32}, "QU 须为 0 ~ 31"},
        {{46, 1, 1, 0}, nullptr},
        {{46, 1, 2, 31}, nullptr},
        {{46, 1, 0, 0}, "1(分) 或 2(合)"},
        {{46, 1, 3, 0}, "1(分) 或 2(合)"},
        {{59, 1, 3, 0}, "1(分) 或 2(合)"},
        {{47, 1, 0, 0}, "1(降) 或 2(升)"},
        {{60, 1, 2, 0}, nullptr},
        {{48, 1, -1, 0}, nullptr},
        {{48, 1, kNormalisedMax, 127}, nullptr},
        {{48, 1, 1.0, 0}, "-1 ~ 0.999969482"},
        {{48, 1, -1.00001, 0}, "-1 ~ 0.999969482"},
        {{61, 1, nan, 0}, "-1 ~ 0.999969482"},
        {{48, 1, 0, 128}, "QL 须为 0 ~ 127"},
        {{49, 1, -32768, 0}, nullptr},
        {{49, 1, 32767, 0}, nullptr},
        {{49, 1, 32768, 0}, "-32768 ~ 32767"},
        {{62, 1, 1.5, 0}, "-32768 ~ 32767"},
        {{50, 1, 3.4e38, 0}, nullptr},
        {{50, 1, inf, 0}, "有限数"},
        {{63, 1, nan, 0}, "有限数"},
        {{50, 1, 1e39, 0}, "有限数"},
        {{51, 1, 4294967295.0, 0}, nullptr},
        {{51, 1, -1, 0}, "0x00000000 ~ 0xFFFFFFFF"},
        {{110, 1, 0.5, 1}, nullptr},
        {{110, 1, 0.5, 0x84}, nullptr},
        {{110, 1, 0.5, 0}, "QPM 参数类别须为 1 ~ 4"},
        {{111, 1, 1, 5}, "QPM 参数类别须为 1 ~ 4"},
        {{111, 1, 40000, 1}, "-32768 ~ 32767"},
        {{112, 1, inf, 4}, "有限数"},
        {{107, 0, 65535, 0}, nullptr},
        {{102, 5, 0, 0}, nullptr},
        {{1, 5, 0, 0}, "不是控制方向的命令"},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << int(c.spec.ti) << " " << c.spec.value << " q" << int(c.spec.qualifier));
        const std::string fault = CommandValueFault(c.spec);
        if (c.fault == nullptr) {
            EXPECT_EQ(fault, "");
        } else {
            EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
            EXPECT_NE(fault.find("未下发"), std::string::npos) << fault;
        }
    }
}

// The single command and the float setpoint keep their lines; the others
// say their name, value and a qualifier that is not 0.
TEST(CommandTypes, SentLinesNameTheType) {
    EXPECT_EQ(CommandSentText({45, 24577, 1, 0}, "预置"), "发送遥控预置: 点号=24577, 值=1");
    EXPECT_EQ(CommandSentText({50, 25089, 1.5, 0}, ""), "发送遥调: 点号=25089, 值=1.500");
    EXPECT_EQ(CommandSentText({46, 24578, 2, 1}, "预置"),
              "发送双点命令预置: 点号=24578, 值=2(合), QU=1");
    EXPECT_EQ(CommandSentText({60, 24578, 1, 0}, "执行"),
              "发送带时标步调节命令执行: 点号=24578, 值=1(降)");
    EXPECT_EQ(CommandSentText({48, 25090, 0.5, 3}, ""),
              "发送归一化设点命令: 点号=25090, 值=0.50000, QL=3");
    EXPECT_EQ(CommandSentText({51, 25090, 255, 0}, ""),
              "发送32位比特串命令: 点号=25090, 值=0x000000FF");
    EXPECT_EQ(CommandSentText({105, 0, 0, 1}, ""), "发送复位进程命令: QRP=1");
    EXPECT_EQ(CommandSentText({102, 16385, 0, 0}, ""), "发送读命令: 信息体地址=16385");
    EXPECT_EQ(CommandSentText({112, 16385, 2.5, 0x84}, ""),
              "发送短浮点测量值参数: 点号=16385, 值=2.500, QPM=132");
}

// A normalised value goes out in steps of 2^-15: the lines show the step
// sent, and what was typed beside it where the two differ; the tables show
// the step alone.
TEST(CommandTypes, NormalisedValuesShowWhatWasSent) {
    const struct {
        double typed;
        const char* sent;  // as the tables show it
        const char* line;
    } cases[] = {
        {-0.5, "-0.50000", "值=-0.50000"},
        {-0.00001, "0.00000", "值=0.00000(输入-0.00001)"},
        {-0.99999, "-1.00000", "值=-1.00000(输入-0.99999)"},
        {0.3, "0.29998779296875", "值=0.29998779296875(输入0.3)"},
        {kNormalisedMax, "0.999969482421875", "值=0.999969482421875"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        for (uint8_t ti : {C_SE_NA_1, C_SE_TA_1, P_ME_NA_1}) {
            const CommandSpec spec{ti, 25090, c.typed, 0};
            EXPECT_EQ(CommandValueText(spec), c.sent);
            const std::string line = CommandSentText(spec, "");
            const size_t at = line.find("值=");
            EXPECT_EQ(line.substr(at, line.find(',', at) - at), c.line) << line;
        }
    }
}

}  // namespace
}  // namespace orvo::iec60870
