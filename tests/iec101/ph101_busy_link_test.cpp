// The balanced master on a busy line, against scripted outstation bytes:
// its own answers must not hold back the link routine, and it keeps one
// confirmed frame outstanding at a time.

#include <gtest/gtest.h>

#include "iec101/ph101_thread.h"
#include "iec101_harness.h"

namespace orvo {
namespace {

using test::Bytes;
using test::MasterOnPty;
using test::Views;

// End of initialisation as confirmed user data: brings the link up at step 0
// and makes the master send its first interrogation.
const Bytes kEndOfInit = test::Variable(0x73, 70, 0x01, 0x04, {0x00, 0x00, 0x00});
const Bytes kAck = test::Fixed(0x00);

std::vector<Bytes> VariableFrames(const std::vector<Bytes>& frames) {
    std::vector<Bytes> out;
    for (const Bytes& f : frames)
        if (f.size() > 6 && f[0] == 0x68) out.push_back(f);
    return out;
}

// The type identification of a variable frame with 2-octet link address.
int TiOf(const Bytes& frame) {
    return frame[7];
}

TEST(Ph101BusyLink, OutstationDataDoesNotHoldBackThePeriodicInterrogation) {
    Views views;
    MasterOnPty<CPh101Thread> m;
    m.Feed(kEndOfInit);
    m.Turn();
    ASSERT_TRUE(m.master->LinkState().linkUp);
    m.Sent();
    // A status change as confirmed user data every 300 ms, each acknowledged
    // by the master, for one interrogation period and a little more.
    const Bytes change = test::Variable(0x73, 1, 0x01, 0x03, {0x01, 0x00, 0x01});
    for (int t = 0; t < 61000; t += 300) {
        m.Feed(change);
        m.Turn(300);
    }
    int interrogations = 0;
    for (const Bytes& f : VariableFrames(m.Sent())) interrogations += TiOf(f) == 100;
    EXPECT_EQ(interrogations, 1);
    EXPECT_EQ(test::CountOf(views.Output(), "定时启动总召指令"), 1);
}

TEST(Ph101BusyLink, UserDataWaitsForTheOutstandingConfirmation) {
    Views views;
    MasterOnPty<CPh101Thread> m;
    m.Feed(kEndOfInit);
    m.Turn();
    auto first = VariableFrames(m.Sent());
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(TiOf(first[0]), 100);
    EXPECT_EQ(first[0][4], 0x73);

    // A manual interrogation right after the automatic one waits for its confirmation.
    m.master->GeneralInterrogation();
    m.Turn();
    EXPECT_TRUE(VariableFrames(m.Sent()).empty());
    EXPECT_EQ(m.master->HeldUserData(), 1u);
    m.Feed(kAck);
    auto second = VariableFrames(m.Sent());
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(TiOf(second[0]), 100);
    EXPECT_EQ(second[0][4], 0x53) << "built when sent: the FCB alternates in line order";

    // Without a confirmation the held frame goes out once polling_interval has passed.
    m.master->ClockSync();
    m.Run(900);
    EXPECT_TRUE(VariableFrames(m.Sent(0)).empty());
    m.Run(200);
    auto third = VariableFrames(m.Sent());
    ASSERT_EQ(third.size(), 1u);
    EXPECT_EQ(TiOf(third[0]), 103);
}

}  // namespace
}  // namespace orvo
