#pragma once
// The far end of a pty pair, for tests of whatever opens a serial device:
// the code under test opens SlavePath(); the test writes and reads raw bytes
// here.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace orvo::test {

class PtyEnd {
public:
    using Bytes = std::vector<uint8_t>;

    PtyEnd() {
        fd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0 || ::grantpt(fd_) != 0 || ::unlockpt(fd_) != 0) {
            ADD_FAILURE() << "no pty available";
            return;
        }
        path_ = ::ptsname(fd_);
    }
    ~PtyEnd() { Close(); }
    PtyEnd(const PtyEnd&) = delete;
    PtyEnd& operator=(const PtyEnd&) = delete;

    const std::string& SlavePath() const { return path_; }
    int Fd() const { return fd_; }

    void Write(const Bytes& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
            } else {
                pollfd p{fd_, POLLOUT, 0};
                if (::poll(&p, 1, 1000) <= 0) {
                    ADD_FAILURE() << "pty write stalled";
                    return;
                }
            }
        }
    }

    // Bytes that arrive within `timeoutMs` of quiet.
    Bytes Read(int timeoutMs) {
        Bytes out;
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0 || !(p.revents & POLLIN)) break;
            uint8_t buf[4096];
            ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) break;
            out.insert(out.end(), buf, buf + n);
            timeoutMs = 20;  // the rest of a burst follows at once
        }
        return out;
    }

    // Whatever has arrived, without waiting.
    void Drain() {
        uint8_t buf[4096];
        while (::read(fd_, buf, sizeof buf) > 0) {
        }
    }

    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
    std::string path_;
};

}  // namespace orvo::test
