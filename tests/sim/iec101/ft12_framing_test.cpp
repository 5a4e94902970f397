/*
 * Checks the FT1.2 link layer in both directions: frames and ASDU headers are built for different
 * field sizes and compared with literal bytes or parsed back. The parser is then fed one stream of
 * noise, broken frames and good frames, cut in the middle of a frame. Feed only adds bytes, and
 * Next is called until it returns false to take out the complete frames.
 */
#include "sim/iec101/ft12_framing.h"

#include <gtest/gtest.h>

namespace orvo::sim {
namespace {

TEST(SimFt12Framing, BuildsFrameBytesForEachAddressLength) {
    struct Case {
        int linkAddrLen;
        Bytes fixed;     // status of link, address 1
        Bytes variable;  // 0x73 general interrogation, cot/common address 2 bytes
    };
    // The checksum is the sum of control, address and ASDU bytes modulo 256: 0x0B + 0x01 = 0x0C. A
    // second address byte of 0 leaves it alone but raises the length from 0x0B to 0x0C.
    const Case cases[] = {
        {1,
         {0x10, 0x0B, 0x01, 0x0C, 0x16},
         {0x68, 0x0B, 0x0B, 0x68, 0x73, 0x01, 0x64, 0x01, 0x06, 0x00, 0x01, 0x00, 0x00, 0x00, 0x14,
          0xF4, 0x16}},
        {2,
         {0x10, 0x0B, 0x01, 0x00, 0x0C, 0x16},
         {0x68, 0x0C, 0x0C, 0x68, 0x73, 0x01, 0x00, 0x64, 0x01, 0x06, 0x00, 0x01, 0x00, 0x00, 0x00,
          0x14, 0xF4, 0x16}},
    };
    for (const Case& c : cases) {
        Ft12Format fmt{c.linkAddrLen, 2, 2};
        EXPECT_EQ(BuildFixed(fmt, 0x0B, 1), c.fixed) << c.linkAddrLen;
        const Bytes asdu = {0x64, 0x01, 0x06, 0x00, 0x01, 0x00, 0x00, 0x00, 0x14};
        EXPECT_EQ(BuildVariable(fmt, 0x73, 1, asdu), c.variable) << c.linkAddrLen;
    }
}

TEST(SimFt12Framing, AsduHeaderFollowsFieldSizes) {
    for (int cotLen : {1, 2}) {
        for (int pubLen : {1, 2}) {
            Ft12Format fmt{2, cotLen, pubLen};
            // With one-byte fields the originator has no place and reads back as 0, and common
            // address 0x0102 keeps only its low byte, 0x02.
            const Bytes asdu = BuildAsduHeader(fmt, 45, 1, 0x47, 3, 0x0102);
            ASSERT_EQ(asdu.size(), size_t(2 + cotLen + pubLen));
            AsduHeader header;
            ASSERT_TRUE(ParseAsduHeader(fmt, asdu, header));
            EXPECT_EQ(header.ti, 45);
            EXPECT_EQ(header.cot, 0x47);
            EXPECT_EQ(header.originator, cotLen == 2 ? 3 : 0);
            EXPECT_EQ(header.commonAddr, pubLen == 2 ? 0x0102 : 0x02);
            EXPECT_EQ(header.headerLength, asdu.size());
        }
    }
}

TEST(SimFt12Framing, ParserResynchronisesAndCountsBrokenFrames) {
    Ft12Format fmt{2, 2, 2};
    const Bytes good = BuildFixed(fmt, 0x49, 1);
    Bytes badSum = good;
    // A fixed frame with a two-byte address has 6 bytes: index 4 is the checksum and index 5 the
    // end byte.
    badSum[4] ^= 1;
    Bytes badEnd = good;
    badEnd[5] = 0x17;
    const Bytes variable = BuildVariable(fmt, 0x53, 1, {0x64, 0x01, 0x06, 0, 1, 0, 0, 0, 0x14});

    Bytes stream = {0x00, 0xFF};
    stream.insert(stream.end(), badSum.begin(), badSum.end());
    stream.insert(stream.end(), badEnd.begin(), badEnd.end());
    stream.insert(stream.end(), good.begin(), good.end());
    stream.push_back(0xE5);
    stream.insert(stream.end(), variable.begin(), variable.end());

    Ft12Parser parser(fmt);
    // Fed in two pieces that cut the variable frame in half.
    const size_t cut = stream.size() - variable.size() / 2;
    parser.Feed(stream.data(), cut);
    std::vector<Ft12Frame> frames;
    Ft12Frame frame;
    while (parser.Next(frame)) frames.push_back(frame);
    // The good fixed frame and the single 0xE5. The first 9 of the variable frame's 18 bytes stay
    // buffered for the next Feed.
    ASSERT_EQ(frames.size(), 2u);
    parser.Feed(stream.data() + cut, stream.size() - cut);
    while (parser.Next(frame)) frames.push_back(frame);

    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].raw, good);
    EXPECT_EQ(frames[1].kind, Ft12Frame::SingleAck);
    EXPECT_EQ(frames[2].kind, Ft12Frame::Variable);
    EXPECT_EQ(frames[2].control, 0x53);
    EXPECT_EQ(frames[2].asdu.size(), 9u);
    // Only the two damaged frames count. The leading 0x00 and 0xFF are not frames.
    EXPECT_EQ(parser.BadFrames(), 2u);
    EXPECT_EQ(parser.Buffered(), 0u);
}

}  // namespace
}  // namespace orvo::sim
