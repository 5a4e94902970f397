/*
 * Opens a serial port in raw mode, claims it for this process and moves bytes without blocking
 * reads. Open closes what was open before, then locks, configures and marks the port exclusive,
 * and stores the descriptor only when the required steps have succeeded. Read and Write work on
 * that descriptor and show the bytes actually moved to tap_ if one is set. Failures in Open, and
 * system errors in Write, leave their number and text in lastCode_ and lastError_.
 */
#include "platform/serial_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/error_text.h"

namespace orvo::platform {

namespace {

constexpr const char* kInUse = "打开 %s 失败：端口已被占用（错误码 %s）";

// The code goes in as "2 (No such file or directory)": the number and its words.
std::string Format(const char* format, const std::string& name, int code) {
    char text[512];
    std::snprintf(text, sizeof text, format, name.c_str(), ErrorCodeText(code).c_str());
    return text;
}

}  // namespace

speed_t BaudSpeed(int32_t baud) {
    switch (baud) {
        case 1200:
            return B1200;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        // Covers 9600 itself as well as rates not listed.
        default:
            return B9600;
    }
}

CSerialChannel::~CSerialChannel() {
    Close();
}

std::string CSerialChannel::DisplayName(int32_t port, const std::string& device) {
    if (!device.empty()) return device;
    return "COM" + std::to_string(port);
}

std::string CSerialChannel::DevicePath(int32_t port) {
    // Ports count from 1 and devices from 0, so port 1 is /dev/ttyS0. The wider type keeps the
    // subtraction from overflowing at the lowest int32_t.
    return "/dev/ttyS" + std::to_string(static_cast<int64_t>(port) - 1);
}

int32_t CSerialChannel::MapBaudRate(int32_t baudRate) {
    switch (baudRate) {
        case 1200:
        case 2400:
        case 4800:
        case 9600:
        case 19200:
        case 38400:
        case 57600:
        case 115200:
            return baudRate;
        default:
            return 9600;
    }
}

void CSerialChannel::ApplyLineSettings(termios& tio, int32_t baudRate, int32_t dataBits,
                                       int32_t parity, int32_t stopBits) {
    ::cfmakeraw(&tio);
    speed_t speed = BaudSpeed(MapBaudRate(baudRate));
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    // Clears size, parity, stop bits and hardware flow control first, since the settings read from
    // the port may still carry the values of an earlier user.
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    // CLOCAL ignores the modem's carrier line, and CREAD turns the receiver on. A dataBits value
    // other than 7 means 8.
    tio.c_cflag |= (dataBits == 7 ? CS7 : CS8) | CLOCAL | CREAD;
    // 1 selects odd parity and 2 even; with other values the parity bit stays off.
    if (parity == 1) tio.c_cflag |= PARENB | PARODD;
    if (parity == 2) tio.c_cflag |= PARENB;
    // One and a half stop bits has no termios form: two is the nearest.
    if (stopBits == 1 || stopBits == 2) tio.c_cflag |= CSTOPB;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | ISTRIP);
    if (parity == 1 || parity == 2) tio.c_iflag |= INPCK;
    // With both at zero a read returns at once, even with nothing queued. That is why Read has to
    // interpret a result of 0.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
}

bool CSerialChannel::Open(int32_t port, int32_t baudRate, int32_t dataBits, int32_t parity,
                          int32_t stopBits, const std::string& device) {
    Close();
    lastError_.clear();
    lastCode_ = 0;
    const std::string name = DisplayName(port, device);

    // The number matters only when no device path is given; with a path, port may be 0 or
    // negative.
    if (device.empty() && port <= 0) {
        char text[128];
        std::snprintf(text, sizeof text, "串口号无效：COM%d", port);
        lastError_ = text;
        return false;
    }
    const std::string path = device.empty() ? DevicePath(port) : device;

    // O_NOCTTY keeps the port from becoming the controlling terminal, and O_NONBLOCK keeps the
    // open from waiting for a carrier.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        int code = errno;
        lastCode_ = code;
        if (code == EBUSY) {
            lastError_ = Format(kInUse, name, code);
        } else if (code == ENOENT || code == ENODEV || code == ENXIO) {
            lastError_ = Format("打开 %s 失败：系统里没有这个串口（错误码 %s）", name, code);
        } else {
            lastError_ = Format("打开 %s 失败：错误码 %s", name, code);
        }
        return false;
    }
    // Nobody else may open the port while we hold it: TIOCEXCL for ordinary
    // users, and an advisory lock that also holds against privileged ones.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved before close and the text formatting, either of which may change errno.
        int code = errno;
        lastCode_ = code;
        ::close(fd);
        lastError_ = Format(kInUse, name, code);
        return false;
    }

    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        int code = errno;
        lastCode_ = code;
        ::close(fd);
        lastError_ = Format("读取 %s 参数失败：错误码 %s", name, code);
        return false;
    }
    ApplyLineSettings(tio, baudRate, dataBits, parity, stopBits);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        int code = errno;
        lastCode_ = code;
        ::close(fd);
        lastError_ = Format("设置 %s 参数失败：错误码 %s", name, code);
        return false;
    }
    // Only after the settings took: an exclusive open must not outlive a failed one.
    ::ioctl(fd, TIOCEXCL);
    // DTR and RTS held on. A pty has no modem lines; that is not a failure.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd, TIOCMBIS, &lines);
    ::tcflush(fd, TCIOFLUSH);
    fd_ = fd;
    return true;
}

// Returns the bytes read, 0 when there is nothing for now, and -1 when the port is closed, hung up
// or failing. At most kReadChunk bytes come back per call, so a larger buffer may need several
// calls.
int CSerialChannel::Read(uint8_t* buffer, int size) {
    if (fd_ < 0) return -1;
    if (buffer == nullptr || size <= 0) return 0;
    if (size > kReadChunk) size = kReadChunk;
    for (;;) {
        ssize_t n = ::read(fd_, buffer, static_cast<size_t>(size));
        if (n > 0) {
            if (tap_) tap_(false, buffer, static_cast<size_t>(n));
            return static_cast<int>(n);
        }
        if (n == 0) {
            // Nothing queued, or the end of a hung-up line: only poll tells them apart.
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
                return -1;
            return 0;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return -1;
    }
}

bool CSerialChannel::Write(const uint8_t* data, int length) {
    // An empty or null frame counts as a failure, not as a write with nothing to do.
    if (fd_ < 0 || data == nullptr || length <= 0) return false;
    int written = 0;
    // The whole frame within one second, whatever the line speed.
    struct timespec start;
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    while (written < length) {
        // The driver may take only part of the frame, so each pass continues after the bytes
        // already accepted.
        ssize_t n = ::write(fd_, data + written, static_cast<size_t>(length - written));
        if (n > 0) {
            if (tap_) tap_(true, data + written, static_cast<size_t>(n));
            written += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            lastCode_ = errno;
            lastError_ = "串口发送失败：错误码 " + ErrorCodeText(lastCode_);
            return false;
        }
        struct timespec now;
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        // The nanosecond part may be negative: from 5.9 s to 6.1 s gives 1000 - 800 = 200 ms.
        long spentMs = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        // Bytes accepted before the timeout are not taken back, so false can follow a partly sent
        // frame.
        if (spentMs >= kWriteTimeoutMs) return false;
        pollfd p{fd_, POLLOUT, 0};
        ::poll(&p, 1, static_cast<int>(kWriteTimeoutMs - spentMs));
    }
    return true;
}

void CSerialChannel::Close() {
    // Makes repeated calls harmless; Open and the destructor both rely on this. Exclusive mode
    // belongs to the terminal and not to the descriptor, so it is lifted before the close, while
    // the lock goes with the descriptor.
    if (fd_ < 0) return;
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
}

}  // namespace orvo::platform
