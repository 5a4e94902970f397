// The classifier the link statistics count with: format, control bits and
// the data unit identifier of whole frames, from a table of bytes.

#include "iec60870/frame_class.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvo::iec60870 {
namespace {

using Bytes = std::vector<uint8_t>;

// Checks how raw frames are sorted into a FrameClass and what the statistics then read from it.
// ClassifyApdu and ClassifyFt12 each take one whole frame and fill the kind, the link-level bits
// and, if enough octets are there, the ASDU fields; whatever does not apply stays zero or false.
// The last test skips the bytes and feeds hand-made FrameClass values to the predicates, so a
// failure there points to the rules for type and cause, not to the parsing.
TEST(FrameClass, ApduFormatsAndTheirAsdu) {
    struct Case {
        const char* name;
        Bytes apdu;
        FrameKind kind;
        uint8_t function;
        bool hasAsdu;
        // The cause is expected without its flag bits and the object count without SQ: 0xC7 gives
        // cause 7 with the negative bit reported separately, and 0x81 gives one object.
        uint8_t typeId, cause, objects;
        bool negative;
    };
    const Case cases[] = {
        {"too short", {0x68, 0x04, 0x43, 0x00, 0x00}, FrameKind::None, 0, false, 0, 0, 0, false},
        {"S", {0x68, 0x04, 0x01, 0x00, 0x0A, 0x00}, FrameKind::S, 0, false, 0, 0, 0, false},
        {"TESTFR act",
         {0x68, 0x04, 0x43, 0x00, 0x00, 0x00},
         FrameKind::U,
         0x43,
         false,
         0,
         0,
         0,
         false},
        {"I without ASDU",
         {0x68, 0x04, 0x02, 0x00, 0x00, 0x00},
         FrameKind::I,
         0,
         false,
         0,
         0,
         0,
         false},
        {"GI act",
         {0x68, 0x0E, 0, 0, 0, 0, 100, 1, 6, 0, 1, 0, 0, 0, 0, 20},
         FrameKind::I,
         0,
         true,
         100,
         6,
         1,
         false},
        {"negative select con, T bit, SQ",
         {0x68, 0x0E, 2, 0, 0, 0, 45, 0x81, 0xC7, 0, 1, 0, 1, 0x60, 0, 0x81},
         FrameKind::I,
         0,
         true,
         45,
         7,
         1,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FrameClass f = ClassifyApdu(c.apdu.data(), c.apdu.size());
        EXPECT_EQ(f.kind, c.kind);
        EXPECT_EQ(f.function, c.function);
        EXPECT_EQ(f.hasAsdu, c.hasAsdu);
        EXPECT_EQ(f.typeId, c.typeId);
        EXPECT_EQ(f.cause, c.cause);
        EXPECT_EQ(f.objects, c.objects);
        EXPECT_EQ(f.negative, c.negative);
    }
}

// The control octet is read by direction. 0x73 from a primary is PRM 0x40, FCB 0x20, FCV 0x10 and
// function 3. In 0x20 the PRM bit is clear, so the same bit position must not be reported as an
// FCB.
TEST(FrameClass, Ft12ControlFieldAndAsdu) {
    struct Case {
        const char* name;
        Bytes frame;
        FrameKind kind;
        bool primary, fcv, fcb;
        uint8_t function;
        bool hasAsdu;
        // Stays 0 when the ASDU is too short, even though the octet 45 stands where the type would
        // be.
        uint8_t typeId;
    };
    const Case cases[] = {
        {"single character", {0xE5}, FrameKind::Single, false, false, false, 0, false, 0},
        {"reset of remote link",
         {0x10, 0x40, 0x01, 0x41, 0x16},
         FrameKind::Fixed,
         true,
         false,
         false,
         0,
         false,
         0},
        // A secondary frame has no FCB: its 0x20 is ACD.
        {"secondary with ACD",
         {0x10, 0x20, 0x01, 0x21, 0x16},
         FrameKind::Fixed,
         false,
         false,
         false,
         0,
         false,
         0},
        {"user data, FCB 1",
         {0x68, 0x09, 0x09, 0x68, 0x73, 0x01, 45, 1, 6, 1, 0x01, 0x60, 0x81, 0x8B, 0x16},
         FrameKind::Variable,
         true,
         true,
         true,
         3,
         true,
         45},
        {"variable frame too short for an ASDU",
         {0x68, 0x03, 0x03, 0x68, 0x08, 0x01, 45, 0x36, 0x16},
         FrameKind::Variable,
         false,
         false,
         false,
         8,
         false,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last argument is the link address length. With one octet the ASDU starts at index 6,
        // after the four header octets, the control octet and the address; a wrong length would
        // read the type from a neighbouring octet.
        const FrameClass f = ClassifyFt12(c.frame.data(), c.frame.size(), 1);
        EXPECT_EQ(f.kind, c.kind);
        EXPECT_EQ(f.primary, c.primary);
        EXPECT_EQ(f.fcv, c.fcv);
        EXPECT_EQ(f.fcb, c.fcb);
        EXPECT_EQ(f.function, c.function);
        EXPECT_EQ(f.hasAsdu, c.hasAsdu);
        EXPECT_EQ(f.typeId, c.typeId);
    }
}

// What the statistics make of an ASDU: a command asked, confirmed or
// refused, a read answered, an interrogation's start, end and data.
TEST(FrameClass, CommandSemantics) {
    // Sets only the fields the predicates are checked on; the rest keep the defaults of
    // FrameClass.
    auto asdu = [](uint8_t ti, uint8_t cause, bool negative = false) {
        FrameClass f;
        f.kind = FrameKind::I;
        f.hasAsdu = true;
        f.typeId = ti;
        f.cause = cause;
        f.negative = negative;
        return f;
    };
    EXPECT_TRUE(AsksForAnswer(asdu(C_SC_NA_1, COT_ACTIVATION)));
    EXPECT_TRUE(AsksForAnswer(asdu(C_SC_NA_1, COT_DEACTIVATION)));
    EXPECT_TRUE(AsksForAnswer(asdu(C_RD_NA_1, COT_REQUEST)));
    EXPECT_TRUE(AsksForAnswer(asdu(C_CS_NA_1, COT_ACTIVATION)));
    // The cause alone does not make a request: a monitor-direction type with an activation cause
    // expects no answer.
    EXPECT_FALSE(AsksForAnswer(asdu(M_SP_NA_1, COT_ACTIVATION)));
    EXPECT_FALSE(AsksForAnswer(asdu(P_ME_NA_1, COT_ACTIVATION)));  // no confirmation counted
    EXPECT_TRUE(ConfirmsCommand(asdu(C_SE_NC_1, COT_ACT_CON)));
    EXPECT_TRUE(ConfirmsCommand(asdu(C_SC_NA_1, COT_DEACT_CON)));
    // The same type and cause change sides with the negative flag: no longer a confirmation, but a
    // refusal.
    EXPECT_FALSE(ConfirmsCommand(asdu(C_SC_NA_1, COT_ACT_CON, true)));
    EXPECT_TRUE(RefusesCommand(asdu(C_SC_NA_1, COT_ACT_CON, true)));
    // An unknown-object cause is a refusal even without the negative flag, whereas a termination
    // is not one.
    EXPECT_TRUE(RefusesCommand(asdu(C_RD_NA_1, COT_UNKNOWN_OBJECT_ADDRESS)));
    EXPECT_FALSE(RefusesCommand(asdu(C_SC_NA_1, COT_ACT_TERM)));
    // Request and answer of a read share the cause COT_REQUEST, so the type tells them apart:
    // measured data answers, the read command itself asks.
    EXPECT_TRUE(AnswersRead(asdu(M_ME_NC_1, COT_REQUEST)));
    EXPECT_FALSE(AnswersRead(asdu(C_RD_NA_1, COT_REQUEST)));
    EXPECT_TRUE(StartsInterrogation(asdu(C_IC_NA_1, COT_ACTIVATION)));
    EXPECT_TRUE(EndsInterrogation(asdu(C_IC_NA_1, COT_ACT_TERM)));
    EXPECT_TRUE(InterrogatedData(asdu(M_SP_NA_1, COT_INTERROGATED)));
    // Only monitor data counts as interrogated data; the interrogation command with the same cause
    // does not.
    EXPECT_FALSE(InterrogatedData(asdu(C_IC_NA_1, COT_INTERROGATED)));
}

}  // namespace
}  // namespace orvo::iec60870
