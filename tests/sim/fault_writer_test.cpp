// The fault writer: frames cut into pieces that go out one per turn and never
// interleave, noise before frames and on a period, and the close-after timer.

#include "sim/fault_writer.h"

#include <gtest/gtest.h>

namespace orvo::sim {
namespace {

// The two runs differ, so a test can tell which of them was written. One holds 0x68 and 0x10, the
// bytes that open real frames, so noise can look like the start of one.
const SimNoise kNoise{{0xEE, 0xEE}, {0x00, 0x68, 0x10, 0xFF}};

class FaultWriterTest : public ::testing::Test {
protected:
    FaultWriterTest() : writer(faults, kNoise) { writer.SetClock(&clock); }

    // What the writer has ready now, taken as written.
    Bytes Take() {
        Bytes out(writer.Ready(), writer.Ready() + writer.ReadySize());
        // The bytes are copied out first, since the pointer from Ready is not used once Written
        // has reported them gone.
        writer.Written(out.size());
        return out;
    }

    // Declared before the writer, which is constructed from it. Tests change these fields after
    // construction and the writer follows, even without a Restart.
    SimFaults faults;
    platform::FakeClock clock;
    CSimFaultWriter writer;
};

TEST_F(FaultWriterTest, CutsFramesIntoPiecesOnePerTurn) {
    struct Case {
        const char* name;
        size_t splitWrites;
        bool halves;
        std::vector<Bytes> pieces;  // what each turn puts on the line
    };
    const Bytes frame = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // A half rounds up, so 9 bytes go as 5 and 4. With a limit of 3 as well, the half of 5 is cut
    // again and three pieces of 3 result.
    const Case cases[] = {
        {"whole", 0, false, {frame}},
        {"pieces of 4", 4, false, {{1, 2, 3, 4}, {5, 6, 7, 8}, {9}}},
        {"halves", 0, true, {{1, 2, 3, 4, 5}, {6, 7, 8, 9}}},
        {"halves no larger than 3", 3, true, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}},
        {"pieces larger than the frame", 20, false, {frame}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        faults.splitWrites = c.splitWrites;
        faults.splitFrames = c.halves;
        writer.Restart();
        writer.Send(frame);
        // The first piece is ready straight after Send. Only the later ones need a Turn.
        std::vector<Bytes> seen = {Take()};
        while (writer.PiecesWaiting()) {
            writer.Turn();
            seen.push_back(Take());
        }
        EXPECT_EQ(seen, c.pieces);
        EXPECT_EQ(writer.Queued(), 0u);
    }
}

TEST_F(FaultWriterTest, LaterFramesAndRawBytesWaitBehindThePieces) {
    faults.splitWrites = 2;
    writer.Send({1, 2, 3});
    writer.Send({4, 5});
    writer.SendRaw({6, 7, 8});
    // Queued counts the waiting pieces too: 3 + 2 + 3 bytes.
    EXPECT_EQ(writer.Queued(), 8u);
    std::vector<Bytes> seen = {Take()};
    while (writer.PiecesWaiting()) {
        writer.Turn();
        seen.push_back(Take());
    }
    // Each frame is cut by itself, so the leftover {3} is not filled up with the 4 of the next
    // frame.
    EXPECT_EQ(seen, std::vector<Bytes>({{1, 2}, {3}, {4, 5}, {6, 7, 8}}))
        << "raw bytes are never cut";
}

TEST_F(FaultWriterTest, NoiseBeforeEveryFrameIsAPrefixOfTheProtocolsNoise) {
    faults.garbage = true;
    const Bytes frame = {0x10, 0x49, 0x01, 0x4A, 0x16};
    size_t lengths = 0;
    for (int i = 0; i < 20; ++i) {
        writer.Send(frame);
        const Bytes line = Take();
        ASSERT_GT(line.size(), frame.size());
        const size_t noise = line.size() - frame.size();
        ASSERT_LE(noise, kNoise.beforeFrames.size());
        EXPECT_EQ(Bytes(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(noise)),
                  Bytes(kNoise.beforeFrames.begin(),
                        kNoise.beforeFrames.begin() + static_cast<std::ptrdiff_t>(noise)));
        EXPECT_EQ(Bytes(line.end() - static_cast<std::ptrdiff_t>(frame.size()), line.end()), frame);
        // Bit n is set once a frame had n bytes of noise before it, so more than one set bit means
        // at least two different lengths.
        lengths |= size_t{1} << noise;
    }
    EXPECT_GT(__builtin_popcountll(lengths), 1) << "the amount of noise varies";
}

TEST_F(FaultWriterTest, PeriodicNoiseAndCloseFollowTheClock) {
    faults.garbageEverySeconds = 2;
    faults.closeAfterSeconds = 5;
    writer.Restart();
    clock.Advance(1999);
    writer.Turn();
    EXPECT_TRUE(Take().empty());
    clock.Advance(1);
    writer.Turn();
    EXPECT_EQ(Take(), kNoise.periodic);
    writer.Turn();
    EXPECT_TRUE(Take().empty()) << "once a period";
    EXPECT_FALSE(writer.CloseDue());
    // 2000 ms have passed since Restart, so these 3000 bring the clock to exactly the 5 s limit.
    // CloseDue sees it without a Turn.
    clock.Advance(3000);
    EXPECT_TRUE(writer.CloseDue());
    writer.Restart();
    EXPECT_FALSE(writer.CloseDue()) << "a new connection starts the timer again";
}

}  // namespace
}  // namespace orvo::sim
