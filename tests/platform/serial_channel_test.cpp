/*
 * Checks how a serial channel opens, sets up, reads, writes and releases a port. Where a live line
 * is needed, the channel opens the path of a PtyEnd, and bytes written at one end are read back at
 * the other. Error texts and the translation of line settings need no such peer: they use unusable
 * ports and a termios structure in memory. Reading and writing work only between Open and Close,
 * and a read separates "nothing yet" (0) from failure (-1). A tap can be set to observe the bytes
 * in both directions.
 */
#include "platform/serial_channel.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>

#include <string>
#include <utility>
#include <vector>

#include "support/pty_end.h"

namespace orvo::platform {
namespace {

using Bytes = test::PtyEnd::Bytes;
using test::PtyEnd;

TEST(SerialChannel, OpenErrorsNameThePortAndTheSystemCode) {
    CSerialChannel ch;
    // COM numbers start at 1. Zero would map to ttyS-1, so such numbers get a message of their
    // own, without a system code.
    EXPECT_FALSE(ch.Open(0, 9600, 8, 0, 0));
    EXPECT_EQ(ch.LastError(), "串口号无效：COM0");
    EXPECT_FALSE(ch.IsOpen());

    EXPECT_FALSE(ch.Open(-3, 9600, 8, 0, 0));
    EXPECT_EQ(ch.LastError(), "串口号无效：COM-3");

    const std::string missing = "/dev/orvo-no-such-tty";
    // With an explicit path the COM number no longer matters, and the message names the path
    // instead of COM1.
    EXPECT_FALSE(ch.Open(1, 9600, 8, 0, 0, missing));
    EXPECT_EQ(
        ch.LastError(),
        "打开 " + missing + " 失败：系统里没有这个串口（错误码 2 (No such file or directory)）");
    EXPECT_FALSE(ch.IsOpen());

    // A file that is not a terminal opens but has no line settings.
    EXPECT_FALSE(ch.Open(1, 9600, 8, 0, 0, "/dev/null"));
    EXPECT_EQ(ch.LastError(),
              "读取 /dev/null 参数失败：错误码 25 (Inappropriate ioctl for device)");
    // The file had already been opened when reading its settings failed, so the channel has to
    // give it up again and not stay half open.
    EXPECT_FALSE(ch.IsOpen());
}

TEST(SerialChannel, ComNumberMapsToTtyS) {
    // The device number is one less than the COM number: 12 gives ttyS11.
    EXPECT_EQ(CSerialChannel::DevicePath(1), "/dev/ttyS0");
    EXPECT_EQ(CSerialChannel::DevicePath(12), "/dev/ttyS11");
    EXPECT_EQ(CSerialChannel::DisplayName(3, ""), "COM3");
    EXPECT_EQ(CSerialChannel::DisplayName(3, "/dev/ttyUSB0"), "/dev/ttyUSB0");
    // A COM number without a device file reports the port as the operator knows it.
    CSerialChannel ch;
    // Looks for /dev/ttyS249, so the test relies on a machine without that device.
    EXPECT_FALSE(ch.Open(250, 9600, 8, 0, 0));
    EXPECT_EQ(ch.LastError(),
              "打开 COM250 失败：系统里没有这个串口（错误码 2 (No such file or directory)）");
}

TEST(SerialChannel, PortInUseIsRefused) {
    PtyEnd peer;
    // Both channels live in one process, so the refusal has to work between two descriptors. POSIX
    // record locks belong to the process and would let the second one in.
    CSerialChannel first, second;
    ASSERT_TRUE(first.Open(1, 9600, 8, 0, 0, peer.SlavePath())) << first.LastError();
    EXPECT_FALSE(second.Open(1, 9600, 8, 0, 0, peer.SlavePath()));
    // Only the text up to the error code is compared; the number itself is left open.
    EXPECT_NE(second.LastError().find("打开 " + peer.SlavePath() + " 失败：端口已被占用（错误码 "),
              std::string::npos)
        << second.LastError();
    EXPECT_FALSE(second.IsOpen());
    // Released on close: the port can be taken again.
    first.Close();
    EXPECT_TRUE(second.Open(1, 9600, 8, 0, 0, peer.SlavePath())) << second.LastError();
}

struct LineCase {
    // The inputs, in the order Open takes them. In the cases below parity 1 is odd and 2 is even,
    // while 0 and 3 give none; stop bits 1 and 2 both set two, while 0 and 7 leave one.
    int32_t baud, dataBits, parity, stopBits;
    speed_t speed;
    tcflag_t size;
    bool parityOn, odd, twoStop;
};

TEST(SerialChannel, LineSettings) {
    const LineCase cases[] = {
        {9600, 8, 0, 0, B9600, CS8, false, false, false},
        {14400, 8, 0, 0, B9600, CS8, false, false, false},  // unknown rate: 9600
        {115200, 7, 2, 2, B115200, CS7, true, false, true},
        {1200, 5, 1, 1, B1200, CS8, true, true, true},  // 5 bits: 8; 1.5 stop bits: two
        {19200, 6, 3, 7, B19200, CS8, false, false, false},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.baud);
        termios tio{};
        // Whatever the driver had before: echo, canonical input, flow control.
        tio.c_lflag = ICANON | ECHO | ISIG;
        tio.c_iflag = IXON | IXOFF | ICRNL | ISTRIP;
        tio.c_oflag = OPOST | ONLCR;
        // The character size is a field of several bits, so it must be cleared before the new size
        // is set. On Linux CS6 is octal 20 and CS7 is 40; merely adding CS7 to what stands here
        // would give 60, which is CS8.
        tio.c_cflag = CRTSCTS | CS6 | PARENB | PARODD | CSTOPB;
        CSerialChannel::ApplyLineSettings(tio, c.baud, c.dataBits, c.parity, c.stopBits);
        EXPECT_EQ(::cfgetospeed(&tio), c.speed);
        EXPECT_EQ(::cfgetispeed(&tio), c.speed);
        EXPECT_EQ(tio.c_cflag & CSIZE, c.size);
        EXPECT_EQ((tio.c_cflag & PARENB) != 0, c.parityOn);
        // Input parity checking has to follow the parity bit, or received parity errors would go
        // unchecked.
        EXPECT_EQ((tio.c_iflag & INPCK) != 0, c.parityOn);
        EXPECT_EQ((tio.c_cflag & PARODD) != 0, c.odd);
        EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.twoStop);
        EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u);
        // CLOCAL ignores the modem control lines, so a cable without carrier detect does not block
        // the port; CREAD enables the receiver.
        EXPECT_NE(tio.c_cflag & CLOCAL, 0u);
        EXPECT_NE(tio.c_cflag & CREAD, 0u);
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);  // raw: bytes pass untouched
        // Left on, these would eat 0x11 and 0x13 as flow control, turn 0x0D into 0x0A and cut off
        // the eighth bit.
        EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
        EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    }
}

TEST(SerialChannel, OpenPutsTheDeviceInRawModeAtTheMappedRate) {
    PtyEnd peer;
    CSerialChannel ch;
    ASSERT_TRUE(ch.Open(1, 57600, 8, 0, 2, peer.SlavePath()));
    termios tio{};
    // Reads the settings back through the descriptor, so it checks what the driver took and not
    // only what was prepared. Two stop bits show that the last number reaches it too.
    ASSERT_EQ(::tcgetattr(ch.Fd(), &tio), 0);
    EXPECT_EQ(::cfgetospeed(&tio), static_cast<speed_t>(B57600));
    EXPECT_NE(tio.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
}

TEST(SerialChannel, ReadsNeverWaitAndComeInChunksOfAtMost1024) {
    PtyEnd peer;
    CSerialChannel ch;
    ASSERT_TRUE(ch.Open(1, 9600, 8, 0, 0, peer.SlavePath()));
    uint8_t buf[CSerialChannel::kReadChunk];
    // An open but idle line gives 0 at once. A blocking read would hang the test here.
    EXPECT_EQ(ch.Read(buf), 0);

    Bytes sent(3000);
    // 7 and 256 share no factor, so the pattern runs through all 256 byte values before it
    // repeats, control characters included.
    for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<uint8_t>(i * 7);
    peer.Write(sent);
    Bytes got;
    // 3000 bytes need at least three reads of 1024. The limit on rounds turns a lost byte into a
    // failed comparison instead of an endless loop.
    for (int spins = 0; got.size() < sent.size() && spins < 2000; ++spins) {
        int n = ch.Read(buf, sizeof buf);
        ASSERT_GE(n, 0);
        ASSERT_LE(n, CSerialChannel::kReadChunk);
        got.insert(got.end(), buf, buf + n);
        // Waits only when nothing was there; otherwise the next chunk is fetched straight away.
        if (n == 0) {
            pollfd p{ch.Fd(), POLLIN, 0};
            ::poll(&p, 1, 50);
        }
    }
    EXPECT_EQ(got, sent);  // binary bytes unchanged, nothing lost
}

TEST(SerialChannel, WritesWholeFramesAndRefusesWhenClosed) {
    PtyEnd peer;
    CSerialChannel ch;
    // The last four bytes are line feed, carriage return, XON and XOFF, which a terminal outside
    // raw mode could alter or swallow.
    const Bytes frame{0x10, 0x49, 0x01, 0x00, 0x4A, 0x16, 0x0A, 0x0D, 0x11, 0x13};
    EXPECT_FALSE(ch.Write(frame.data(), static_cast<int>(frame.size())));
    ASSERT_TRUE(ch.Open(1, 9600, 8, 0, 0, peer.SlavePath()));
    // A null pointer or a length of zero is refused even on an open port, and must send nothing:
    // the peer later reads exactly one frame.
    EXPECT_FALSE(ch.Write(nullptr, 3));
    EXPECT_FALSE(ch.Write(frame.data(), 0));
    EXPECT_TRUE(ch.Write(frame.data(), static_cast<int>(frame.size())));
    EXPECT_EQ(peer.Read(500), frame);

    // Opening again closes the old descriptor first (else the lock would refuse).
    ASSERT_TRUE(ch.Open(1, 9600, 8, 0, 0, peer.SlavePath())) << ch.LastError();
    ch.Close();
    // A second Close must do no harm, and reading afterwards is a failure, not an idle line.
    ch.Close();
    uint8_t buf[16];
    EXPECT_EQ(ch.Read(buf), -1);
}

TEST(SerialChannel, HangUpIsAReadFailure) {
    PtyEnd peer;
    CSerialChannel ch;
    ASSERT_TRUE(ch.Open(1, 9600, 8, 0, 0, peer.SlavePath()));
    peer.Close();
    uint8_t buf[16];
    // Without -1 here, a caller that polls could not tell a lost line from a quiet one.
    EXPECT_EQ(ch.Read(buf), -1);
}

TEST(SerialChannel, TheTapSeesEveryChunkWithItsDirection) {
    PtyEnd peer;
    CSerialChannel ch;
    ASSERT_TRUE(ch.Open(1, 9600, 8, 0, 0, peer.SlavePath()));
    std::vector<std::pair<bool, Bytes>> seen;
    // The bytes are copied during the call, so the test does not depend on how long the pointer
    // stays valid.
    ch.SetTap([&seen](bool sent, const uint8_t* data, size_t size) {
        seen.emplace_back(sent, Bytes(data, data + size));
    });
    const Bytes out{0x10, 0x49, 0x01, 0x00, 0x4A, 0x16};
    ASSERT_TRUE(ch.Write(out.data(), static_cast<int>(out.size())));
    EXPECT_EQ(peer.Read(500), out);
    const Bytes in{0x10, 0x0B, 0x01, 0x00, 0x0C, 0x16};
    peer.Write(in);
    Bytes got;
    uint8_t buf[CSerialChannel::kReadChunk];
    for (int spins = 0; got.size() < in.size() && spins < 100; ++spins) {
        const int n = ch.Read(buf);
        ASSERT_GE(n, 0);
        got.insert(got.end(), buf, buf + n);
        if (n == 0) {
            pollfd p{ch.Fd(), POLLIN, 0};
            ::poll(&p, 1, 50);
        }
    }
    ASSERT_EQ(got, in);

    Bytes tapped[2];  // read, written
    // The direction flag serves as the index, false for read and true for written. Chunks are
    // joined per direction because a frame may arrive in several pieces.
    for (const auto& [sent, bytes] : seen) {
        tapped[sent].insert(tapped[sent].end(), bytes.begin(), bytes.end());
    }
    EXPECT_EQ(tapped[1], out);
    EXPECT_EQ(tapped[0], in);

    // Without a tap the bytes still pass.
    ch.SetTap({});
    EXPECT_TRUE(ch.Write(out.data(), static_cast<int>(out.size())));
    EXPECT_EQ(peer.Read(500), out);
}

}  // namespace
}  // namespace orvo::platform
