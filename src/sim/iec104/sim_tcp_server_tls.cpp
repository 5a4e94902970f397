// The simulator's master connection through TLS.

#include <sys/socket.h>

#include <cerrno>

#include "sim/iec104/sim_tcp_server.h"

namespace orvo::sim {

void CSimTcpServer::UseTls(std::shared_ptr<platform::TlsContext> context,
                           std::function<void(const TlsNews&)> news) {
    // Accept reads the context, so a master already connected stays as it is.
    tlsContext_ = std::move(context);
    tlsNews_ = std::move(news);
}

bool CSimTcpServer::ClientPending() const {
    // A refused connection is left out because ReadTls then bypasses tls_ and reads the socket
    // directly.
    return tls_ && !tlsRefused_ && clientFd_ >= 0 && (tls_->Pending() || tls_->WantsWrite());
}

CSimTcpServer::Io CSimTcpServer::ReadTls(uint8_t* buffer, size_t size, size_t& count) {
    if (tlsRefused_) {
        // Closing now, with the master's bytes unread, would reset the
        // connection and could destroy the alert before the master reads it.
        const ssize_t n = ::recv(clientFd_, buffer, size, 0);
        if (n == 0) return Io::Closed;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return Io::Closed;
        // Drained bytes are dropped and count stays 0, as Read set it.
        return Io::Nothing;
    }
    platform::TlsIo state = platform::TlsIo::Done;
    if (!tls_->Established()) {
        state = tls_->Handshake();
        // Reached once per connection, since Established() keeps later reads out of this block.
        if (state == platform::TlsIo::Done && tlsNews_) {
            tlsNews_(TlsNews{.established = true, .resumed = tls_->Info().resumed});
        }
    }
    // A handshake that finishes in this call goes straight on to reading: application data may
    // have arrived with its last bytes, and the descriptor would not signal those again.
    if (state == platform::TlsIo::Done) {
        const ssize_t n = tls_->Read(buffer, size, state);
        if (n > 0) {
            count = static_cast<size_t>(n);
            return Io::Moved;
        }
    }
    switch (state) {
        case platform::TlsIo::Closed:
            return Io::Closed;
        // Failures of the handshake and of a later Read both end here; tlsRefused_ then keeps
        // further calls away from tls_.
        case platform::TlsIo::Failed:
            if (tlsNews_) tlsNews_(TlsNews{.failure = tls_->Error().kind});
            // The alert has gone out; the master ends the connection.
            ::shutdown(clientFd_, SHUT_WR);
            tlsRefused_ = true;
            return Io::Nothing;
        default:
            return Io::Nothing;
    }
}

CSimTcpServer::Io CSimTcpServer::WriteTls(const uint8_t* data, size_t size, size_t& count) {
    // Nothing with a count of 0 tells the caller that no byte was taken, so it must offer the same
    // data again.
    if (!tls_->Established() || tlsRefused_) return Io::Nothing;  // kept for after the handshake
    platform::TlsIo state = platform::TlsIo::Done;
    const ssize_t n = tls_->Write(data, size, state);
    if (n > 0) {
        count = static_cast<size_t>(n);
        return Io::Moved;
    }
    // Both Want states are temporary, so the connection is kept; anything else ends it.
    return state == platform::TlsIo::WantRead || state == platform::TlsIo::WantWrite ? Io::Nothing
                                                                                     : Io::Closed;
}

}  // namespace orvo::sim
