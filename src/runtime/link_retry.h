#pragma once
// Why a master's link is down and when it tries again, as numbers the status
// bar turns into words ("连接被拒绝，第 3 次重试，10 秒后").

#include <cstdint>
#include <string>

namespace orvo {

enum class LinkFault : uint8_t {
    None,      // nothing went wrong yet (the first connect)
    Refused,   // the device refused the connection
    TimedOut,  // the connection did not complete within t0
    Closed,    // the device closed the connection
    Failed,    // another socket error (errorCode)
    Tls,       // TLS could not be set up or its handshake failed
    Protocol,  // the link was dropped for a protocol fault (t1, sequence numbers...)
};

struct LinkRetry {
    LinkFault fault = LinkFault::None;
    int errorCode = 0;  // errno of a Failed connect
    // The number of the retry that is waiting or under way; 0 before the first.
    uint32_t attempt = 0;
    // Milliseconds until that retry starts; 0 while it is under way.
    uint32_t waitMs = 0;
    bool operator==(const LinkRetry&) const = default;
};

// The status bar's words for a link being re-established; empty for attempt 0.
std::string LinkRetryText(const LinkRetry& retry);

}  // namespace orvo
