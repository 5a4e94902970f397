// The FT1.2 codec over bytes: frames built octet for octet, and frames found
// in a received stream, with what makes it resynchronise.

#include "iec60870/ft12_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "iec60870/frame_bytes.h"

namespace orvo::ft12 {
namespace {

using Bytes = std::vector<uint8_t>;

// Checks both directions of the FT1.2 codec. Control packs the function and the link bits into one
// octet, the builders wrap it with address, ASDU, checksum and end octet, and ScanFrame judges the
// start of a buffer as a frame, an octet to skip or a reason to wait. Expected frames are written
// out by hand, so a builder mistake cannot hide behind a scanner that makes the same one. ScanAll
// plays the receiver for the stream table and keeps unread octets between chunks.
TEST(Ft12Codec, ControlOctet) {
    const struct {
        int function;
        bool prm, fcv, fcb;
        uint8_t octet;
    } cases[] = {
        {FN_REQUEST_STATUS, true, false, false, 0x49},
        {FN_REQUEST_CLASS2, true, true, true, 0x7B},
        {FN_REQUEST_CLASS2, true, true, false, 0x5B},
        {FN_USER_DATA_CONFIRMED, true, false, true, 0x43},  // FCB only counts with FCV
        {FN_USER_DATA_CONFIRMED, true, true, true, 0x73},
        {0x1A, false, true, true, 0x3A},  // function cut to four bits
        {FN_STATUS_OF_LINK, false, false, false, 0x0B},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.octet);
        // With PRM 0x40, FCB 0x20, FCV 0x10 and function 0x0B the result is 0x7B. Without FCV a
        // requested FCB is dropped, so the fourth row gives 0x43 and not 0x63.
        EXPECT_EQ(Control(c.function, c.prm, c.fcv, c.fcb), c.octet);
        EXPECT_EQ(FunctionOf(c.octet), c.function & 0x0F);
    }
    EXPECT_EQ(CONTROL_ACD, CONTROL_FCB);  // the secondary's bits sit where the primary's do
    EXPECT_EQ(CONTROL_DFC, CONTROL_FCV);
}

// The address 0x0102 goes out low octet first and is cut to the configured length. The checksum
// covers control and address: 0x49 + 0x02 + 0x01 = 0x4C with two octets, 0x4B with one, and 0x49
// itself with none.
TEST(Ft12Codec, BuildsFixedFramesForEachAddressLength) {
    const struct {
        int linkAddrLen;
        Bytes frame;
    } cases[] = {
        {2, {0x10, 0x49, 0x02, 0x01, 0x4C, 0x16}},
        {1, {0x10, 0x49, 0x02, 0x4B, 0x16}},
        {0, {0x10, 0x49, 0x49, 0x16}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.linkAddrLen);
        uint8_t out[8] = {};
        const int n = BuildFixedFrame(0x49, 0x0102, c.linkAddrLen, out);
        ASSERT_EQ(n, FixedFrameLength(c.linkAddrLen));
        EXPECT_EQ(Bytes(out, out + n), c.frame);
    }
}

// L counts control, address and ASDU: 1 + 2 + 9 = 12 in the first row, and six more octets frame
// it to 18. The checksum is the sum of those L octets cut to eight bits, there 0x111, sent as
// 0x11.
TEST(Ft12Codec, BuildsVariableFramesAndTheSingleCharacter) {
    const Bytes asdu{100, 0x01, 0x06, 0x44, 0x03, 0x02, 0x00, 0x00, 0x14};
    const struct {
        uint8_t control;
        int linkAddrLen;
        Bytes asdu;
        Bytes frame;
    } cases[] = {
        {0x43,
         2,
         asdu,
         {0x68, 12, 12, 0x68, 0x43, 0x05, 0x01, 100, 0x01, 0x06, 0x44, 0x03, 0x02, 0x00, 0x00, 0x14,
          0x11, 0x16}},
        {0x53,
         1,
         {100, 0x01, 0x06, 0x03, 0x00, 0x00, 0x14},
         {0x68, 9, 9, 0x68, 0x53, 0x05, 100, 0x01, 0x06, 0x03, 0x00, 0x00, 0x14, 0xDA, 0x16}},
        {0x08,
         0,
         {100, 0x01, 0x07, 0x01},
         {0x68, 5, 5, 0x68, 0x08, 100, 0x01, 0x07, 0x01, 0x75, 0x16}},
        {0x49, 2, {}, {0x68, 3, 3, 0x68, 0x49, 0x05, 0x01, 0x4F, 0x16}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame.size());
        uint8_t out[300] = {};
        const int n = BuildVariableFrame(c.control, 0x0105, c.linkAddrLen, c.asdu.data(),
                                         static_cast<int>(c.asdu.size()), out);
        ASSERT_EQ(n, VariableFrameLength(c.linkAddrLen, static_cast<int>(c.asdu.size())));
        EXPECT_EQ(Bytes(out, out + n), c.frame);

        // The same ASDU already written in place frames the same.
        uint8_t inPlace[300] = {};
        // The ASDU is placed where the finished frame will hold it, at index 7 for a two-octet
        // address. Source and destination are then the same memory, so the builder must write its
        // header and trailer without disturbing the ASDU.
        uint8_t* at = inPlace + AsduOffset(c.linkAddrLen);
        std::copy(c.asdu.begin(), c.asdu.end(), at);
        ASSERT_EQ(BuildVariableFrame(c.control, 0x0105, c.linkAddrLen, at,
                                     static_cast<int>(c.asdu.size()), inPlace),
                  n);
        EXPECT_EQ(Bytes(inPlace, inPlace + n), c.frame);
    }

    // L is one octet: the longest ASDU makes L = 255, one more is refused.
    const Bytes longest(static_cast<size_t>(MaxAsduLength(2)), 0x01);
    uint8_t out[300] = {};
    // With a two-octet address 252 ASDU octets are the limit: 1 + 2 + 252 = 255, and six framing
    // octets make 261.
    ASSERT_EQ(BuildVariableFrame(0x43, 1, 2, longest.data(), static_cast<int>(longest.size()), out),
              261);
    EXPECT_EQ(out[1], 255);
    EXPECT_EQ(out[2], 255);
    // The length passed is one more than the vector holds, so the refusal has to come before the
    // data is read. A return of 0 means that no frame was built.
    EXPECT_EQ(BuildVariableFrame(0x43, 1, 2, longest.data(), MaxAsduLength(2) + 1, out), 0);
    // A null pointer with a length is refused, while the empty ASDU in the table, whose data() may
    // also be null, still frames.
    EXPECT_EQ(BuildVariableFrame(0x43, 1, 2, nullptr, 3, out), 0);

    ASSERT_EQ(BuildSingleChar(out), 1);
    EXPECT_EQ(out[0], 0xE5);
}

// The stream read as a receiver would: scan, take or skip, scan again, and
// wait for more octets when the scan asks for them.
struct Found {
    std::vector<Bytes> frames;
    std::vector<ScanFault> faults;
    // Runs parallel to frames, one entry for each frame taken.
    std::vector<bool> endOk;
    size_t waiting = 0;  // octets left when the stream ran out
};

// Replays a stream in the given chunks and records what the scanner says at each step. The inner
// loop leaves only on NeedMore, so the scanner must also answer that for an empty buffer, and any
// other result must consume at least one octet for the loop to advance.
Found ScanAll(const std::vector<Bytes>& chunks, int linkAddrLen) {
    Found found;
    Bytes buffer;
    for (const Bytes& chunk : chunks) {
        // Appended, not replaced: the start of a frame left over from one chunk is completed by
        // the next.
        buffer.insert(buffer.end(), chunk.begin(), chunk.end());
        for (;;) {
            const Scan s = ScanFrame(buffer.data(), buffer.size(), linkAddrLen);
            if (s.result == ScanResult::NeedMore) break;
            if (s.result == ScanResult::Skip) {
                // Skipping a single octet matters because a real frame may start right behind a
                // false start octet; a longer jump could pass over it.
                EXPECT_EQ(s.length, 1);
                found.faults.push_back(s.fault);
            } else {
                found.frames.emplace_back(buffer.begin(), buffer.begin() + s.length);
                found.endOk.push_back(s.endOk);
            }
            // Removes exactly what was judged, so the next scan starts at the octet behind it.
            buffer.erase(buffer.begin(), buffer.begin() + s.length);
        }
    }
    found.waiting = buffer.size();
    return found;
}

using frame_bytes::BadChecksum;
using frame_bytes::Concat;

// Each dropped octet leaves one fault, so the fault list shows both the reason and how far the
// scanner had to go. A six-octet fixed frame with a bad checksum gives FixedChecksum for its start
// octet and NotAStart for the other five, and then the good frame behind it is found.
TEST(Ft12Codec, FindsFramesAndResynchronises) {
    using F = ScanFault;
    const F N = F::NotAStart;
    const Bytes status1{0x10, 0x0B, 0x01, 0x0C, 0x16};
    const Bytes status2{0x10, 0x0B, 0x01, 0x00, 0x0C, 0x16};
    const Bytes status0{0x10, 0x0B, 0x0B, 0x16};
    const Bytes e5{0xE5};
    // A user data frame whose body holds no start octet: a broken copy of it
    // is skipped once for each of its two 0x68 octets.
    const Bytes userData{0x68, 0x0C, 0x0C, 0x68, 0x08, 0x01, 0x00, 0x01, 0x01,
                         0x03, 0x00, 0x01, 0x00, 0x05, 0x00, 0x01, 0x15, 0x16};
    const Bytes user1{0x68, 0x05, 0x05, 0x68, 0x08, 0x01, 0x01, 0x01, 0x03, 0x0E, 0x16};
    // The cut falls after control and address, so the first chunk has a valid header but only 7 of
    // 18 octets. The scanner must wait there and report no fault.
    const Bytes split1(userData.begin(), userData.begin() + 7);
    const Bytes split2(userData.begin() + 7, userData.end());
    const struct {
        const char* name;
        int linkAddrLen;
        // Each chunk stands for one read. The row that judges a header early delivers only 68 30
        // 31 first: the unequal length octets are enough to reject it without waiting for the 54
        // octets that 0x30 would announce.
        std::vector<Bytes> chunks;
        std::vector<Bytes> frames;
        std::vector<ScanFault> faults;
        // Defaults to 0, so a row that leaves it out also demands that the whole stream was used
        // up.
        size_t waiting = 0;
    } cases[] = {
        {"status of link, 1-octet address", 1, {status1}, {status1}, {}},
        {"status of link, 2-octet address", 2, {status2}, {status2}, {}},
        {"status of link, no address", 0, {status0}, {status0}, {}},
        {"user data, 1-octet address", 1, {user1}, {user1}, {}},
        {"5 octets wait for a 6-octet frame", 2, {status1}, {}, {}, 5},
        {"fixed checksum error",
         2,
         {Concat({BadChecksum(status2), status2})},
         {status2},
         {F::FixedChecksum, N, N, N, N, N}},
        {"length octet below 2",
         2,
         {Concat({{0x68, 0x01, 0x01}, status2})},
         {status2},
         {F::VariableLength, N, N}},
        {"variable checksum error",
         2,
         {Concat({BadChecksum(userData), e5})},
         {e5},
         {F::VariableChecksum, N, N, F::VariableHeader, N, N, N, N, N, N, N, N, N, N, N, N, N, N}},
        {"noise before a frame",
         2,
         {Concat({{0xFF, 0x00, 0x16, 0x55}, userData})},
         {userData},
         {N, N, N, N}},
        {"split variable frame", 2, {split1, split2}, {userData}, {}},
        {"two frames in one read", 2, {Concat({userData, status2})}, {userData, status2}, {}},
        {"single character between frames",
         2,
         {Concat({status2, e5, userData})},
         {status2, e5, userData},
         {}},
        // A stray 0x68 in noise: its "length" must not hold the frames behind it.
        {"stray start octet, length not repeated",
         2,
         {Concat({{0x68, 0x20, 0x00}, status2})},
         {status2},
         {F::VariableHeader, N, N}},
        {"second start octet missing",
         2,
         {Concat({{0x68, 0x03, 0x03, 0x00}, status2})},
         {status2},
         {F::VariableHeader, N, N, N}},
        {"header judged before the frame is complete",
         2,
         {{0x68, 0x30, 0x31}, status2},
         {status2},
         {F::VariableHeader, N, N}},
        {"a lone start octet waits", 2, {{0x68, 0x09}}, {}, {}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Found found = ScanAll(c.chunks, c.linkAddrLen);
        EXPECT_EQ(found.frames, c.frames);
        EXPECT_EQ(found.faults, c.faults);
        EXPECT_EQ(found.waiting, c.waiting);
        // The frames in this table end in 0x16, including the one behind noise, so each one taken
        // must report a good end octet; the single character passes too.
        for (bool ok : found.endOk) EXPECT_TRUE(ok);
    }
}

// Both frames have a correct checksum, 0x0B + 0x01 = 0x0C and 0x08 + 0x01 + 0x00 = 0x09, and
// differ from a good one only in the last octet. They are still taken at full length, so the wrong
// octet is consumed with them, and endOk leaves the decision to the caller.
TEST(Ft12Codec, EndOctetIsReportedNotRequired) {
    const struct {
        Bytes frame;
        int linkAddrLen;
    } cases[] = {
        {{0x10, 0x0B, 0x01, 0x0C, 0x99}, 1},
        {{0x68, 0x03, 0x03, 0x68, 0x08, 0x01, 0x00, 0x09, 0x00}, 2},
    };
    for (const auto& c : cases) {
        const Scan s = ScanFrame(c.frame.data(), c.frame.size(), c.linkAddrLen);
        EXPECT_EQ(s.result, ScanResult::Frame);
        EXPECT_EQ(s.length, static_cast<int>(c.frame.size()));
        EXPECT_FALSE(s.endOk);
    }
    const uint8_t single = 0xE5;  // has no end octet, and needs none
    EXPECT_TRUE(ScanFrame(&single, 1, 2).endOk);
}

}  // namespace
}  // namespace orvo::ft12
