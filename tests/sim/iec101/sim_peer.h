#pragma once
// A bare master for driving the outstation simulator from tests: it opens the
// device side of the pty and exchanges raw frames, so each test states the
// exact bytes on the line.

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "sim/iec101/ft12_framing.h"
#include "sim/iec101/iec101_outstation.h"

namespace orvo::sim::testing {

class SimPeer {
public:
    SimPeer(const std::string& path, Ft12Format fmt) : parser_(fmt) {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd_ >= 0) {
            termios tio{};
            tcgetattr(fd_, &tio);
            cfmakeraw(&tio);
            tcsetattr(fd_, TCSANOW, &tio);
        }
    }
    ~SimPeer() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool IsOpen() const { return fd_ >= 0; }
    void Send(const Bytes& bytes) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        (void)n;
    }
    // Everything the station wrote so far, raw.
    Bytes ReadRaw() {
        Bytes all;
        uint8_t buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            all.insert(all.end(), buffer, buffer + n);
        }
        return all;
    }
    // The frames the station wrote: waits (for the pty to pass the bytes on,
    // not for any protocol timer) until `atLeast` arrived or the wait ends.
    std::vector<Ft12Frame> ReadFrames(size_t atLeast = 1, int waitMs = 1000) {
        std::vector<Ft12Frame> frames;
        if (atLeast == 0 && waitMs > 50) waitMs = 50;
        for (int waited = 0;; waited += 10) {
            const Bytes raw = ReadRaw();
            parser_.Feed(raw.data(), raw.size());
            Ft12Frame frame;
            while (parser_.Next(frame)) frames.push_back(frame);
            if ((atLeast > 0 && frames.size() >= atLeast) || waited >= waitMs) break;
            pollfd p{fd_, POLLIN, 0};
            ::poll(&p, 1, 10);
        }
        return frames;
    }
    // What arrived within a short while, when nothing (or nothing more) is expected.
    std::vector<Ft12Frame> ReadQuiet() { return ReadFrames(0, 50); }
    Ft12Parser& Parser() { return parser_; }

private:
    int fd_ = -1;
    Ft12Parser parser_;
};

// Sends `request`, lets the station take one turn, returns its answer frames.
inline std::vector<Ft12Frame> Exchange(CIec101Outstation& station, SimPeer& peer,
                                       const Bytes& request, size_t answers = 1) {
    peer.Send(request);
    pollfd p{station.ControllerFd(), POLLIN, 0};
    ::poll(&p, 1, 1000);
    station.Step();
    return peer.ReadFrames(answers);
}

}  // namespace orvo::sim::testing
