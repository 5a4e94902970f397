// The 104 simulator on the wire, read by a bare client: its answers come from
// the shared responder (an interrogation is confirmed only for the causes the
// standard allows), its frames from its own APCI encoder.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "platform/clock.h"
#include "sim/iec104/iec104_outstation.h"

namespace orvo::sim {
namespace {

// A bare master: a socket to the station and the frames it reads back.
class BareClient {
public:
    explicit BareClient(uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~BareClient() { ::close(fd_); }
    bool Connected() const { return connected_; }
    void Send(const Bytes& bytes) {
        ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // The next `count` bytes as they are, waiting at most a few seconds.
    Bytes Raw(size_t count) {
        for (int i = 0; i < 300 && in_.size() < count; ++i) ReadSome();
        Bytes out(in_.begin(),
                  in_.begin() + static_cast<std::ptrdiff_t>(std::min(count, in_.size())));
        in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(out.size()));
        return out;
    }
    // Whether the station closed the connection (seen within a few seconds).
    bool Closed() {
        for (int i = 0; i < 300 && !closed_; ++i) ReadSome();
        return closed_;
    }
    // The next `count` frames, waiting at most a few seconds for them.
    std::vector<Bytes> Frames(size_t count) {
        std::vector<Bytes> frames;
        for (int i = 0; i < 300 && frames.size() < count; ++i) {
            while (in_.size() >= 2 && in_.size() >= size_t{in_[1]} + 2u) {
                frames.emplace_back(in_.begin(), in_.begin() + in_[1] + 2);
                in_.erase(in_.begin(), in_.begin() + in_[1] + 2);
                if (frames.size() == count) return frames;
            }
            ReadSome();
        }
        return frames;
    }

private:
    void ReadSome() {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 10) <= 0) return;
        uint8_t buffer[1024];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n > 0)
            in_.insert(in_.end(), buffer, buffer + n);
        else
            closed_ = true;
    }

    int fd_ = -1;
    bool connected_ = false;
    bool closed_ = false;
    Bytes in_;
};

// An I-frame with send and receive numbers `vs`, `vr`.
Bytes IFrame(uint16_t vs, uint16_t vr, const Bytes& asdu) {
    Bytes f = {0x68,
               static_cast<uint8_t>(4 + asdu.size()),
               static_cast<uint8_t>(vs << 1),
               static_cast<uint8_t>(vs >> 7),
               static_cast<uint8_t>(vr << 1),
               static_cast<uint8_t>(vr >> 7)};
    f.insert(f.end(), asdu.begin(), asdu.end());
    return f;
}

Bytes WithCause(Bytes asdu, uint8_t cot) {
    asdu[2] = cot;
    return asdu;
}

TEST(Outstation104, InterrogationIsConfirmedOnlyForActivationAndDeactivation) {
    Iec104OutstationConfig config;
    config.sendEndOfInit = false;
    config.points = {{iec60870::M_SP_NA_1, 1, 1}};
    CIec104Outstation station(config);
    ASSERT_TRUE(station.Start());
    BareClient client(station.Port());
    ASSERT_TRUE(client.Connected());
    client.Send({0x68, 4, 0x07, 0, 0, 0});
    EXPECT_EQ(client.Frames(1), std::vector<Bytes>({{0x68, 4, 0x0B, 0, 0, 0}}));

    const Bytes gi = {100, 1, 6, 0, 1, 0, 0, 0, 0, 20};
    client.Send(IFrame(0, 0, WithCause(gi, 5)));  // a request: no cause an interrogation takes
    EXPECT_EQ(client.Frames(1), std::vector<Bytes>({IFrame(0, 1, WithCause(gi, 0x6D))}));
    client.Send(IFrame(1, 0, WithCause(gi, 8)));
    EXPECT_EQ(client.Frames(1), std::vector<Bytes>({IFrame(1, 2, WithCause(gi, 9))}));
    client.Send(IFrame(2, 0, gi));
    const Bytes point = {1, 1, 20, 0, 1, 0, 1, 0, 0, 1};
    EXPECT_EQ(client.Frames(3),
              std::vector<Bytes>({IFrame(2, 3, WithCause(gi, 7)), IFrame(3, 3, point),
                                  IFrame(4, 3, WithCause(gi, 10))}));
}

TEST(Outstation104, TimedFaultsFollowTheStationsClock) {
    platform::FakeClock clock;
    Iec104OutstationConfig config;
    config.garbageEverySeconds = 2;
    config.closeAfterSeconds = 3;
    CIec104Outstation station(config);
    station.SetClock(&clock);
    ASSERT_TRUE(station.Start());
    BareClient client(station.Port());
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(station.WaitFor([](const auto& s, const auto&) { return s.connected; }, 5000));
    clock.Advance(2000);
    EXPECT_EQ(client.Raw(6), Bytes({0x00, 0xFF, 0x12, 0x34, 0x68, 0x01}));
    clock.Advance(1000);
    EXPECT_TRUE(station.WaitFor([](const auto& s, const auto&) { return !s.connected; }, 5000));
    EXPECT_TRUE(client.Closed());
}

// As a device does, the station closes the connection when an I-frame it sent
// is still unacknowledged t1 after; an acknowledgement ends that wait.
TEST(Outstation104, ClosesWhenItsIFrameIsNotAcknowledgedWithinT1) {
    platform::FakeClock clock;
    Iec104OutstationConfig config;
    config.t1Seconds = 15;
    CIec104Outstation station(config);
    station.SetClock(&clock);
    ASSERT_TRUE(station.Start());
    BareClient client(station.Port());
    ASSERT_TRUE(client.Connected());
    const Bytes testAct = {0x68, 4, 0x43, 0, 0, 0};
    const Bytes testCon = {0x68, 4, 0x83, 0, 0, 0};
    // A test frame answered: the station's turn that answered it also looked at t1.
    auto answers = [&] {
        client.Send(testAct);
        return client.Frames(1) == std::vector<Bytes>{testCon};
    };
    client.Send({0x68, 4, 0x07, 0, 0, 0});
    ASSERT_EQ(client.Frames(2).size(), 2u);  // STARTDT_CON and the end of initialisation

    clock.Advance(15000);
    EXPECT_TRUE(answers()) << "t1 is not over yet";
    client.Send({0x68, 4, 0x01, 0, 0x02, 0});  // acknowledges N(S) 0
    EXPECT_TRUE(answers());
    clock.Advance(1000);
    EXPECT_TRUE(answers()) << "acknowledged: no t1 any more";

    station.SendEndOfInit();
    ASSERT_EQ(client.Frames(1).size(), 1u);
    clock.Advance(15001);
    EXPECT_TRUE(client.Closed());
}

}  // namespace
}  // namespace orvo::sim
