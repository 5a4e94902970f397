#include "sim/iec101/iec101_outstation.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "iec60870/asdu_types.h"
#include "sim/iec101/iec101_outstation_link.h"

namespace orvo::sim {

using namespace orvo::iec60870;
using namespace outstation101;

void AddDefaultPoints(Iec101SimOptions& options, int yx, int yc, int ym) {
    for (int i = 0; i < yx; ++i) options.singlePoints.push_back({1 + i, i % 2});
    for (int i = 0; i < yc; ++i)
        options.measured.push_back({0x4001 + i, static_cast<float>(i) * 1.5f});
    for (int i = 0; i < ym; ++i) options.totals.push_back({0x6401 + i, 1000 * (i + 1)});
}

CIec101Outstation::CIec101Outstation(Iec101SimOptions options)
    : opt_(std::move(options)), clock_(&platform::SystemClock::Instance()), parser_(opt_.format) {}

CIec101Outstation::~CIec101Outstation() {
    Stop();
    Close();
}

bool CIec101Outstation::Open(std::string& error) {
    Close();
    const int fd = posix_openpt(O_RDWR | O_NOCTTY);
    if (fd < 0) {
        error = std::string("posix_openpt: ") + std::strerror(errno);
        return false;
    }
    char name[128] = {};
    if (grantpt(fd) != 0 || unlockpt(fd) != 0 || ptsname_r(fd, name, sizeof name) != 0) {
        error = std::string("pty set-up: ") + std::strerror(errno);
        ::close(fd);
        return false;
    }
    // Our own descriptor on the device side keeps the pty alive between master
    // runs (no hang-up while the master is closed) and makes it raw before the
    // master opens it, so nothing we write early is mangled by the line discipline.
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (slave < 0) {
        error = std::string("open ") + name + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    termios tio{};
    if (tcgetattr(slave, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(slave, TCSANOW, &tio);
    }
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);

    if (!opt_.ptyLink.empty()) {
        struct stat st {};
        if (lstat(opt_.ptyLink.c_str(), &st) == 0) {
            // Replace a stale link of an earlier run, never a real file.
            if (!S_ISLNK(st.st_mode)) {
                error = opt_.ptyLink + " exists and is not a symbolic link";
                ::close(slave);
                ::close(fd);
                return false;
            }
            ::unlink(opt_.ptyLink.c_str());
        }
        if (symlink(name, opt_.ptyLink.c_str()) != 0) {
            error = "symlink " + opt_.ptyLink + ": " + std::strerror(errno);
            ::close(slave);
            ::close(fd);
            return false;
        }
        linkMade_ = true;
    }
    std::lock_guard<std::recursive_mutex> guard(lock_);
    masterFd_ = fd;
    slaveFd_ = slave;
    devicePath_ = name;
    return true;
}

void CIec101Outstation::Close() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (linkMade_) {
        char target[128] = {};
        const ssize_t n = readlink(opt_.ptyLink.c_str(), target, sizeof target - 1);
        if (n > 0 && devicePath_ == std::string(target, static_cast<size_t>(n)))
            ::unlink(opt_.ptyLink.c_str());
        linkMade_ = false;
    }
    if (slaveFd_ >= 0) ::close(slaveFd_);
    if (masterFd_ >= 0) ::close(masterFd_);
    slaveFd_ = masterFd_ = -1;
}

bool CIec101Outstation::Start() {
    if (thread_.joinable() || masterFd_ < 0) return false;
    stopThread_ = false;
    thread_ = std::thread([this] {
        while (!stopThread_.load()) {
            pollfd p{masterFd_, POLLIN, 0};
            ::poll(&p, 1, 5);
            Step();
        }
    });
    return true;
}

void CIec101Outstation::Stop() {
    stopThread_ = true;
    if (thread_.joinable()) thread_.join();
}

// ---- scripting ----

#define ORVO_SIM_SETTER(Name, field, Type)                  \
    void CIec101Outstation::Name(Type value) {              \
        std::lock_guard<std::recursive_mutex> guard(lock_); \
        opt_.field = value;                                 \
    }
ORVO_SIM_SETTER(SetSilent, silent, bool)
ORVO_SIM_SETTER(SetBadChecksums, badChecksums, bool)
ORVO_SIM_SETTER(SetGarbage, garbage, bool)
ORVO_SIM_SETTER(SetSplitFrames, splitFrames, bool)
ORVO_SIM_SETTER(SetDoubleStatusOfLink, doubleStatusOfLink, bool)
ORVO_SIM_SETTER(SetControlConfirm, controlConfirm, ConfirmMode)
ORVO_SIM_SETTER(SetSetpointConfirm, setpointConfirm, ConfirmMode)
ORVO_SIM_SETTER(SetTerminations, terminations, bool)
ORVO_SIM_SETTER(SetEndOfInit, endOfInit, bool)
#undef ORVO_SIM_SETTER

void CIec101Outstation::SetFloodRate(uint32_t bytesPerSecond) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    opt_.floodBytesPerSecond = bytesPerSecond;
    floodAt_ = Now();
    floodCredit_ = 0;
}

void CIec101Outstation::SendTestFrame() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    testRequested_ = true;
}

void CIec101Outstation::ChangeSinglePoint(int address, int value) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    Bytes asdu = BuildAsduHeader(opt_.format, M_SP_NA_1, 1, COT_SPONTANEOUS, 0, opt_.pubAddr);
    PutU16(asdu, address);
    asdu.push_back(static_cast<uint8_t>(value & 1));
    QueueResponse(asdu, true);
}

void CIec101Outstation::ChangeMeasured(int address, float value) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    Bytes asdu = BuildAsduHeader(opt_.format, M_ME_NC_1, 1, COT_SPONTANEOUS, 0, opt_.pubAddr);
    PutU16(asdu, address);
    PutFloat(asdu, value);
    asdu.push_back(0);
    QueueResponse(asdu, false);
}

void CIec101Outstation::QueueAsdu(const Bytes& asdu, bool classOne) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    QueueResponse(asdu, classOne);
}

void CIec101Outstation::WriteRaw(const Bytes& bytes) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    Flush();
}

std::vector<Bytes> CIec101Outstation::ReceivedFrames() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return received_;
}
std::vector<Bytes> CIec101Outstation::SentFrames() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return sent_;
}
std::vector<SimAsdu> CIec101Outstation::ReceivedAsdus() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return asdus_;
}
uint64_t CIec101Outstation::RepeatedFrames() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return repeats_;
}
uint64_t CIec101Outstation::ForeignFrames() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return foreignFrames_;
}
uint64_t CIec101Outstation::BadFramesSeen() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return parser_.BadFrames();
}
uint64_t CIec101Outstation::FloodFramesSent() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return floodSent_;
}
bool CIec101Outstation::MasterResetSeen() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return masterReset_;
}
bool CIec101Outstation::OwnLinkUp() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return own_ == OwnState::Up;
}
void CIec101Outstation::ClearRecords() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    received_.clear();
    sent_.clear();
    asdus_.clear();
}

// ---- one turn ----

void CIec101Outstation::Step() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (masterFd_ < 0) return;
    // Pieces of split frames go out one per turn, in the order the frames were sent.
    if (!pieces_.empty()) {
        out_.insert(out_.end(), pieces_.front().begin(), pieces_.front().end());
        pieces_.pop_front();
    }
    ReadInput();
    Ft12Frame frame;
    while (parser_.Next(frame)) {
        if (opt_.silent)
            received_.push_back(frame.raw);  // heard, never answered
        else
            HandleFrame(frame);
    }
    if (!opt_.silent) RunTimers();
    Flush();
}

void CIec101Outstation::ReadInput() {
    uint8_t buffer[4096];
    for (;;) {
        const ssize_t n = ::read(masterFd_, buffer, sizeof buffer);
        if (n <= 0) break;
        parser_.Feed(buffer, static_cast<size_t>(n));
    }
}

void CIec101Outstation::Flush() {
    while (!out_.empty() && masterFd_ >= 0) {
        const ssize_t n = ::write(masterFd_, out_.data(), out_.size());
        if (n <= 0) break;  // full: the rest goes at the next turn
        out_.erase(out_.begin(), out_.begin() + n);
    }
}

void CIec101Outstation::SendFrame(const Bytes& frame) {
    if (opt_.silent) return;
    sent_.push_back(frame);
    Bytes wire = frame;
    if (opt_.badChecksums && wire.size() > 2) wire[wire.size() - 2] ^= 0x5A;
    if (opt_.garbage) {
        // Noise that includes start bytes, so the master has to resynchronise.
        const uint8_t noise[] = {0x00, 0x68, 0x10, 0xFF, 0x16, 0x7E, 0x68, 0x01, 0x01};
        lcg_ = lcg_ * 1103515245u + 12345u;
        const size_t n = 1 + (lcg_ >> 16) % sizeof noise;
        out_.insert(out_.end(), noise, noise + n);
    }
    size_t piece = wire.size();
    if (opt_.splitFrames) piece = (wire.size() + 1) / 2;
    if (opt_.splitPiece > 0 && opt_.splitPiece < piece) piece = opt_.splitPiece;
    if (piece == 0) piece = wire.size();
    // The first piece goes out now unless earlier pieces still wait: a frame
    // never starts before the one sent ahead of it has ended.
    for (size_t at = 0; at < wire.size(); at += piece) {
        const auto from = wire.begin() + static_cast<std::ptrdiff_t>(at);
        const auto to =
            wire.begin() + static_cast<std::ptrdiff_t>(std::min(wire.size(), at + piece));
        if (at == 0 && pieces_.empty()) {
            out_.insert(out_.end(), from, to);
        } else {
            pieces_.emplace_back(from, to);
        }
    }
}

void CIec101Outstation::Respond(const Bytes& frame) {
    lastResponse_ = frame;
    SendFrame(frame);
}

uint8_t CIec101Outstation::SecondaryControl(uint8_t function) const {
    uint8_t control = function;
    // ACD only means something in unbalanced transmission.
    if (!opt_.balanced && !class1_.empty()) control |= CTRL_FCB_ACD;
    return control;
}

bool CIec101Outstation::IsRepeat(const Ft12Frame& frame) {
    if (!(frame.control & CTRL_FCV_DFC)) return false;
    const int fcb = (frame.control & CTRL_FCB_ACD) ? 1 : 0;
    if (fcb == lastFcb_ && !lastResponse_.empty()) {
        ++repeats_;
        SendFrame(lastResponse_);
        return true;
    }
    lastFcb_ = fcb;
    return false;
}

void CIec101Outstation::HandleFrame(const Ft12Frame& frame) {
    received_.push_back(frame.raw);
    // A frame for another station on the line is not ours to answer.
    const int broadcast = opt_.format.linkAddrLen == 2 ? 0xFFFF : 0xFF;
    if (frame.kind != Ft12Frame::SingleAck && frame.linkAddr != opt_.linkAddr &&
        frame.linkAddr != broadcast) {
        ++foreignFrames_;
        return;
    }
    if (opt_.balanced)
        HandleBalanced(frame);
    else
        HandleUnbalanced(frame);
}

void CIec101Outstation::OnMasterReset() {
    masterReset_ = true;
    lastFcb_ = 0;  // the first frame after a reset carries FCB 1
}

Bytes CIec101Outstation::EndOfInitAsdu() const {
    Bytes asdu = BuildAsduHeader(opt_.format, M_EI_NA_1, 1, COT_INITIALISED, 0, opt_.pubAddr);
    PutU16(asdu, 0);
    asdu.push_back(0);  // COI: local power on
    return asdu;
}

void CIec101Outstation::HandleUnbalanced(const Ft12Frame& frame) {
    if (frame.kind != Ft12Frame::Fixed && frame.kind != Ft12Frame::Variable) return;
    if (!(frame.control & CTRL_PRM)) return;  // an unbalanced master sends only requests
    const uint8_t f = frame.control & 0x0F;
    if (f != FN_RESET && f != FN_REQUEST_STATUS && IsRepeat(frame)) return;
    switch (f) {
        case FN_REQUEST_STATUS: {
            const Bytes answer = BuildFixed(opt_.format, SecondaryControl(S_STATUS), opt_.linkAddr);
            Respond(answer);
            if (opt_.doubleStatusOfLink && !masterReset_) SendFrame(answer);
            break;
        }
        case FN_RESET:
            OnMasterReset();
            class1_.clear();
            class2_.clear();
            if (opt_.endOfInit) class1_.push_back(EndOfInitAsdu());
            if (opt_.ackWithE5 && class1_.empty())
                Respond({FT12_SINGLE_ACK});
            else
                Respond(BuildFixed(opt_.format, SecondaryControl(S_ACK), opt_.linkAddr));
            break;
        case FN_USER_CONFIRMED:
        case FN_USER_UNCONFIRMED:
            HandleAsdu(frame.asdu);
            if (f == FN_USER_CONFIRMED) {
                if (opt_.ackWithE5 && class1_.empty())
                    Respond({FT12_SINGLE_ACK});
                else
                    Respond(BuildFixed(opt_.format, SecondaryControl(S_ACK), opt_.linkAddr));
            }
            break;
        case FN_CLASS1:
        case FN_CLASS2: {
            std::vector<Bytes>& queue = (f == FN_CLASS1 || class2_.empty()) ? class1_ : class2_;
            const bool take = f == FN_CLASS1 ? !class1_.empty() : !class2_.empty();
            if (take) {
                Bytes asdu = queue.front();
                queue.erase(queue.begin());
                Respond(
                    BuildVariable(opt_.format, SecondaryControl(S_USER_DATA), opt_.linkAddr, asdu));
            } else if (opt_.ackWithE5 && class1_.empty()) {
                Respond({FT12_SINGLE_ACK});
            } else {
                Respond(BuildFixed(opt_.format, SecondaryControl(S_NO_DATA), opt_.linkAddr));
            }
            break;
        }
        case FN_TEST:
            Respond(BuildFixed(opt_.format, SecondaryControl(S_ACK), opt_.linkAddr));
            break;
        default:
            Respond(BuildFixed(opt_.format, SecondaryControl(S_NOT_IMPLEMENTED), opt_.linkAddr));
            break;
    }
}

void CIec101Outstation::SendPrimaryFixed(uint8_t function) {
    outstanding_ =
        BuildFixed(opt_.format, static_cast<uint8_t>(CTRL_PRM | function), opt_.linkAddr);
    outstandingAt_ = Now();
    retries_ = 0;
    SendFrame(outstanding_);
}

void CIec101Outstation::SendUserData(const Bytes& asdu) {
    ownFcb_ = !ownFcb_;
    const uint8_t control =
        CTRL_PRM | CTRL_FCV_DFC | (ownFcb_ ? CTRL_FCB_ACD : 0) | FN_USER_CONFIRMED;
    outstanding_ = BuildVariable(opt_.format, control, opt_.linkAddr, asdu);
    outstandingAt_ = Now();
    retries_ = 0;
    SendFrame(outstanding_);
}

void CIec101Outstation::HandleBalanced(const Ft12Frame& frame) {
    if (frame.kind == Ft12Frame::SingleAck) {
        // A single-character confirmation of our outstanding primary frame.
        if (own_ == OwnState::ResetSent) {
            own_ = OwnState::Up;
            ownFcb_ = false;
            outstanding_.clear();
            if (opt_.endOfInit) userQueue_.insert(userQueue_.begin(), EndOfInitAsdu());
        } else if (own_ == OwnState::Up) {
            outstanding_.clear();
        }
        return;
    }
    const uint8_t f = frame.control & 0x0F;
    if (frame.control & CTRL_PRM) {
        if (f != FN_RESET && f != FN_REQUEST_STATUS && IsRepeat(frame)) return;
        switch (f) {
            case FN_REQUEST_STATUS: {
                const Bytes answer = BuildFixed(opt_.format, S_STATUS, opt_.linkAddr);
                Respond(answer);
                if (opt_.doubleStatusOfLink && !masterReset_) SendFrame(answer);
                break;
            }
            case FN_RESET:
                OnMasterReset();
                Respond(BuildFixed(opt_.format, S_ACK, opt_.linkAddr));
                // The master starts over: so do we, with our direction and the
                // end of initialisation it waits for.
                if (opt_.initiateOwnLink && (own_ == OwnState::Idle || own_ == OwnState::Up)) {
                    userQueue_.clear();
                    own_ = OwnState::StatusRequested;
                    SendPrimaryFixed(FN_REQUEST_STATUS);
                }
                break;
            case FN_TEST:
                Respond(BuildFixed(opt_.format, S_ACK, opt_.linkAddr));
                break;
            case FN_USER_CONFIRMED:
                Respond(BuildFixed(opt_.format, S_ACK, opt_.linkAddr));
                if (frame.kind == Ft12Frame::Variable) HandleAsdu(frame.asdu);
                break;
            case FN_USER_UNCONFIRMED:
                if (frame.kind == Ft12Frame::Variable) HandleAsdu(frame.asdu);
                break;
            default:
                Respond(BuildFixed(opt_.format, S_NOT_IMPLEMENTED, opt_.linkAddr));
                break;
        }
        return;
    }
    // The master's answer to our primary frame.
    switch (f) {
        case S_STATUS:
            if (own_ == OwnState::StatusRequested) {
                own_ = OwnState::ResetSent;
                SendPrimaryFixed(FN_RESET);
            }
            break;
        case S_ACK:
            if (own_ == OwnState::ResetSent) {
                own_ = OwnState::Up;
                ownFcb_ = false;
                outstanding_.clear();
                if (opt_.endOfInit) userQueue_.insert(userQueue_.begin(), EndOfInitAsdu());
            } else if (own_ == OwnState::Up) {
                outstanding_.clear();
            }
            break;
        case S_NACK:
            outstanding_.clear();
            break;
        default:
            break;
    }
}

}  // namespace orvo::sim
