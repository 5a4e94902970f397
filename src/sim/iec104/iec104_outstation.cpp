// The 104 station's thread and the calls that reach it from other threads:
// each call is a task the thread runs at its next turn.

#include "sim/iec104/iec104_outstation.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "iec60870/asdu_types.h"

namespace orvo::sim {

using namespace orvo::iec60870;

namespace {

// The length octet of a 104 frame allows 253, and four of those are control octets.
constexpr size_t kMaxAsdu = 249;

// Noise for the 104 line: a start octet with an impossible length among it.
SimNoise Noise104() {
    return {{0x00, 0xFF, 0x12, 0x34, 0x68, 0x01}, {0x00, 0xFF, 0x12, 0x34, 0x68, 0x01}};
}

}  // namespace

// Overwrites these settings whatever they were, so a caller who wants a different value has to set
// it afterwards.
void KeepDeviceRules(Iec104OutstationConfig& config) {
    config.strictLink = true;
    config.k = 12;
    config.t3Seconds = 15;
    config.checkCommonAddress = true;
    config.commandAddresses = {{0x6001, 0x63FF}};
}

CIec104Outstation::CIec104Outstation(Iec104OutstationConfig config)
    : config_(std::move(config)), writer_(config_, Noise104()) {}

CIec104Outstation::~CIec104Outstation() {
    Stop();
}

bool CIec104Outstation::Start(std::string* error) {
    // Listening comes first: if it fails, no thread or descriptor exists yet. The wake descriptor
    // in turn must be there before the thread starts to poll it.
    if (!server_.Listen(config_.address, config_.port, error)) return false;
    if (config_.tls) {
        server_.UseTls(config_.tls,
                       [this](const CSimTcpServer::TlsNews& news) { RecordTls(news); });
    }
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    stop_ = false;
    thread_ = std::thread(&CIec104Outstation::ThreadMain, this);
    return true;
}

// stop_ is set before the wake-up so the thread sees it on waking, and the join comes before the
// closing because the thread still polls these descriptors. A second call finds nothing left to
// do.
void CIec104Outstation::Stop() {
    if (thread_.joinable()) {
        stop_ = true;
        Notify();
        thread_.join();
    }
    server_.Close();
    if (wakeFd_ >= 0) ::close(wakeFd_);
    wakeFd_ = -1;
}

void CIec104Outstation::Notify() {
    if (wakeFd_ < 0) return;
    uint64_t one = 1;
    // The result can be ignored: the write fails only when the counter is full, and then the
    // descriptor is readable and wakes the thread anyway.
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

// The list is swapped out so that tasks run without the lock. A task may therefore call Post
// itself; what it adds runs at the next turn.
void CIec104Outstation::RunTasks() {
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard<std::mutex> lock(taskLock_);
        tasks.swap(tasks_);
    }
    for (auto& task : tasks) task();
}

// config_ is changed on the station's thread between other work, so no step of a turn sees it half
// changed.
void CIec104Outstation::Update(std::function<void(Iec104OutstationConfig&)> change) {
    Post([this, change = std::move(change)] { change(config_); });
}

void CIec104Outstation::SendRaw(std::vector<uint8_t> bytes) {
    Post([this, bytes = std::move(bytes)] {
        // Checked when the task runs, not when it is posted; without a client the bytes are
        // dropped.
        if (server_.HasClient()) writer_.SendRaw(bytes);
    });
}

void CIec104Outstation::SendAsdu(std::vector<uint8_t> asdu) {
    Post([this, asdu = std::move(asdu)] { QueueIFrame(asdu); });
}

void CIec104Outstation::SendEndOfInit() {
    Post([this] { QueueEndOfInit(); });
}

void CIec104Outstation::CloseConnection() {
    Post([this] { DropClient(); });
}

void CIec104Outstation::SendObjects(std::vector<SimObject> objects, uint8_t cot) {
    Post([this, objects = std::move(objects), cot] {
        QueueObjects(objects, cot, SimPacking::Addressed);
    });
}

void CIec104Outstation::Flood(uint64_t count, int perAsdu, uint32_t firstIoa) {
    Flood(count, perAsdu, firstIoa, M_ME_NC_1, true);
}

void CIec104Outstation::Flood(uint64_t count, int perAsdu, uint32_t firstIoa, uint8_t ti,
                              bool sequence) {
    // A type without a known size falls back to the short float, which also keeps zero out of the
    // division below.
    if (SimElementSize(ti) == 0) ti = M_ME_NC_1;
    const size_t element = SimElementSize(ti);
    sequence = sequence && !SimHasTimeTag(ti);
    // The ASDU header takes 6 octets. A sequence has one 3-octet address, otherwise each object
    // has its own: with elements of 5 octets that is 240 / 5 = 48 against 243 / 8 = 30.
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

void CIec104Outstation::ThreadMain() {
    while (!stop_.load()) {
        pollfd fds[3];
        nfds_t n = 0;
        fds[n++] = pollfd{wakeFd_, POLLIN, 0};
        fds[n++] = pollfd{server_.ListenFd(), POLLIN, 0};
        // Pieces of a cut frame go out one per turn, at least 1 ms apart.
        const bool pieces = writer_.PiecesWaiting();
        // Write readiness is asked for only with data ready, since an idle socket is nearly always
        // writable and poll would return at once.
        const bool wantOut = writer_.ReadySize() > 0;
        const bool client = server_.HasClient();
        if (client) {
            fds[n++] =
                pollfd{server_.ClientFd(), static_cast<short>(POLLIN | (wantOut ? POLLOUT : 0)), 0};
        }
        const bool flooding = floodRemaining_.load() > 0;
        const bool busy = flooding || config_.spontaneousPerSecond > 0;
        int timeout = pieces || busy ? 1 : 50;
        if (client && flooding && started_) timeout = 0;
        // Input already held for the client may not show up in poll, so the turn must not wait.
        if (server_.ClientPending()) timeout = 0;
        ::poll(fds, n, timeout);
        if (fds[0].revents & POLLIN) {
            uint64_t ignored;
            // Emptied before RunTasks: a task posted after that sets the descriptor again and is
            // not missed. The descriptor is non-blocking, so the read fails once the counter is
            // empty.
            while (::read(wakeFd_, &ignored, sizeof ignored) > 0) {
            }
        }
        // The next piece first: what this turn answers starts behind it.
        if (client) writer_.Turn();
        RunTasks();
        if (fds[1].revents & POLLIN) Accept();
        // A client accepted in this turn has no entry in fds, hence the test of n before fds[2] is
        // read.
        if (server_.HasClient() && n > 2 &&
            ((fds[2].revents & (POLLIN | POLLHUP | POLLERR)) || server_.ClientPending())) {
            ReadClient();
        }
        if (server_.HasClient()) {
            if (writer_.CloseDue() || T1Expired()) {
                DropClient();
                continue;
            }
            TestIdleLine();
            Spontaneous();
            FloodMore();
            // Last, so that whatever the steps above have made ready can leave in the same turn.
            FlushOut();
        }
    }
}

}  // namespace orvo::sim
