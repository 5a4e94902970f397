/*
 * Speaks the master's side of a serial FT1.2 link in layers. Read appends octets to in_, TakeFrame
 * cuts frames from it, and Next hands them out, answering the device's own primary frames on the
 * way when balanced. Request is a write followed by Next, and StartLink, SendAsdu and NextAsdu are
 * built on Request. User data from either mode passes through the asdus_ queue. A caller opens the
 * port, starts the link and then exchanges ASDUs, because the alternating FCB has to start from a
 * reset that both ends know of.
 */
#include "conformance/probe_101.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "conformance/probe_104.h"
#include "iec60870/ft12_codec.h"
#include "platform/serial_channel.h"

namespace orvo::conformance {

using namespace orvo::ft12;

namespace {}  // namespace

CProbe101::CProbe101(Link101Settings settings) : settings_(std::move(settings)) {}

CProbe101::~CProbe101() {
    Close();
}

// Starts from an empty input buffer and queue, while the log and the count of invalid octets carry
// on over a reopen. A device that gives no terminal attributes is still used, without line
// settings.
bool CProbe101::Open(std::string& why) {
    Close();
    // Non-blocking, because Read drains the port until a read returns nothing and Write relies on
    // poll for its waits.
    fd_ = ::open(settings_.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        why = settings_.device + ": " + std::strerror(errno);
        return false;
    }
    termios tio{};
    if (::tcgetattr(fd_, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::cfsetispeed(&tio, platform::BaudSpeed(settings_.baudRate));
        ::cfsetospeed(&tio, platform::BaudSpeed(settings_.baudRate));
        // Clearing these bits first makes one stop bit and no parity the base that the settings
        // add to. Parity 2 then sets PARENB alone, which means even; parity 1 needs PARODD as
        // well.
        tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
        tio.c_cflag |= settings_.dataBits == 7 ? CS7 : CS8;
        if (settings_.parity == 1) tio.c_cflag |= PARENB | PARODD;
        if (settings_.parity == 2) tio.c_cflag |= PARENB;
        if (settings_.stopBits != 0) tio.c_cflag |= CSTOPB;
        // CLOCAL ignores the modem control lines, so a cable without carrier detect works; CREAD
        // turns the receiver on.
        tio.c_cflag |= CLOCAL | CREAD;
        ::tcsetattr(fd_, TCSANOW, &tio);
    }
    ::tcflush(fd_, TCIOFLUSH);
    in_.clear();
    asdus_.clear();
    fcb_ = true;
    deviceFcb_ = -1;
    return true;
}

void CProbe101::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// Takes the link address as an argument, unlike Variable, so that a case can address a link other
// than the configured one.
std::vector<uint8_t> CProbe101::Fixed(int function, bool fcv, bool fcb, int linkAddr) const {
    uint8_t out[8];
    uint8_t control = Control(function, true, fcv, fcb);
    if (settings_.balanced) control |= CONTROL_DIR;
    const int n = BuildFixedFrame(control, linkAddr, settings_.linkAddrLen, out);
    return std::vector<uint8_t>(out, out + n);
}

std::vector<uint8_t> CProbe101::Variable(int function, bool fcv, bool fcb,
                                         const std::vector<uint8_t>& asdu) const {
    // The builder writes straight into this buffer, so it needs its full size beforehand; the
    // length the builder returns then sets the final size.
    std::vector<uint8_t> out(static_cast<size_t>(
        VariableFrameLength(settings_.linkAddrLen, static_cast<int>(asdu.size()))));
    uint8_t control = Control(function, true, fcv, fcb);
    if (settings_.balanced) control |= CONTROL_DIR;
    const int n = BuildVariableFrame(control, settings_.linkAddr, settings_.linkAddrLen,
                                     asdu.data(), static_cast<int>(asdu.size()), out.data());
    out.resize(static_cast<size_t>(n));
    return out;
}

void CProbe101::Write(const std::vector<uint8_t>& bytes) {
    if (fd_ < 0) return;
    // Logged before writing, so the log shows the whole frame even when the port takes only part
    // of it.
    log_.Add(true, bytes.data(), bytes.size());
    size_t done = 0;
    // A port that accepts nothing holds the caller for about one second at most; what is left of
    // the frame is then given up without an error.
    const int64_t end = NowMs() + 1000;
    while (done < bytes.size() && NowMs() < end) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        pollfd p{fd_, POLLOUT, 0};
        ::poll(&p, 1, 10);
    }
}

void CProbe101::SendRaw(const std::vector<uint8_t>& bytes) {
    Write(bytes);
}

// Waits only for the first octets, then takes whatever else is there without waiting. A frame may
// therefore arrive in pieces, which in_ holds together between calls.
void CProbe101::Read(int ms) {
    if (fd_ < 0) return;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, ms < 0 ? 0 : ms) <= 0) return;
    uint8_t buffer[1024];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0) break;
        in_.insert(in_.end(), buffer, buffer + n);
    }
}

// Consumes octets only once it can decide on them: an incomplete frame stays in in_ for a later
// call, and none is returned.
std::optional<Frame101> CProbe101::TakeFrame() {
    while (!in_.empty()) {
        if (in_[0] == SINGLE_CHAR) {
            Frame101 f;
            f.single = true;
            f.raw = {SINGLE_CHAR};
            in_.erase(in_.begin());
            log_.Add(false, f.raw.data(), 1);
            return f;
        }
        const Scan scan = ScanFrame(in_.data(), in_.size(), settings_.linkAddrLen);
        if (scan.result == ScanResult::NeedMore) return std::nullopt;
        // A skipped octet is dropped alone so that scanning resumes at the next one, while a frame
        // with a bad end goes as a whole. Both are logged and counted by octets: a 6-octet frame
        // adds 1 and then 5.
        if (scan.result == ScanResult::Skip || !scan.endOk) {
            const size_t n = scan.result == ScanResult::Skip ? 1 : static_cast<size_t>(scan.length);
            log_.Add(false, in_.data(), n);
            ++invalidOctets_;
            invalidOctets_ += n - 1;
            in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(n));
            continue;
        }
        Frame101 f;
        f.raw.assign(in_.begin(), in_.begin() + scan.length);
        in_.erase(in_.begin(), in_.begin() + scan.length);
        log_.Add(false, f.raw.data(), f.raw.size());
        const bool variable = f.raw[0] == START_VARIABLE;
        f.variable = variable;
        // A variable frame opens with start, length, length, start, which puts the control octet
        // at 4; in a fixed frame it follows the single start octet.
        const size_t at = variable ? 4 : 1;
        f.control = f.raw[at];
        f.linkAddr = settings_.linkAddrLen >= 1 ? f.raw[at + 1] : 0;
        // The low octet comes first: 0x34 0x12 gives 0x1234.
        if (settings_.linkAddrLen == 2) f.linkAddr |= f.raw[at + 2] << 8;
        if (variable) {
            const size_t asduAt = static_cast<size_t>(AsduOffset(settings_.linkAddrLen));
            // The last two octets are the checksum and the end character, not part of the ASDU.
            f.asdu.assign(f.raw.begin() + static_cast<std::ptrdiff_t>(asduAt), f.raw.end() - 2);
        }
        return f;
    }
    return std::nullopt;
}

void CProbe101::AnswerPrimary(const Frame101& frame) {
    auto answer = [this](int function) {
        uint8_t out[8];
        uint8_t control = Control(function, false, false, false);
        if (settings_.balanced) control |= CONTROL_DIR;
        const int n = BuildFixedFrame(control, settings_.linkAddr, settings_.linkAddrLen, out);
        Write(std::vector<uint8_t>(out, out + n));
    };
    switch (frame.Function()) {
        case FN_REQUEST_STATUS:
            answer(FN_STATUS_OF_LINK);
            break;
        case FN_RESET_LINK:
            // -1 equals neither FCB value, so the first user data after a reset is taken whichever
            // bit it carries.
            deviceFcb_ = -1;
            answer(FN_ACK);
            break;
        case FN_TEST_LINK:
            answer(FN_ACK);
            break;
        case FN_USER_DATA_CONFIRMED: {
            answer(FN_ACK);
            // A repeat (same FCB) is confirmed again, not taken twice.
            const int fcb = (frame.control & CONTROL_FCB) ? 1 : 0;
            // After a reset, valid FCBs 1, 1, 0 give three confirmations but only two queued
            // ASDUs.
            if ((frame.control & CONTROL_FCV) && fcb == deviceFcb_) break;
            deviceFcb_ = fcb;
            if (!frame.asdu.empty()) asdus_.push_back(frame.asdu);
            break;
        }
        case FN_USER_DATA_UNCONFIRMED:
            if (!frame.asdu.empty()) asdus_.push_back(frame.asdu);
            break;
        default:
            break;
    }
}

// Looks at buffered octets before the clock, so even a wait of 0 returns a frame that is already
// complete. Answering the device's primary frames does not extend the deadline. Unbalanced, a
// primary frame is returned like any other.
std::optional<Frame101> CProbe101::Next(int ms) {
    const int64_t end = NowMs() + ms;
    for (;;) {
        while (std::optional<Frame101> f = TakeFrame()) {
            if (settings_.balanced && f->Primary()) {
                AnswerPrimary(*f);
                continue;
            }
            return f;
        }
        const int64_t left = end - NowMs();
        if (left <= 0) return std::nullopt;
        Read(static_cast<int>(left < 50 ? left : 50));
    }
}

std::optional<Frame101> CProbe101::Request(const std::vector<uint8_t>& frame) {
    Write(frame);
    std::optional<Frame101> answer = Next(settings_.responseMs);
    // The ACD bit steers the next poll in NextAsdu. The single character has no control field and
    // counts as no class 1 data; without an answer the last value stays.
    if (answer && !answer->single) lastAcd_ = (answer->control & CONTROL_ACD) != 0;
    if (answer && answer->single) lastAcd_ = false;
    return answer;
}

// Toggles whether or not the frame is later confirmed, so a caller that wants to repeat a frame
// must keep its bytes and send those again.
bool CProbe101::TakeFcb() {
    const bool fcb = fcb_;
    fcb_ = !fcb_;
    return fcb;
}

bool CProbe101::StartLink(std::string& why) {
    std::optional<Frame101> status =
        Request(Fixed(FN_REQUEST_STATUS, false, false, settings_.linkAddr));
    // The single character is refused here because it cannot carry a link status, but it is
    // accepted below as confirmation of the reset.
    if (!status || status->single || status->Function() != FN_STATUS_OF_LINK) {
        why = status ? "请求链路状态的应答不是链路状态" : "请求链路状态无应答";
        return false;
    }
    std::optional<Frame101> reset = Request(Fixed(FN_RESET_LINK, false, false, settings_.linkAddr));
    if (!reset || (!reset->single && reset->Function() != FN_ACK)) {
        why = reset ? "复位远方链路未被确认" : "复位远方链路无应答";
        return false;
    }
    // A reset starts the count over at both ends: the first confirmed frame after it carries FCB
    // 1.
    fcb_ = true;
    return true;
}

bool CProbe101::SendAsdu(const std::vector<uint8_t>& asdu, std::string& why) {
    std::optional<Frame101> ack = Request(Variable(FN_USER_DATA_CONFIRMED, true, TakeFcb(), asdu));
    if (!ack) {
        why = "用户数据无应答";
        return false;
    }
    if (!ack->single && ack->Function() != FN_ACK) {
        why = "用户数据未被确认（功能码 " + std::to_string(ack->Function()) + "）";
        return false;
    }
    return true;
}

// The deadline is tested between polls, so an unanswered request can overrun `ms` by up to the
// response time.
std::optional<std::vector<uint8_t>> CProbe101::NextAsdu(int ms) {
    const int64_t end = NowMs() + ms;
    while (NowMs() < end) {
        if (!asdus_.empty()) {
            std::vector<uint8_t> asdu = std::move(asdus_.front());
            asdus_.pop_front();
            return asdu;
        }
        if (settings_.balanced) {
            // The returned frame is dropped on purpose; what matters is that Next passes the
            // device's user data to AnswerPrimary, which queues it.
            Next(static_cast<int>(std::min<int64_t>(50, end - NowMs())));
            continue;
        }
        const int function = lastAcd_ ? FN_REQUEST_CLASS1 : FN_REQUEST_CLASS2;
        std::optional<Frame101> answer =
            Request(Fixed(function, true, TakeFcb(), settings_.linkAddr));
        if (answer && answer->variable && answer->Function() == FN_USER_DATA) {
            // Queued rather than returned, so that the top of the loop hands out ASDUs in order of
            // arrival.
            asdus_.push_back(answer->asdu);
            continue;
        }
        // Nothing waiting: a poll cycle's pause before the next.
        if (!lastAcd_) Read(20);
    }
    // The last exchange may have queued an ASDU just as the time ran out; without this check it
    // would be reported as none.
    if (!asdus_.empty()) {
        std::vector<uint8_t> asdu = std::move(asdus_.front());
        asdus_.pop_front();
        return asdu;
    }
    return std::nullopt;
}

}  // namespace orvo::conformance
