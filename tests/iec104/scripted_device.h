#pragma once
// A 104 device scripted by the test on a raw loopback socket, run on the
// test's own thread between the master's loop turns. It confirms STARTDT and
// every command (echoing the ASDU with cause 7; a read is answered with a
// short float of value 0 at its address, cause 5) but acknowledges nothing on
// its own: the N(R) of its frames is whatever the test sets.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "iec104/iec104_frame.h"
#include "support/loopback_socket.h"

namespace orvo::test {

class ScriptedDevice {
public:
    ScriptedDevice() { listen_ = ListenOnLoopback(SOCK_NONBLOCK | SOCK_CLOEXEC, port_); }
    ~ScriptedDevice() {
        Close();
        ::close(listen_);
    }
    ScriptedDevice(const ScriptedDevice&) = delete;
    ScriptedDevice& operator=(const ScriptedDevice&) = delete;

    uint16_t Port() const { return port_; }
    bool Connected() const { return fd_ >= 0; }
    int Connections() const { return connections_; }

    // Accepts a waiting connection, reads and answers what arrived. Never waits.
    void Poll() {
        int fd = ::accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            Close();
            fd_ = fd;
            ++connections_;
            ns_ = 0;
            in_.clear();
        }
        if (fd_ < 0) return;
        uint8_t buffer[4096];
        for (;;) {
            ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                Close();
                return;
            }
            if (n < 0) break;
            in_.insert(in_.end(), buffer, buffer + n);
        }
        size_t pos = 0;
        while (in_.size() - pos >= 2 && in_.size() - pos >= in_[pos + 1] + 2u) {
            std::vector<uint8_t> frame(in_.begin() + static_cast<long>(pos),
                                       in_.begin() + static_cast<long>(pos + in_[pos + 1] + 2));
            pos += frame.size();
            Answer(frame);
            frames_.push_back(std::move(frame));
        }
        in_.erase(in_.begin(), in_.begin() + static_cast<long>(pos));
    }

    void Send(const std::vector<uint8_t>& bytes) {
        if (fd_ >= 0) (void)::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    // One ASDU in an I-frame with the device's N(S) and the N(R) the test set.
    void SendAsdu(const std::vector<uint8_t>& asdu) {
        Send(iec104::BuildIFrame(ns_++, nr, asdu.data(), asdu.size()));
    }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    // Every frame the master sent, oldest first, and its I-frames alone.
    const std::vector<std::vector<uint8_t>>& Frames() const { return frames_; }
    std::vector<std::vector<uint8_t>> IFrames() const {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& f : frames_) {
            if (f.size() > 6 && iec104::FormatOf(f[2]) == iec104::FRAME_I) out.push_back(f);
        }
        return out;
    }
    bool Got(uint8_t uFunction) const {
        for (const auto& f : frames_) {
            if (f.size() == 6 && f[2] == uFunction) return true;
        }
        return false;
    }

    uint16_t nr = 0;              // N(R) of the device's I-frames: 0 acknowledges nothing
    bool confirmCommands = true;  // echo each I-frame's ASDU with cause 7
    bool confirmStopDt = true;

private:
    void Answer(const std::vector<uint8_t>& f) {
        if (f.size() < 6) return;
        if (f[2] == iec104::U_STARTDT_ACT) Send(iec104::BuildUFrame(iec104::U_STARTDT_CON));
        if (f[2] == iec104::U_STOPDT_ACT && confirmStopDt) {
            Send(iec104::BuildUFrame(iec104::U_STOPDT_CON));
        }
        if (f[2] == iec104::U_TESTFR_ACT) Send(iec104::BuildUFrame(iec104::U_TESTFR_CON));
        if (confirmCommands && f.size() > 12 && iec104::FormatOf(f[2]) == iec104::FRAME_I) {
            std::vector<uint8_t> asdu(f.begin() + 6, f.end());
            if (asdu[0] == iec60870::C_RD_NA_1) {
                asdu[0] = iec60870::M_ME_NC_1;
                asdu[2] = iec60870::COT_REQUEST;
                asdu.insert(asdu.end(), {0x00, 0x00, 0x00, 0x00, 0x00});
            } else {
                asdu[2] = iec104::COT_ACT_CON;
            }
            SendAsdu(asdu);
        }
    }

    int listen_ = -1;
    int fd_ = -1;
    uint16_t port_ = 0;
    int connections_ = 0;
    uint16_t ns_ = 0;
    std::vector<uint8_t> in_;
    std::vector<std::vector<uint8_t>> frames_;
};

}  // namespace orvo::test
