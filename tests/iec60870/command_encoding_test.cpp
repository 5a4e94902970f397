// Command ASDUs byte for byte: what the 104 master and the 101 masters put
// on the line for a select, an execute, a deactivation and a setpoint, for
// every length of cause, common address and object address they use.

#include "iec60870/command_encoding.h"

#include <gtest/gtest.h>

#include <vector>

#include "iec60870/asdu_types.h"

namespace orvo::iec60870 {
namespace {

using Bytes = std::vector<uint8_t>;

// One row of the table that drives both command encoders: a layout, a target and a step go in, and
// the returned octets are compared with a hand-written ASDU. The setpoint flag picks the encoder,
// so a row fills both on and value although only one of them is used. The later tests check the
// parts separately: the qualifier octets, the cause chosen for each step, and the commands that
// carry only a qualifier.
struct EncodeCase {
    const char* name;
    AsduLayout layout;
    CommandTarget target;
    CommandStep step;
    bool setpoint;  // else a single command
    bool on;
    float value;
    Bytes asdu;
};

TEST(CommandEncoding, CommandsByteForByte) {
    // The three numbers are the octets of cause, common address and object address. The mixed
    // layout sends 0x0102 through a one-octet common address, so only the low octet 0x02 goes out.
    const AsduLayout k101Short{1, 1, 2};
    const AsduLayout k101Long{2, 2, 2};
    const AsduLayout k101Mixed{2, 1, 2};
    const EncodeCase cases[] = {
        // 104: two-octet cause (originator 0) and common address, three-octet address.
        {"104 select on",
         kIec104Layout,
         {0, 1, 24578},
         CommandStep::Select,
         false,
         true,
         0,
         {0x2D, 0x01, 0x06, 0x00, 0x01, 0x00, 0x02, 0x60, 0x00, 0x81}},
        {"104 execute off",
         kIec104Layout,
         {0, 1, 24580},
         CommandStep::Execute,
         false,
         false,
         0,
         {0x2D, 0x01, 0x06, 0x00, 0x01, 0x00, 0x04, 0x60, 0x00, 0x00}},
        {"104 deactivation repeats the select",
         kIec104Layout,
         {0, 1, 24580},
         CommandStep::Deactivate,
         false,
         false,
         0,
         {0x2D, 0x01, 0x08, 0x00, 0x01, 0x00, 0x04, 0x60, 0x00, 0x80}},
        {"104 high addresses",
         kIec104Layout,
         {0, 0xFFFF, 0xFFFFFF},
         CommandStep::Execute,
         false,
         true,
         0,
         {0x2D, 0x01, 0x06, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
        {"104 setpoint",
         kIec104Layout,
         {0, 1, 25089},
         CommandStep::Execute,
         true,
         false,
         1.5f,
         {0x32, 0x01, 0x06, 0x00, 0x01, 0x00, 0x01, 0x62, 0x00, 0x00, 0x00, 0xC0, 0x3F, 0x00}},
        // 101: the lengths as configured; the originator only with a two-octet cause.
        {"101 short select",
         k101Short,
         {7, 3, 0x6001},
         CommandStep::Select,
         false,
         false,
         0,
         {0x2D, 0x01, 0x06, 0x03, 0x01, 0x60, 0x80}},
        {"101 long execute",
         k101Long,
         {7, 0x0102, 0x6001},
         CommandStep::Execute,
         false,
         true,
         0,
         {0x2D, 0x01, 0x06, 0x07, 0x02, 0x01, 0x01, 0x60, 0x01}},
        {"101 mixed deactivation",
         k101Mixed,
         {0, 0x0102, 0x6002},
         CommandStep::Deactivate,
         false,
         true,
         0,
         {0x2D, 0x01, 0x08, 0x00, 0x02, 0x02, 0x60, 0x81}},
        {"101 setpoint",
         k101Short,
         {0, 1, 0x6201},
         CommandStep::Execute,
         true,
         false,
         -2.0f,
         {0x32, 0x01, 0x06, 0x01, 0x01, 0x62, 0x00, 0x00, 0x00, 0xC0, 0x00}},
    };
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each row, so octets from an earlier command cannot make a short one look
        // complete.
        uint8_t out[kMaxCommandAsdu] = {};
        const size_t n = c.setpoint
                             ? EncodeShortFloatSetpoint(c.layout, c.target, c.step, c.value, out)
                             : EncodeSingleCommand(c.layout, c.target, c.step, c.on, out);
        // The returned length sets how much is compared, so an octet too many or too few fails as
        // well as a wrong one.
        EXPECT_EQ(Bytes(out, out + n), c.asdu);
    }
}

// The elements carry the qualifiers the later command types need.
TEST(CommandEncoding, ElementsCarryTheirQualifiers) {
    // The qualifier sits above the two low bits: 1 << 2 with the on state gives 0x05, and 0x80 for
    // select with 3 << 2 gives 0x8C. An oversized 0xFF is cut to five bits, 31 << 2 = 0x7C, so it
    // cannot spill into the select bit.
    EXPECT_EQ(SingleCommandElement(CommandStep::Execute, true, 1), 0x05);  // short pulse
    EXPECT_EQ(SingleCommandElement(CommandStep::Select, false, 3), 0x8C);  // persistent
    EXPECT_EQ(SingleCommandElement(CommandStep::Execute, false, 0xFF), 0x7C);
    EXPECT_EQ(SetpointQualifier(CommandStep::Select, 0), 0x80);
    // The setpoint qualifier has seven bits, so 0xFF is cut to 0x7F and the select bit stays clear
    // for an execute.
    EXPECT_EQ(SetpointQualifier(CommandStep::Execute, 0xFF), 0x7F);
    EXPECT_EQ(CommandCause(CommandStep::Select), COT_ACTIVATION);
    EXPECT_EQ(CommandCause(CommandStep::Deactivate), COT_DEACTIVATION);
}

// These commands concern the whole station, so the object address octets are written as zeros in
// the layout's length, with the qualifier as the last octet.
TEST(CommandEncoding, QualifierCommandsAddressObjectZero) {
    uint8_t out[kMaxCommandAsdu] = {};
    size_t n = EncodeQualifierCommand(kIec104Layout, C_IC_NA_1, 1, QOI_STATION, out);
    EXPECT_EQ(Bytes(out, out + n),
              (Bytes{0x64, 0x01, 0x06, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x14}));
    // A one-octet cause leaves no originator octet. The common address 0x0203 goes out low octet
    // first as 03 02, followed by two zero octets and the qualifier 5.
    n = EncodeQualifierCommand({1, 2, 2}, C_CI_NA_1, 0x0203, 5, out);
    EXPECT_EQ(Bytes(out, out + n), (Bytes{0x65, 0x01, 0x06, 0x03, 0x02, 0x00, 0x00, 0x05}));
}

}  // namespace
}  // namespace orvo::iec60870
