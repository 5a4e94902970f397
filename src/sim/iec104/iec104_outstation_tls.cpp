// The outstation's client connection, plain or TLS. The handshake runs inside
// the first reads: nothing the station queues goes out before it finished.

#include <sys/socket.h>

#include <cerrno>

#include "sim/iec104/iec104_outstation.h"

namespace orvo::sim {

ssize_t CIec104Outstation::ClientRecv(uint8_t* buffer, size_t size) {
    if (tlsRefused_) {
        // Closing now, with the master's bytes unread, would reset the
        // connection and could destroy the alert before the master reads it.
        const ssize_t n = ::recv(clientFd_, buffer, size, 0);
        if (n <= 0) return n;
        errno = EAGAIN;
        return -1;
    }
    if (!tls_) return ::recv(clientFd_, buffer, size, 0);
    const bool wasEstablished = tls_->Established();
    platform::TlsIo state = platform::TlsIo::Done;
    ssize_t n = 0;
    if (!wasEstablished) {
        state = tls_->Handshake();
        if (state == platform::TlsIo::Done) {
            const platform::TlsInfo info = tls_->Info();
            std::lock_guard<std::mutex> lock(statsLock_);
            ++stats_.tlsHandshakes;
            if (info.resumed) ++stats_.tlsResumed;
            statsCv_.notify_all();
        }
    }
    if (state == platform::TlsIo::Done) n = tls_->Read(buffer, size, state);
    if (n > 0) return n;
    switch (state) {
        case platform::TlsIo::Closed:
            return 0;
        case platform::TlsIo::Failed: {
            std::lock_guard<std::mutex> lock(statsLock_);
            stats_.lastTlsFailure = tls_->Error().kind;
            statsCv_.notify_all();
            // The alert has gone out; the master ends the connection.
            ::shutdown(clientFd_, SHUT_WR);
            tlsRefused_ = true;
            errno = EAGAIN;
            return -1;
        }
        default:
            errno = EAGAIN;
            return -1;
    }
}

ssize_t CIec104Outstation::ClientSend(const uint8_t* data, size_t size) {
    if (!tls_) return ::send(clientFd_, data, size, MSG_NOSIGNAL);
    if (!tls_->Established() || tlsRefused_) {
        errno = EAGAIN;  // kept until the handshake has finished
        return -1;
    }
    platform::TlsIo state = platform::TlsIo::Done;
    const ssize_t n = tls_->Write(data, size, state);
    if (n > 0) return n;
    errno =
        state == platform::TlsIo::WantRead || state == platform::TlsIo::WantWrite ? EAGAIN : EPIPE;
    return -1;
}

bool CIec104Outstation::ClientPending() const {
    return tls_ && !tlsRefused_ && clientFd_ >= 0 && (tls_->Pending() || tls_->WantsWrite());
}

}  // namespace orvo::sim
