// The 104 APCI codec over bytes: I-, S- and U-format frames built octet for
// octet, sequence numbers modulo 32768, and frames told apart from noise in a
// received stream.

#include "iec60870/apci_codec.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvo::iec104 {
namespace {

using Bytes = std::vector<uint8_t>;

// A U-frame carries its function in the first control octet and zeros in the other three, so
// FormatOf can be given the function value directly.
TEST(ApciCodec, BuildsUAndSFrames) {
    for (uint8_t f :
         {U_STARTDT_ACT, U_STARTDT_CON, U_STOPDT_ACT, U_STOPDT_CON, U_TESTFR_ACT, U_TESTFR_CON}) {
        EXPECT_EQ(BuildUFrame(f), (Bytes{0x68, 0x04, f, 0x00, 0x00, 0x00}));
        EXPECT_EQ(FormatOf(f), FRAME_U);
    }
    // The sequence number is shifted left by one and stored low octet first: 0x1234 becomes
    // 0x2468, sent as 68 24, and 32767 becomes 0xFFFE, sent as FE FF.
    const struct {
        uint16_t vr;
        uint8_t low, high;
    } cases[] = {
        {0, 0x00, 0x00},     {1, 0x02, 0x00},     {0x1234, 0x68, 0x24},
        {32767, 0xFE, 0xFF}, {32768, 0x00, 0x00},  // counted modulo 32768
        {32769, 0x02, 0x00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vr);
        EXPECT_EQ(BuildSFrame(c.vr), (Bytes{0x68, 0x04, 0x01, 0x00, c.low, c.high}));
        const uint8_t octets[2] = {c.low, c.high};
        // Reading the octets back gives the number modulo 32768, so 32769 returns as 1.
        EXPECT_EQ(GetSequence(octets), c.vr & kSeqMask);
    }
}

TEST(ApciCodec, BuildsIFrames) {
    const Bytes asdu{100, 0x01, 0x06, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x14};
    // The length octet counts the four control octets and the ASDU: 4 + 10 = 0x0E. N(S) 3 and N(R)
    // 5 are doubled to 0x06 and 0x0A.
    Bytes want{0x68, 0x0E, 0x06, 0x00, 0x0A, 0x00};
    want.insert(want.end(), asdu.begin(), asdu.end());
    EXPECT_EQ(BuildIFrame(3, 5, asdu.data(), asdu.size()), want);
    // With a size of 0 the frame is the APCI alone, whatever the pointer refers to. N(R) 0x4000
    // doubles to 0x8000, which checks that the top bit reaches the high octet.
    EXPECT_EQ(BuildIFrame(32767, 0x4000, asdu.data(), 0),
              (Bytes{0x68, 0x04, 0xFE, 0xFF, 0x00, 0x80}));

    // The largest ASDU must fill the frame exactly to its limit. The length octet leaves out the
    // start octet and itself, so it is two less than the frame size.
    const Bytes longest(kMaxAsduSize, 0xAA);
    const Bytes f = BuildIFrame(0, 0, longest.data(), longest.size());
    EXPECT_EQ(f.size(), static_cast<size_t>(kMaxFrameSize));
    EXPECT_EQ(f[1], kMaxLengthOctet);
}

// Fields that a format does not have are expected to be 0, such as sendSeq in an S-frame. The
// stray bit case gives 0x05 >> 1 = 2, the same as 0x04 would.
TEST(ApciCodec, ParsesWholeFrames) {
    const struct {
        const char* name;
        Bytes frame;
        bool ok;
        FrameFormat format;
        uint16_t sendSeq, receiveSeq;
        uint8_t function;
    } cases[] = {
        {"STARTDT con", {0x68, 0x04, 0x0B, 0x00, 0x00, 0x00}, true, FRAME_U, 0, 0, U_STARTDT_CON},
        {"TESTFR act", {0x68, 0x04, 0x43, 0x00, 0x00, 0x00}, true, FRAME_U, 0, 0, U_TESTFR_ACT},
        {"S, N(R) 32767", {0x68, 0x04, 0x01, 0x00, 0xFE, 0xFF}, true, FRAME_S, 0, 32767, 0},
        {"I, N(S) 2 N(R) 7",
         {0x68, 0x08, 0x04, 0x00, 0x0E, 0x00, 0x01, 0x02, 0x03, 0x04},
         true,
         FRAME_I,
         2,
         7,
         0},
        // Bit 0 of the second control octet of an S-frame is not a sequence bit.
        {"S, stray low bit", {0x68, 0x04, 0x01, 0x00, 0x05, 0x00}, true, FRAME_S, 0, 2, 0},
        {"shorter than an APCI", {0x68, 0x04, 0x01, 0x00, 0x00}, false, FRAME_I, 0, 0, 0},
        {"no start octet", {0x67, 0x04, 0x01, 0x00, 0x00, 0x00}, false, FRAME_I, 0, 0, 0},
        {"length octet below 4", {0x68, 0x03, 0x01, 0x00, 0x00, 0x00}, false, FRAME_I, 0, 0, 0},
        {"length octet not the size",
         {0x68, 0x05, 0x01, 0x00, 0x00, 0x00},
         false,
         FRAME_I,
         0,
         0,
         0},
        // S and U are the control field alone: more octets make no such frame.
        {"S with octets after it",
         {0x68, 0x06, 0x01, 0x00, 0x02, 0x00, 0xAA, 0xBB},
         false,
         FRAME_I,
         0,
         0,
         0},
        {"U with an octet after it",
         {0x68, 0x05, 0x43, 0x00, 0x00, 0x00, 0x00},
         false,
         FRAME_I,
         0,
         0,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Apci apci;
        ASSERT_EQ(ParseApci(c.frame.data(), c.frame.size(), apci), c.ok);
        // A refused frame has no fields to check; the format and zeros in those rows are only
        // there to fill the table.
        if (!c.ok) continue;
        EXPECT_EQ(apci.format, c.format);
        EXPECT_EQ(apci.sendSeq, c.sendSeq);
        EXPECT_EQ(apci.receiveSeq, c.receiveSeq);
        EXPECT_EQ(apci.function, c.function);
        // apci.length is the size of the whole frame, not the value of the length octet: the
        // I-frame with length octet 8 gives 10.
        EXPECT_EQ(apci.length, c.frame.size());
    }
}

// Covers the four answers of a scan at the head of a stream: a whole frame, more octets needed,
// noise to drop, or a frame with a valid length but an impossible format.
TEST(ApciCodec, TellsFramesFromNoise) {
    const Bytes s{0x68, 0x04, 0x01, 0x00, 0x02, 0x00};
    // Most rows put a good S-frame behind the bad octets, to show that the scan stops in front of
    // it and does not swallow it.
    auto concat = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // Five octets give NeedMore even without a start octet, as nothing is judged before six are
    // there. A 0x68 followed by 2 or 254 is no start, so it is dropped with the noise. The S-frame
    // of 8 octets contains 68 04, yet its length octet 6 makes it 6 + 2 = 8 octets long, and
    // skipping all of them keeps that inner pair from being taken for a frame.
    const struct {
        const char* name;
        Bytes stream;
        ApciScan scan;
        size_t noise;   // Noise: octets to drop
        size_t length;  // Frame and Invalid: its size
    } cases[] = {
        {"a whole S-frame", s, ApciScan::Frame, 0, 6},
        {"fewer octets than an APCI", {0x00, 0x01, 0x02, 0x03, 0x04}, ApciScan::NeedMore, 0, 0},
        {"an I-frame not yet whole",
         {0x68, 0x08, 0x00, 0x00, 0x00, 0x00, 0x01},
         ApciScan::NeedMore,
         0,
         0},
        {"noise up to the next start", concat({{0x00, 0xFF, 0x12}, s}), ApciScan::Noise, 3, 0},
        {"start octet with length 2", concat({{0x68, 0x02, 0x01}, s}), ApciScan::Noise, 3, 0},
        {"start octet with length 254", concat({{0x68, 0xFE, 0x00, 0x00, 0x00, 0x00}, s}),
         ApciScan::Noise, 6, 0},
        {"noise with no start octet", {0x01, 0x02, 0x03, 0x04, 0x05, 0x06}, ApciScan::Noise, 6, 0},
        {"an S-frame of 8 octets", concat({{0x68, 0x06, 0x01, 0x00, 0x02, 0x00, 0x68, 0x04}, s}),
         ApciScan::Invalid, 0, 8},
        {"a U-frame of 7 octets", concat({{0x68, 0x05, 0x07, 0x00, 0x00, 0x00, 0x00}, s}),
         ApciScan::Invalid, 0, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Apci apci;
        ASSERT_EQ(ScanApci(c.stream.data(), c.stream.size(), apci), c.scan);
        if (c.scan == ApciScan::Noise) {
            // The scan only says that there is noise; how many octets to drop comes from this
            // separate call on the same data.
            EXPECT_EQ(NoiseLength(c.stream.data(), c.stream.size()), c.noise);
        }
        if (c.scan == ApciScan::Invalid) {
            // The length is set for an invalid frame too, so that a caller can step over exactly
            // that frame.
            EXPECT_EQ(apci.length, c.length);
        }
        if (c.scan == ApciScan::Frame) {
            EXPECT_EQ(apci.length, c.length);
            EXPECT_EQ(apci.format, FRAME_S);
            EXPECT_EQ(apci.receiveSeq, 1);
        }
    }
}

}  // namespace
}  // namespace orvo::iec104
