/*
 * Runs a TCP connection as a set of stages held in flags: connecting_, then handshaking_ and
 * awaitingVerdict_ when TLS is on, then connected_. Connect registers HandleEvents with the loop,
 * and HandleEvents tests the flags in that order to pass an event to the stage in progress.
 * Receive, Send and RequestWriteNotify note in further flags what they still wait for, and
 * ReadEvents turns those into the poll mask. Receive merely records an end of stream or an error;
 * HandleEvents reports it once OnReceive has returned.
 */
#include "platform/async_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orvo::platform {

// The loop is held by reference and must outlive the socket, because the destructor may still call
// Unwatch on it.
AsyncSocket::AsyncSocket(IoLoop& loop) : loop_(loop) {}

AsyncSocket::~AsyncSocket() {
    Close();
}

bool AsyncSocket::Create(int family) {
    Close();
    // Kept so that Connect can tell whether this descriptor fits the address it is given.
    family_ = family == 0 ? AF_INET : family;
    fd_ = ::socket(family_, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return true;
}

int AsyncSocket::Connect(const std::string& address, uint16_t port) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    // The text itself decides the family: IPv4 is tried first, then IPv6. A host name such as
    // "localhost" matches neither and ends in EINVAL, before an existing descriptor is touched.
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
        return EINVAL;
    }
    if (fd_ < 0 || family != family_) {
        if (!Create(family)) return errno;
    }
    connected_ = false;
    closeSeen_ = false;
    int rc = ::connect(fd_, reinterpret_cast<sockaddr*>(&storage), length);
    // A connect that completes at once takes the same path as one in progress, so OnConnect is
    // called from the loop's event and not from inside Connect.
    if (rc != 0 && errno != EINPROGRESS) return errno;
    connecting_ = true;
    // Writability marks the end of the connect, successful or not.
    loop_.Watch(fd_, POLLOUT, [this](short revents) { HandleEvents(revents); });
    return 0;
}

void AsyncSocket::HandleEvents(short revents) {
    if (fd_ < 0) return;
    if (connecting_) {
        int error = 0;
        socklen_t size = sizeof error;
        // SO_ERROR holds the result of the finished connect: 0 for success, otherwise an error
        // number such as ECONNREFUSED.
        if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
        connecting_ = false;
        if (error != 0) {
            loop_.Unwatch(fd_);
            OnConnect(error);
            return;
        }
        if (tlsContext_) {
            tls_ = std::make_unique<TlsStream>(tlsContext_, fd_);
            tlsError_ = {};
            handshaking_ = true;
            // The first handshake step runs now, and its result chooses the events to wait for
            // next.
            ContinueHandshake();
            return;
        }
        connected_ = true;
        // POLLOUT is dropped because a connected socket is writable nearly all the time and would
        // keep waking the loop.
        loop_.SetEvents(fd_, POLLIN);
        OnConnect(0);
        return;
    }
    if (handshaking_) {
        ContinueHandshake();
        return;
    }
    if (awaitingVerdict_) {
        AwaitVerdict();
        return;
    }
    if (!connected_) return;
    if (readWantsWrite_ && (revents & POLLOUT)) {
        // The TLS layer could not answer the peer (a key update, a
        // renegotiation) for lack of room: read again now that there is some.
        readWantsWrite_ = false;
        revents |= POLLIN;
        loop_.SetEvents(fd_, ReadEvents());
    }
    if ((revents & POLLOUT) && !(revents & (POLLHUP | POLLERR)) && writeWanted_) OnSend(0);
    // OnSend may have closed the socket, which leaves nothing to read or report.
    if (!connected_ || fd_ < 0) return;
    if (revents & (POLLIN | POLLHUP | POLLERR)) {
        // Cleared first so that a close reported below was met by a Receive during this OnReceive.
        // The test of connected_ afterwards skips the report if the callback closed the socket
        // itself.
        closeSeen_ = false;
        OnReceive(0);
        if (closeSeen_ && connected_) {
            ReportClose(closeError_);
            return;
        }
        // A hang-up or error without POLLIN has no data left to read, so the close is reported
        // even if OnReceive did not call Receive.
        if ((revents & (POLLHUP | POLLERR)) && !(revents & POLLIN) && connected_) {
            int error = 0;
            socklen_t size = sizeof error;
            ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size);
            ReportClose(error);
            return;
        }
        if (writeWaitsRead_ && connected_ && fd_ >= 0) {
            // What the peer sent may have finished the renegotiation a write waited for.
            writeWaitsRead_ = false;
            loop_.SetEvents(fd_, ReadEvents());
            if (writeWanted_) OnSend(0);
        }
    }
}

void AsyncSocket::ContinueHandshake() {
    const TlsIo state = tls_->Handshake();
    if (state == TlsIo::WantRead || state == TlsIo::WantWrite) {
        // POLLOUT is requested only while the handshake has something to send; otherwise the wait
        // is for the peer's bytes alone.
        loop_.SetEvents(fd_, state == TlsIo::WantWrite ? POLLIN | POLLOUT : POLLIN);
        return;
    }
    handshaking_ = false;
    if (state == TlsIo::Done) {
        if (!tls_->AwaitsPeerVerdict()) {
            Established();
            return;
        }
        // Set before the callback, so that a ConfirmTls called from inside OnTlsHandshake takes
        // effect.
        awaitingVerdict_ = true;
        loop_.SetEvents(fd_, POLLIN);
        OnTlsHandshake();
        return;
    }
    // Copied before OnConnect so that the callback can read the reason through TlsFailureInfo.
    tlsError_ = tls_->Error();
    loop_.Unwatch(fd_);
    OnConnect(kTlsFailed);
}

void AsyncSocket::AwaitVerdict() {
    const TlsIo state = tls_->PeerVerdict();
    if (state == TlsIo::WantRead || state == TlsIo::WantWrite) {
        loop_.SetEvents(fd_, state == TlsIo::WantWrite ? POLLIN | POLLOUT : POLLIN);
        return;
    }
    awaitingVerdict_ = false;
    if (state == TlsIo::Done) {
        Established();
        return;
    }
    tlsError_ = tls_->Error();
    loop_.Unwatch(fd_);
    OnConnect(kTlsFailed);
}

void AsyncSocket::ConfirmTls() {
    // Outside the wait this does nothing, so a confirmation that arrives after the verdict cannot
    // produce a second OnConnect(0).
    if (!awaitingVerdict_) return;
    awaitingVerdict_ = false;
    Established();
}

void AsyncSocket::Established() {
    connected_ = true;
    loop_.SetEvents(fd_, POLLIN);
    OnConnect(0);
}

short AsyncSocket::ReadEvents() const {
    // A write that waits for the peer's handshake records must not spin on writability.
    const bool out = readWantsWrite_ || (writeWanted_ && !writeWaitsRead_);
    return static_cast<short>(POLLIN | (out ? POLLOUT : 0));
}

TlsInfo AsyncSocket::SecurityInfo() const {
    return tls_ && connected_ ? tls_->Info() : TlsInfo{};
}

TlsRekey AsyncSocket::Rekey() {
    if (!tls_ || !connected_) return TlsRekey::Failed;
    const TlsRekey result = tls_->Rekey();
    if (tls_->WantsWrite()) {
        // Output left over from the rekey is treated like a blocked read: the next POLLOUT makes
        // HandleEvents call OnReceive, even if the owner never asked for OnSend.
        readWantsWrite_ = true;
        loop_.SetEvents(fd_, ReadEvents());
    }
    return result;
}

void AsyncSocket::ReportClose(int error) {
    // Cleared before OnClose, so IsConnected is already false inside the callback and the later
    // checks in HandleEvents do not report the close again.
    connected_ = false;
    if (fd_ >= 0) loop_.Unwatch(fd_);
    OnClose(error);
}

ssize_t AsyncSocket::Receive(void* buffer, size_t size) {
    if (fd_ < 0) {
        errno = ENOTCONN;
        return -1;
    }
    if (tls_) {
        TlsIo state = TlsIo::Done;
        const ssize_t got = tls_->Read(buffer, size, state);
        if (got > 0) return got;
        switch (state) {
            case TlsIo::WantWrite:
                readWantsWrite_ = true;
                loop_.SetEvents(fd_, ReadEvents());
                return 0;
            case TlsIo::Closed:
                closeSeen_ = true;
                closeError_ = 0;
                return 0;
            case TlsIo::Failed:
                tlsError_ = tls_->Error();
                closeSeen_ = true;
                closeError_ = kTlsFailed;
                errno = EPROTO;
                return -1;
            // Usually WantRead: no complete record is there yet, and POLLIN is already being
            // watched.
            default:
                return 0;
        }
    }
    ssize_t n = ::recv(fd_, buffer, size, 0);
    if (n > 0) return n;
    if (n == 0) {
        closeSeen_ = true;
        closeError_ = 0;
        return 0;
    }
    // These mean nothing to read for now, not a broken connection, so they look like an empty read
    // to the caller.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
    closeSeen_ = true;
    closeError_ = errno;
    return -1;
}

ssize_t AsyncSocket::Send(const void* data, size_t size) {
    if (fd_ < 0) {
        errno = ENOTCONN;
        return -1;
    }
    if (tls_) {
        if (!connected_) {
            errno = ENOTCONN;  // never a byte before the handshake has finished
            return -1;
        }
        TlsIo state = TlsIo::Done;
        const ssize_t taken = tls_->Write(data, size, state);
        if (taken > 0) return taken;
        if (state == TlsIo::WantRead) {
            writeWaitsRead_ = true;
            loop_.SetEvents(fd_, ReadEvents());
        }
        // EAGAIN tells the caller to try again later; EPIPE means that the TLS stream takes no
        // more data.
        errno = state == TlsIo::WantRead || state == TlsIo::WantWrite ? EAGAIN : EPIPE;
        return -1;
    }
    // MSG_NOSIGNAL turns a write to a closed connection into EPIPE instead of a SIGPIPE that could
    // end the process.
    return ::send(fd_, data, size, MSG_NOSIGNAL);
}

void AsyncSocket::RequestWriteNotify(bool on) {
    writeWanted_ = on;
    if (fd_ >= 0 && connected_) loop_.SetEvents(fd_, ReadEvents());
}

void AsyncSocket::ShutDown() {
    // The TLS layer goes first, while the socket can still carry what it sends. The descriptor
    // itself stays open until Close.
    if (tls_ && connected_) tls_->Shutdown();
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void AsyncSocket::Close() {
    if (fd_ < 0) return;
    // The watch ends before the descriptor is closed, because the system may give the same number
    // to the next file opened. The TLS stream built on it is also released first. No callback runs
    // here, so the destructor can use this too.
    loop_.Unwatch(fd_);
    tls_.reset();
    ::close(fd_);
    fd_ = -1;
    connecting_ = false;
    connected_ = false;
    closeSeen_ = false;
    handshaking_ = false;
    awaitingVerdict_ = false;
    readWantsWrite_ = false;
    writeWanted_ = false;
    writeWaitsRead_ = false;
}

}  // namespace orvo::platform
