/*
 * Listens on a numeric address and moves bytes for one master at a time, reducing the socket
 * results to Moved, Nothing or Closed. Listen comes first, then Accept when a master waits, then
 * Read and Write. If a TLS context is set, Accept puts a TLS stream over the new descriptor and
 * Read and Write hand over to their TLS versions. Closed is only a report: the descriptor stays
 * open until DropClient, Close or the next Accept.
 */
#include "sim/iec104/sim_tcp_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orvo::sim {

bool CSimTcpServer::Listen(const std::string& address, uint16_t port, std::string* error) {
    Close();
    auto fail = [&](const char* what) {
        // The text is made before Close(), whose own calls may change errno.
        if (error) *error = std::string(what) + ": " + std::strerror(errno);
        Close();
        return false;
    };
    sockaddr_storage storage{};
    socklen_t length;
    int family;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        length = sizeof(sockaddr_in);
        family = AF_INET;
    } else if (::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof(sockaddr_in6);
        family = AF_INET6;
    } else {
        // inet_pton does not set errno for malformed text, so fail() would otherwise report an
        // unrelated error.
        errno = EINVAL;
        return fail("listen address");
    }
    listenFd_ = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) return fail("socket");
    // SO_REUSEADDR must be set before bind; it lets a restarted station take its port again while
    // old connections are in TIME_WAIT.
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&storage), length) != 0) return fail("bind");
    if (::listen(listenFd_, 4) != 0) return fail("listen");
    // Asks for the bound port, since a requested port 0 is replaced by the system's choice.
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof bound;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&bound), &boundLength);
    port_ = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&bound)->sin_port
                                    : reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
    return true;
}

bool CSimTcpServer::Accept() {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return false;
    // The old master goes only once the new one is accepted, so a failed accept leaves it
    // connected.
    DropClient();
    clientFd_ = fd;
    if (tlsContext_) tls_ = std::make_unique<platform::TlsStream>(tlsContext_, fd);
    tlsRefused_ = false;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return true;
}

CSimTcpServer::Io CSimTcpServer::Read(uint8_t* buffer, size_t size, size_t& count) {
    count = 0;
    if (clientFd_ < 0) return Io::Closed;
    if (tls_) return ReadTls(buffer, size, count);
    const ssize_t n = ::recv(clientFd_, buffer, size, 0);
    if (n > 0) {
        count = static_cast<size_t>(n);
        return Io::Moved;
    }
    // A result of 0 is the master's orderly end and falls through to Closed.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return Io::Nothing;
    return Io::Closed;
}

CSimTcpServer::Io CSimTcpServer::Write(const uint8_t* data, size_t size, size_t& count) {
    count = 0;
    if (clientFd_ < 0) return Io::Closed;
    if (tls_) return WriteTls(data, size, count);
    // MSG_NOSIGNAL turns a write to a closed connection into EPIPE; SIGPIPE would end the process.
    const ssize_t n = ::send(clientFd_, data, size, MSG_NOSIGNAL);
    if (n >= 0) {
        count = static_cast<size_t>(n);
        return n > 0 ? Io::Moved : Io::Nothing;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return Io::Nothing;
    return Io::Closed;
}

void CSimTcpServer::DropClient() {
    // The stream was built over clientFd_, so it goes before the descriptor is closed.
    tls_.reset();
    if (clientFd_ >= 0) ::close(clientFd_);
    clientFd_ = -1;
}

void CSimTcpServer::Close() {
    DropClient();
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
}

}  // namespace orvo::sim
