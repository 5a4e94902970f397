#include "sim/iec104/iec104_outstation.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

#include "iec104/iec104_frame.h"
#include "iec60870/asdu_types.h"
#include "platform/local_time.h"
#include "sim/sim_objects.h"

namespace orvo::sim {

using namespace orvo::iec104;
using namespace orvo::iec60870;

namespace {

constexpr size_t kMaxAsdu = 249;
constexpr size_t kOutHighWater = 256 * 1024;
constexpr size_t kReceivedKept = 20000;

int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

uint8_t TypeId(SimPointType type, bool withTime) {
    switch (type) {
        case SimPointType::Single:
            return withTime ? 30 : 1;
        case SimPointType::Double:
            return withTime ? 31 : 3;
        case SimPointType::Normalised:
            return 9;
        case SimPointType::Scaled:
            return 11;
        case SimPointType::Float:
            return 13;
        case SimPointType::Totals:
            return 15;
    }
    return 1;
}

void PutElement(std::vector<uint8_t>& a, uint8_t ti, double value) {
    SimObject o;
    o.ti = ti;
    o.value = value;
    PutSimElement(a, o, platform::LocalTime());
}

std::vector<uint8_t> AsduHeader(uint8_t ti, uint8_t vsq, uint8_t cot, uint16_t ca) {
    return {ti, vsq, cot, 0, static_cast<uint8_t>(ca & 0xFF), static_cast<uint8_t>(ca >> 8)};
}

void PutIoa(std::vector<uint8_t>& a, uint32_t ioa) {
    a.push_back(static_cast<uint8_t>(ioa & 0xFF));
    a.push_back(static_cast<uint8_t>((ioa >> 8) & 0xFF));
    a.push_back(static_cast<uint8_t>((ioa >> 16) & 0xFF));
}

void ChangePoint(SimPoint& p) {
    switch (p.type) {
        case SimPointType::Single:
            p.value = p.value != 0 ? 0 : 1;
            break;
        case SimPointType::Double:
            p.value = static_cast<int>(p.value) == 1 ? 2 : 1;
            break;
        default:
            p.value += 1;
            break;
    }
}

}  // namespace

std::vector<SimPoint> DefaultPointSet(int perKind) {
    std::vector<SimPoint> points;
    const auto n = static_cast<uint32_t>(perKind < 0 ? 0 : perKind);
    // The master's default bases hold up to 3072 of each kind (the three
    // measured kinds share 0x4001..0x6400); a larger set runs the kinds one
    // after another from address 1, so no two points share an address.
    const bool atBases = n <= (0x6401 - 0x4001) / 3;
    const uint32_t single = 1, dbl = 1 + n;
    const uint32_t measured = atBases ? 0x4001 : 1 + 2 * n;
    const uint32_t totals = atBases ? 0x6401 : 1 + 5 * n;
    points.reserve(size_t{n} * 6);
    for (uint32_t i = 0; i < n; ++i)
        points.push_back({SimPointType::Single, single + i, static_cast<double>(i % 2)});
    for (uint32_t i = 0; i < n; ++i)
        points.push_back({SimPointType::Double, dbl + i, static_cast<double>(1 + i % 2)});
    for (uint32_t i = 0; i < n; ++i) {
        points.push_back({SimPointType::Normalised, measured + i, 100.0 * i});
    }
    for (uint32_t i = 0; i < n; ++i) {
        points.push_back({SimPointType::Scaled, measured + n + i, -1.0 - i});
    }
    for (uint32_t i = 0; i < n; ++i) {
        points.push_back({SimPointType::Float, measured + 2 * n + i, 220.5 + i});
    }
    for (uint32_t i = 0; i < n; ++i)
        points.push_back({SimPointType::Totals, totals + i, 1000.0 * i});
    return points;
}

CIec104Outstation::CIec104Outstation(Iec104OutstationConfig config) : config_(std::move(config)) {}

CIec104Outstation::~CIec104Outstation() {
    Stop();
}

bool CIec104Outstation::Start(std::string* error) {
    auto fail = [&](const char* what) {
        if (error) *error = std::string(what) + ": " + std::strerror(errno);
        if (listenFd_ >= 0) ::close(listenFd_);
        listenFd_ = -1;
        return false;
    };
    sockaddr_storage storage{};
    socklen_t length;
    int family;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (::inet_pton(AF_INET, config_.address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(config_.port);
        length = sizeof(sockaddr_in);
        family = AF_INET;
    } else if (::inet_pton(AF_INET6, config_.address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(config_.port);
        length = sizeof(sockaddr_in6);
        family = AF_INET6;
    } else {
        errno = EINVAL;
        return fail("listen address");
    }
    listenFd_ = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) return fail("socket");
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&storage), length) != 0) return fail("bind");
    if (::listen(listenFd_, 4) != 0) return fail("listen");
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof bound;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&bound), &boundLength);
    port_ = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&bound)->sin_port
                                    : reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    stop_ = false;
    thread_ = std::thread(&CIec104Outstation::ThreadMain, this);
    return true;
}

void CIec104Outstation::Stop() {
    if (thread_.joinable()) {
        stop_ = true;
        Notify();
        thread_.join();
    }
    tls_.reset();
    if (clientFd_ >= 0) ::close(clientFd_);
    if (listenFd_ >= 0) ::close(listenFd_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
    clientFd_ = listenFd_ = wakeFd_ = -1;
}

void CIec104Outstation::Notify() {
    if (wakeFd_ < 0) return;
    uint64_t one = 1;
    ssize_t ignored = ::write(wakeFd_, &one, sizeof one);
    (void)ignored;
}

void CIec104Outstation::Post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(taskLock_);
        tasks_.push_back(std::move(task));
    }
    Notify();
}

void CIec104Outstation::RunTasks() {
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard<std::mutex> lock(taskLock_);
        tasks.swap(tasks_);
    }
    for (auto& task : tasks) task();
}

void CIec104Outstation::Update(std::function<void(Iec104OutstationConfig&)> change) {
    Post([this, change = std::move(change)] { change(config_); });
}

void CIec104Outstation::SendRaw(std::vector<uint8_t> bytes) {
    Post([this, bytes = std::move(bytes)] { QueueBytes(bytes.data(), bytes.size()); });
}

void CIec104Outstation::SendAsdu(std::vector<uint8_t> asdu) {
    Post([this, asdu = std::move(asdu)] { QueueIFrame(asdu); });
}

void CIec104Outstation::SendEndOfInit() {
    Post([this] {
        QueueIFrame({70, 0x01, 4, 0, static_cast<uint8_t>(config_.commonAddress),
                     static_cast<uint8_t>(config_.commonAddress >> 8), 0, 0, 0, 0});
    });
}

void CIec104Outstation::CloseConnection() {
    Post([this] { DropClient(); });
}

void CIec104Outstation::Flood(uint64_t count, int perAsdu, uint32_t firstIoa) {
    Flood(count, perAsdu, firstIoa, M_ME_NC_1, true);
}

void CIec104Outstation::Flood(uint64_t count, int perAsdu, uint32_t firstIoa, uint8_t ti,
                              bool sequence) {
    const size_t element = SimElementSize(ti) == 0 ? SimElementSize(M_ME_NC_1) : SimElementSize(ti);
    if (SimElementSize(ti) == 0) ti = M_ME_NC_1;
    sequence = sequence && !SimHasTimeTag(ti);
    const int maxPer =
        static_cast<int>(sequence ? (kMaxAsdu - 6 - 3) / element : (kMaxAsdu - 6) / (3 + element));
    // Everything is set on the station's thread, so no ASDU of the previous
    // flood's addresses can slip in between.
    Post([this, count, perAsdu, firstIoa, maxPer, ti, sequence] {
        floodPerAsdu_ = perAsdu < 1 ? 1 : (perAsdu > maxPer ? maxPer : perAsdu);
        floodIoa_ = firstIoa;
        floodTi_ = ti;
        floodSequence_ = sequence;
        floodNext_ = 0;
        floodRemaining_ = count;
    });
}

OutstationStats CIec104Outstation::Stats() const {
    std::lock_guard<std::mutex> lock(statsLock_);
    return stats_;
}

std::vector<std::vector<uint8_t>> CIec104Outstation::ReceivedFrames() const {
    std::lock_guard<std::mutex> lock(statsLock_);
    return {received_.begin(), received_.end()};
}

void CIec104Outstation::ClearReceived() {
    std::lock_guard<std::mutex> lock(statsLock_);
    received_.clear();
}

bool CIec104Outstation::WaitFor(
    const std::function<bool(const OutstationStats&, const std::deque<std::vector<uint8_t>>&)>&
        done,
    int timeoutMs) {
    std::unique_lock<std::mutex> lock(statsLock_);
    return statsCv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return done(stats_, received_); });
}

std::vector<std::vector<uint8_t>> CIec104Outstation::PointAsdus(const std::vector<SimPoint>& points,
                                                                uint8_t cot, bool sequence,
                                                                bool withTime,
                                                                uint16_t commonAddress) {
    std::vector<std::vector<uint8_t>> asdus;
    size_t i = 0;
    while (i < points.size()) {
        const uint8_t ti = TypeId(points[i].type, withTime);
        const size_t element = SimElementSize(ti);
        // SOE objects always carry their own address.
        const bool sq = sequence && ti != 30 && ti != 31;
        std::vector<uint8_t> a = AsduHeader(ti, 0, cot, commonAddress);
        int n = 0;
        uint32_t nextIoa = points[i].ioa;
        if (sq) PutIoa(a, points[i].ioa);
        while (i < points.size() && n < 127 && TypeId(points[i].type, withTime) == ti) {
            if (sq && points[i].ioa != nextIoa) break;
            size_t need = element + (sq ? 0 : 3);
            if (a.size() + need > kMaxAsdu) break;
            if (!sq) PutIoa(a, points[i].ioa);
            PutElement(a, ti, points[i].value);
            ++n;
            ++nextIoa;
            ++i;
        }
        a[1] = static_cast<uint8_t>((sq ? 0x80 : 0) | n);
        asdus.push_back(std::move(a));
    }
    return asdus;
}

// ---- station thread ----

void CIec104Outstation::ThreadMain() {
    while (!stop_.load()) {
        pollfd fds[3];
        int n = 0;
        fds[n++] = pollfd{wakeFd_, POLLIN, 0};
        fds[n++] = pollfd{listenFd_, POLLIN, 0};
        // Pieces of a split write go out one per turn, at least 1 ms apart.
        bool pending = outPos_ < out_.size();
        bool wantOut = pending && config_.splitWrites == 0;
        if (clientFd_ >= 0) {
            fds[n++] = pollfd{clientFd_, static_cast<short>(POLLIN | (wantOut ? POLLOUT : 0)), 0};
        }
        bool busy = floodRemaining_.load() > 0 || config_.spontaneousPerSecond > 0;
        int timeout = config_.splitWrites > 0 && pending ? 1 : (busy ? 1 : 50);
        if (busy && clientFd_ >= 0 && floodRemaining_.load() > 0 && stats_.started) timeout = 0;
        if (ClientPending()) timeout = 0;
        ::poll(fds, static_cast<nfds_t>(n), timeout);
        if (fds[0].revents & POLLIN) {
            uint64_t ignored;
            while (::read(wakeFd_, &ignored, sizeof ignored) > 0) {
            }
        }
        RunTasks();
        if (fds[1].revents & POLLIN) Accept();
        if (clientFd_ >= 0 && n > 2 &&
            ((fds[2].revents & (POLLIN | POLLHUP | POLLERR)) || ClientPending())) {
            ReadClient();
        }
        if (clientFd_ >= 0) {
            Spontaneous();
            FloodMore();
            FlushOut();
        }
    }
}

void CIec104Outstation::Accept() {
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    DropClient();  // one master at a time: the newest wins
    clientFd_ = fd;
    if (config_.tls) tls_ = std::make_unique<platform::TlsStream>(config_.tls, fd);
    tlsRefused_ = false;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    in_.clear();
    out_.clear();
    outPos_ = 0;
    vs_ = vr_ = 0;
    unacked_ = 0;
    lastSpontUs_ = NowUs();
    spontCredit_ = 0;
    std::lock_guard<std::mutex> lock(statsLock_);
    ++stats_.connections;
    stats_.connected = true;
    stats_.started = false;
    statsCv_.notify_all();
}

void CIec104Outstation::DropClient() {
    if (clientFd_ < 0) return;
    tls_.reset();
    ::close(clientFd_);
    clientFd_ = -1;
    in_.clear();
    out_.clear();
    outPos_ = 0;
    std::lock_guard<std::mutex> lock(statsLock_);
    stats_.connected = false;
    stats_.started = false;
    statsCv_.notify_all();
}

void CIec104Outstation::ReadClient() {
    uint8_t buffer[8192];
    ssize_t n = ClientRecv(buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        DropClient();
        return;
    }
    if (n < 0) return;
    in_.insert(in_.end(), buffer, buffer + n);
    size_t pos = 0;
    while (in_.size() - pos >= 2) {
        if (in_[pos] != kStartByte) {
            ++pos;
            continue;
        }
        size_t size = static_cast<size_t>(in_[pos + 1]) + 2;
        if (in_.size() - pos < size) break;
        HandleFrame(&in_[pos], size);
        pos += size;
        if (clientFd_ < 0) return;
    }
    in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(pos));
}

void CIec104Outstation::HandleFrame(const uint8_t* frame, size_t size) {
    Apci apci;
    const bool framed = ParseApci(frame, size, apci);
    {
        std::lock_guard<std::mutex> lock(statsLock_);
        received_.emplace_back(frame, frame + size);
        if (received_.size() > kReceivedKept) received_.pop_front();
        if (framed) {
            switch (apci.format) {
                case FRAME_I:
                    ++stats_.iFramesReceived;
                    break;
                case FRAME_S:
                    ++stats_.sFramesReceived;
                    break;
                case FRAME_U:
                    ++stats_.uFramesReceived;
                    break;
            }
        }
        statsCv_.notify_all();
    }
    if (!framed || config_.silent) return;
    switch (apci.format) {
        case FRAME_U:
            if (apci.function == U_STARTDT_ACT && config_.confirmStartDt) {
                QueueU(U_STARTDT_CON);
                {
                    std::lock_guard<std::mutex> lock(statsLock_);
                    stats_.started = true;
                    statsCv_.notify_all();
                }
                if (config_.sendEndOfInit) {
                    QueueIFrame({70, 0x01, 4, 0, static_cast<uint8_t>(config_.commonAddress),
                                 static_cast<uint8_t>(config_.commonAddress >> 8), 0, 0, 0, 0});
                }
            } else if (apci.function == U_STOPDT_ACT) {
                QueueU(U_STOPDT_CON);
                std::lock_guard<std::mutex> lock(statsLock_);
                stats_.started = false;
            } else if (apci.function == U_TESTFR_ACT) {
                QueueU(U_TESTFR_CON);
            }
            break;
        case FRAME_S:
            break;
        case FRAME_I:
            vr_ = static_cast<uint16_t>(apci.sendSeq + 1);
            if (config_.acknowledge && ++unacked_ >= config_.ackEvery) {
                std::vector<uint8_t> s = BuildSFrame(vr_);
                QueueBytes(s.data(), s.size());
                unacked_ = 0;
            }
            if (size > 6) HandleAsdu(frame + 6, size - 6);
            break;
    }
}

void CIec104Outstation::HandleAsdu(const uint8_t* asdu, size_t size) {
    if (size < 6) return;
    const uint8_t ti = asdu[0];
    std::vector<uint8_t> echo(asdu, asdu + size);
    auto reply = [&](uint8_t cot) {
        echo[2] = cot;
        QueueIFrame(echo);
    };
    auto answer = [&](SimReply how) {
        switch (how) {
            case SimReply::Confirm:
                reply(COT_ACT_CON);
                break;
            case SimReply::ConfirmAndTerminate:
                reply(COT_ACT_CON);
                reply(COT_ACT_TERM);
                break;
            case SimReply::Refuse:
                reply(COT_NEGATIVE | COT_ACT_CON);
                break;
            case SimReply::Silent:
                break;
        }
    };
    switch (ti) {
        case C_IC_NA_1: {
            reply(COT_ACT_CON);
            std::vector<SimPoint> monitor;
            for (const SimPoint& p : config_.points) {
                if (p.type != SimPointType::Totals) monitor.push_back(p);
            }
            for (auto& a : PointAsdus(monitor, COT_INTERROGATED, config_.giSequence, false,
                                      config_.commonAddress)) {
                QueueIFrame(a);
            }
            QueueInterrogatedObjects(false, COT_INTERROGATED);
            reply(COT_ACT_TERM);
            break;
        }
        case C_CI_NA_1: {
            reply(COT_ACT_CON);
            std::vector<SimPoint> totals;
            for (const SimPoint& p : config_.points) {
                if (p.type == SimPointType::Totals) totals.push_back(p);
            }
            for (auto& a : PointAsdus(totals, COT_COUNTER_INTERROGATED, config_.giSequence, false,
                                      config_.commonAddress)) {
                QueueIFrame(a);
            }
            QueueInterrogatedObjects(true, COT_COUNTER_INTERROGATED);
            reply(COT_ACT_TERM);
            break;
        }
        case C_CS_NA_1:
            reply(COT_ACT_CON);
            break;
        case C_SC_NA_1:
            if (size >= 10 && (asdu[2] & COT_CAUSE_MASK) == COT_DEACTIVATION) {
                // A cancel: confirmed (or refused) as a deactivation, as the select was.
                if (config_.selectReply == SimReply::Refuse) {
                    reply(COT_NEGATIVE | COT_DEACT_CON);
                } else if (config_.selectReply != SimReply::Silent) {
                    reply(COT_DEACT_CON);
                }
            } else if (size >= 10) {
                bool select = (asdu[9] & 0x80) != 0;
                answer(select ? config_.selectReply : config_.executeReply);
            }
            break;
        case C_SE_NC_1:
            answer(config_.setpointReply);
            break;
        default:
            reply(COT_NEGATIVE | COT_UNKNOWN_TYPE);
            break;
    }
}

void CIec104Outstation::QueueBytes(const uint8_t* data, size_t size) {
    if (clientFd_ < 0) return;
    out_.insert(out_.end(), data, data + size);
}

void CIec104Outstation::QueueU(uint8_t function) {
    std::vector<uint8_t> f = BuildUFrame(function);
    QueueBytes(f.data(), f.size());
}

void CIec104Outstation::QueueIFrame(const std::vector<uint8_t>& asdu) {
    if (clientFd_ < 0) return;
    std::vector<uint8_t> f = BuildIFrame(vs_, vr_, asdu.data(), asdu.size());
    ++vs_;
    unacked_ = 0;  // the I-frame carries the acknowledgement
    QueueBytes(f.data(), f.size());
    std::lock_guard<std::mutex> lock(statsLock_);
    ++stats_.iFramesSent;
}

void CIec104Outstation::FlushOut() {
    while (clientFd_ >= 0 && outPos_ < out_.size()) {
        size_t chunk = out_.size() - outPos_;
        if (config_.splitWrites > 0 && chunk > config_.splitWrites) chunk = config_.splitWrites;
        ssize_t n = ClientSend(out_.data() + outPos_, chunk);
        if (n < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) DropClient();
            break;
        }
        outPos_ += static_cast<size_t>(n);
        {
            std::lock_guard<std::mutex> lock(statsLock_);
            stats_.bytesSent += static_cast<uint64_t>(n);
        }
        if (config_.splitWrites > 0) break;  // one piece per turn: the pieces arrive apart
    }
    if (outPos_ == out_.size()) {
        out_.clear();
        outPos_ = 0;
    } else if (outPos_ > kOutHighWater) {
        out_.erase(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(outPos_));
        outPos_ = 0;
    }
}

void CIec104Outstation::Spontaneous() {
    if (config_.spontaneousPerSecond <= 0 || (config_.points.empty() && config_.objects.empty()) ||
        !stats_.started) {
        lastSpontUs_ = NowUs();
        return;
    }
    int64_t now = NowUs();
    spontCredit_ += static_cast<double>(now - lastSpontUs_) * config_.spontaneousPerSecond / 1e6;
    lastSpontUs_ = now;
    if (spontCredit_ > 10000) spontCredit_ = 10000;
    std::vector<SimPoint> changed;
    std::vector<SimObject> changedObjects;
    auto flush = [&] {
        for (auto& a : PointAsdus(changed, COT_SPONTANEOUS, false, config_.spontaneousWithTime,
                                  config_.commonAddress)) {
            QueueIFrame(a);
        }
        QueueObjects(changedObjects, COT_SPONTANEOUS, false);
        changed.clear();
        changedObjects.clear();
    };
    while (spontCredit_ >= 1 && out_.size() - outPos_ < kOutHighWater) {
        spontCredit_ -= 1;
        const size_t total = config_.points.size() + config_.objects.size();
        const size_t k = spontIndex_++ % total;
        if (k < config_.points.size()) {
            SimPoint& p = config_.points[k];
            ChangePoint(p);
            changed.push_back(p);
        } else {
            SimObject& o = config_.objects[k - config_.points.size()];
            ChangeSimObject(o);
            changedObjects.push_back(o);
        }
        {
            std::lock_guard<std::mutex> lock(statsLock_);
            ++stats_.pointsSent;
        }
        if (changed.size() + changedObjects.size() >= 32) flush();
    }
    flush();
}

void CIec104Outstation::FloodMore() {
    if (floodRemaining_.load() == 0 || !stats_.started) return;
    while (floodRemaining_.load() > 0 && out_.size() - outPos_ < kOutHighWater) {
        uint64_t left = floodRemaining_.load();
        int n =
            static_cast<int>(left < static_cast<uint64_t>(floodPerAsdu_) ? left : floodPerAsdu_);
        QueueIFrame(FloodAsdu(n));
        floodNext_ += static_cast<uint64_t>(n);
        {
            std::lock_guard<std::mutex> lock(statsLock_);
            stats_.pointsSent += static_cast<uint64_t>(n);
        }
        floodRemaining_ -= static_cast<uint64_t>(n);
    }
}

}  // namespace orvo::sim
