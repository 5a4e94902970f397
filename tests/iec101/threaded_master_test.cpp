// The operator's commands from a second thread while the master thread polls
// a streaming outstation: frames never interleave on the line and the FCB
// alternates across both threads' frames.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "iec101_harness.h"
#include "support/wait.h"

namespace orvo {
namespace {

using test::Bytes;
using test::PtyPeer;

// Answers every request of an unbalanced master as fast as it can and
// checks each frame it receives.
class StreamingOutstation {
public:
    explicit StreamingOutstation(PtyPeer& peer) : peer_(peer) {
        thread_ = std::thread([this] { Loop(); });
    }
    ~StreamingOutstation() { Stop(); }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

    std::atomic<int> frames{0}, corrupt{0}, fcbErrors{0};
    std::atomic<int> polls{0};
    std::atomic<int> setpoints{0}, selects{0}, interrogations{0}, clockSyncs{0};

private:
    void Loop() {
        Bytes buffer;
        int lastFcb = -1;
        while (!stop_) {
            Bytes in = peer_.Read(10);
            buffer.insert(buffer.end(), in.begin(), in.end());
            for (;;) {
                if (buffer.empty()) break;
                size_t len;
                if (buffer[0] == 0x10) {
                    len = 6;
                } else if (buffer[0] == 0x68 && buffer.size() >= 2) {
                    len = buffer[1] + 6u;
                } else if (buffer[0] == 0x68) {
                    break;
                } else {
                    ++corrupt;
                    buffer.erase(buffer.begin());
                    continue;
                }
                if (buffer.size() < len) break;
                Bytes f(buffer.begin(), buffer.begin() + static_cast<long>(len));
                buffer.erase(buffer.begin(), buffer.begin() + static_cast<long>(len));
                Handle(f, lastFcb);
            }
        }
    }

    void Handle(const Bytes& f, int& lastFcb) {
        ++frames;
        const bool fixed = f[0] == 0x10;
        const size_t from = fixed ? 1 : 4;
        const size_t count = fixed ? 3 : f[1];
        if (f[from + count] != test::Checksum(f, from, count) || f.back() != 0x16) {
            ++corrupt;
            return;
        }
        const uint8_t c = fixed ? f[1] : f[4];
        if (c & 0x10) {  // FCV: the FCB must alternate from frame to frame
            int fcb = (c & 0x20) ? 1 : 0;
            if (lastFcb == fcb) ++fcbErrors;
            lastFcb = fcb;
        }
        if (fixed) {
            switch (c & 0x0F) {
                case 9:
                    peer_.Write(test::Fixed(0x0B));
                    break;
                case 0:
                    peer_.Write(test::Fixed(0x00));
                    break;
                default: {  // class 1 or 2: a measured value, now and then announcing more
                    uint8_t control = (++polls % 3 == 0) ? 0x28 : 0x08;
                    peer_.Write(
                        test::Variable(control, 11, 0x01, 0x03,
                                       {0x01, 0x40, static_cast<uint8_t>(polls.load()), 0, 0}));
                }
            }
            return;
        }
        const uint8_t ti = f[7];
        Bytes objects(f.begin() + 13, f.end() - 2);
        if (ti == 45) ++selects;
        if (ti == 50) ++setpoints;
        if (ti == 100) ++interrogations;
        if (ti == 103) ++clockSyncs;
        if (ti == 45 || ti == 50) {
            peer_.Write(test::Variable(0x08, ti, 0x01, 7, objects));
        } else {
            peer_.Write({0xE5});
        }
    }

    PtyPeer& peer_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(Iec101Threaded, CommandsFromAnotherThreadWhileThePeerStreams) {
    test::Views views;
    PtyPeer peer;
    platform::FakeClock clock;  // standing still: no retransmission, no timed interrogation
    Iec101Params p;
    p.pollingDelay = 0;
    p.device = peer.SlavePath();
    auto master = std::make_unique<CIec101Thread>();
    master->SetParams(p);
    master->SetClock(&clock);
    // The command events of this run alone, through its own sink.
    auto events = std::make_shared<Mailbox>();
    master->SetSink(CRunSink::To({nullptr, nullptr, nullptr, nullptr, events, nullptr}));
    CIec101Thread* m = master.get();

    StreamingOutstation outstation(peer);
    ASSERT_TRUE(master->CreateThread());
    auto linkUp = [&] { return m->Link().up; };
    // The first poll waits for polling_delay after start, which is 0.
    ASSERT_TRUE(test::WaitUntil(linkUp));

    constexpr int kRounds = 150;
    for (int i = 0; i < kRounds; ++i) {
        m->GeneralInterrogation();
        m->ClockSync();
        m->Setpoint(0x6201 + i % 4, static_cast<float>(i) / 4);
        m->SelectControl(0x6001, i & 1);
        m->ExecuteControl();
        m->CancelControl();
    }
    // Every setpoint is confirmed by the outstation; wait for the last one.
    size_t confirmed = 0;
    test::WaitUntil([&] {
        for (const WindowMessage& m : events->TakeBatch()) {
            const auto* e = std::get_if<CommandEvent>(&m.payload);
            confirmed += e != nullptr && e->command == CommandKind::Setpoint &&
                         e->direction == CommandDirection::Received && e->cause == 7 &&
                         !e->negative;
        }
        return confirmed >= kRounds;
    });
    std::unique_ptr<CThread> thread = std::move(master);
    EXPECT_TRUE(CThread::StopThread(thread, 3000));
    outstation.Stop();

    EXPECT_EQ(confirmed, static_cast<size_t>(kRounds));
    EXPECT_EQ(outstation.corrupt.load(), 0);
    EXPECT_EQ(outstation.fcbErrors.load(), 0);
    EXPECT_EQ(outstation.setpoints.load(), kRounds);
    EXPECT_EQ(outstation.clockSyncs.load(), kRounds);
    EXPECT_GE(outstation.interrogations.load(), kRounds);  // plus the automatic first one
    EXPECT_GE(outstation.selects.load(), kRounds);
    EXPECT_GT(outstation.polls.load(), 0);  // the master thread polled meanwhile
}

}  // namespace
}  // namespace orvo
