#pragma once
// The byte pipe under both 101 masters: one serial device opened raw and
// non-blocking with the line settings of the master's parameters. Reads never
// wait; writes are bounded to one second. Knows nothing of frames.

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace orvo::platform {

// The termios speed of a baud rate; 9600 for a rate termios lacks.
speed_t BaudSpeed(int32_t baud);

class CSerialChannel {
public:
    static constexpr int kReadChunk = 1024;
    static constexpr int kWriteTimeoutMs = 1000;

    CSerialChannel() = default;
    ~CSerialChannel();
    CSerialChannel(const CSerialChannel&) = delete;
    CSerialChannel& operator=(const CSerialChannel&) = delete;

    // COM number `port` opens /dev/ttyS{port-1}; a non-empty `device` is opened
    // instead. parity: 0 none, 1 odd, 2 even; stopBits: 0 one, 1 one and a half
    // (two on this system), 2 two. On false the channel is closed and
    // LastError() says why.
    bool Open(int32_t port, int32_t baudRate, int32_t dataBits, int32_t parity, int32_t stopBits,
              const std::string& device = std::string());
    // Bytes copied (at most `size`, at most kReadChunk), 0 when nothing waits,
    // -1 when closed or the device failed (hang-up included).
    int Read(uint8_t* buffer, int size = kReadChunk);
    // True only when every byte was written within the time bound.
    bool Write(const uint8_t* data, int length);
    void Close();
    // Sees every chunk read (`sent` false) and written (`sent` true) from now
    // on, as it passes; the capture of a run hangs here.
    using Tap = std::function<void(bool sent, const uint8_t* data, size_t size)>;
    void SetTap(Tap tap) { tap_ = std::move(tap); }

    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    const std::string& LastError() const { return lastError_; }
    // The system error number of the last failed open or write; 0 when the
    // failure had none (an invalid COM number, a write time-out).
    int LastErrorCode() const { return lastCode_; }

    // "COM3", or the device path when `device` overrides the port number; the
    // name the operator texts show.
    static std::string DisplayName(int32_t port, const std::string& device);
    // The device file a port number maps to.
    static std::string DevicePath(int32_t port);
    // 1200 ... 115200 unchanged, anything else 9600.
    static int32_t MapBaudRate(int32_t baudRate);
    // Raw mode and the line settings, onto the settings the driver reported.
    static void ApplyLineSettings(termios& tio, int32_t baudRate, int32_t dataBits, int32_t parity,
                                  int32_t stopBits);

private:
    int fd_ = -1;
    Tap tap_;
    std::string lastError_;
    int lastCode_ = 0;
};

}  // namespace orvo::platform
