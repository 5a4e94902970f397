#pragma once
// Loopback sockets for the tests' own peers: they listen and connect on
// 127.0.0.1 only.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>

namespace orvo::test {

inline sockaddr_in LoopbackAddress(uint16_t port = 0) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

// A TCP socket listening on a free loopback port, which goes into `port`;
// `flags` are added to the socket type (SOCK_NONBLOCK, SOCK_CLOEXEC).
inline int ListenOnLoopback(int flags, uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | flags, 0);
    sockaddr_in a = LoopbackAddress();
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 4);
    socklen_t size = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    port = ntohs(a.sin_port);
    return fd;
}

}  // namespace orvo::test
