/*
 * Polls a snapshot of the watched descriptors and looks each ready one up again before its handler
 * runs, so handlers may change the watch list during a turn.
 */
#include "conformance/poll_loop.h"

#include <poll.h>

#include <utility>
#include <vector>

namespace orvo::conformance {

void PollLoop::Watch(int fd, short events, Handler handler) {
    watched_[fd] = Watched{events, std::move(handler)};
}

void PollLoop::SetEvents(int fd, short events) {
    auto it = watched_.find(fd);
    if (it != watched_.end()) it->second.events = events;
}

void PollLoop::Unwatch(int fd) {
    watched_.erase(fd);
}

void PollLoop::Turn(int timeoutMs) {
    std::vector<pollfd> fds;
    for (const auto& [fd, w] : watched_) fds.push_back(pollfd{fd, w.events, 0});
    if (::poll(fds.data(), fds.size(), timeoutMs < 0 ? 0 : timeoutMs) <= 0) return;
    for (const pollfd& p : fds) {
        if (p.revents == 0) continue;
        // A handler may unwatch its own or another descriptor.
        auto it = watched_.find(p.fd);
        if (it == watched_.end()) continue;
        // Run from a copy, since a handler that unwatches its own descriptor erases the stored
        // function while it is still executing.
        Handler handler = it->second.handler;
        handler(p.revents);
    }
}

}  // namespace orvo::conformance
