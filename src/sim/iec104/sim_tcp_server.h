#pragma once
// The 104 simulator's socket: one listening socket on a loopback address and
// at most one master, both non-blocking. Every socket call of the simulator is
// here, so a layer around the master's connection (TLS) has one place to go.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/tls_context.h"

namespace orvo::sim {

class CSimTcpServer {
public:
    CSimTcpServer() = default;
    ~CSimTcpServer() { Close(); }
    CSimTcpServer(const CSimTcpServer&) = delete;
    CSimTcpServer& operator=(const CSimTcpServer&) = delete;

    // Listens on `address` (a numeric IPv4 or IPv6 address) and `port` (0: a
    // free one). False with a reason when it cannot.
    bool Listen(const std::string& address, uint16_t port, std::string* error);
    uint16_t Port() const { return port_; }
    int ListenFd() const { return listenFd_; }
    int ClientFd() const { return clientFd_; }
    bool HasClient() const { return clientFd_ >= 0; }

    // What a TLS connection reports once: its handshake finished (`resumed`
    // for a resumed session) or failed (`failure`).
    struct TlsNews {
        bool established = false;
        bool resumed = false;
        platform::TlsFailure failure = platform::TlsFailure::None;
    };
    // Every master from now on speaks TLS with `context` (a server one);
    // `news` hears of its handshakes. Set before the thread starts.
    void UseTls(std::shared_ptr<platform::TlsContext> context,
                std::function<void(const TlsNews&)> news);
    // TLS holds bytes (or a reply) the descriptor will not signal.
    bool ClientPending() const;

    // Takes a waiting master in place of the current one (the newest wins).
    bool Accept();
    enum class Io { Moved, Nothing, Closed };
    // Reads what the master sent: Moved with `count`, Nothing when there is
    // nothing now, Closed when the connection ended or failed.
    Io Read(uint8_t* buffer, size_t size, size_t& count);
    // Writes as much as the socket takes now.
    Io Write(const uint8_t* data, size_t size, size_t& count);
    void DropClient();
    void Close();

private:
    // sim_tcp_server_tls.cpp: the master's bytes through TLS. The handshake
    // runs inside the first reads; nothing goes out before it finished.
    Io ReadTls(uint8_t* buffer, size_t size, size_t& count);
    Io WriteTls(const uint8_t* data, size_t size, size_t& count);

    int listenFd_ = -1;
    int clientFd_ = -1;
    uint16_t port_ = 0;
    std::shared_ptr<platform::TlsContext> tlsContext_;
    std::function<void(const TlsNews&)> tlsNews_;
    std::unique_ptr<platform::TlsStream> tls_;
    bool tlsRefused_ = false;  // handshake failed: drained until the master hangs up
};

}  // namespace orvo::sim
