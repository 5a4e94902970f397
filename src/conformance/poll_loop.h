#pragma once
// The loop the runner's sockets are watched on: poll(2) over the watched
// descriptors, one turn at a time, on the runner's own thread. The runner
// waits for a device by turning it, so every wait has its own bound.

#include <map>

#include "platform/async_socket.h"

namespace orvo::conformance {

class PollLoop : public platform::IoLoop {
public:
    void Watch(int fd, short events, Handler handler) override;
    void SetEvents(int fd, short events) override;
    void Unwatch(int fd) override;
    // Waits up to `timeoutMs` for an event and runs the handlers of those that came.
    void Turn(int timeoutMs);

private:
    struct Watched {
        short events = 0;
        Handler handler;
    };
    std::map<int, Watched> watched_;
};

}  // namespace orvo::conformance
