#pragma once
// A non-blocking TCP client socket whose notifications (connect finished, data
// readable, peer closed) run on the loop that owns it. The loop is reached only
// through IoLoop, so this layer knows nothing of the thread classes: a master
// thread adapts its WatchFd / SetFdEvents / UnwatchFd to it.
//
// Addresses are numeric IPv4 or IPv6 texts; nothing here ever blocks on a name
// look-up.
//
// With UseTls the same socket speaks TLS: the handshake follows the TCP
// connect, OnConnect(0) comes only once it has finished, and Receive and Send
// carry the plaintext. A failed handshake gives OnConnect(kTlsFailed), a
// failure later OnClose(kTlsFailed); TlsError() says why. Nothing is ever
// sent in the clear on such a socket.
//
// Under TLS 1.3 the server checks the client's certificate after the client
// has finished its handshake. So OnTlsHandshake comes first, and OnConnect
// waits for the server's verdict: OnConnect(0) with its first record that is
// not a refusal (or at ConfirmTls), OnConnect(kTlsFailed) with its alert.
// Until then nothing can be sent, so nothing goes out on a session the
// server refuses.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/tls_context.h"

namespace orvo::platform {

class IoLoop {
public:
    using Handler = std::function<void(short revents)>;
    virtual ~IoLoop() = default;
    virtual void Watch(int fd, short events, Handler handler) = 0;
    virtual void SetEvents(int fd, short events) = 0;
    virtual void Unwatch(int fd) = 0;
};

class AsyncSocket {
public:
    // The error OnConnect and OnClose give for a TLS failure.
    static constexpr int kTlsFailed = -1000;

    explicit AsyncSocket(IoLoop& loop);
    virtual ~AsyncSocket();
    AsyncSocket(const AsyncSocket&) = delete;
    AsyncSocket& operator=(const AsyncSocket&) = delete;

    // Makes a non-blocking stream socket of the given family (AF_INET when 0).
    // False with errno set when the system refuses one.
    bool Create(int family = 0);
    // Starts a connect. 0 when it completed or is in progress (OnConnect follows),
    // else the error number. A socket of the wrong family is remade to fit the address.
    int Connect(const std::string& address, uint16_t port);
    // Up to `size` bytes; 0 when nothing is waiting or the peer closed (OnClose
    // follows after the current notification), -1 with errno on an error.
    ssize_t Receive(void* buffer, size_t size);
    // One non-blocking send; the bytes accepted, or -1 with errno.
    ssize_t Send(const void* data, size_t size);
    // Asks for (or stops) OnSend when the socket can take more bytes.
    void RequestWriteNotify(bool on);
    // Orderly shutdown of both directions.
    void ShutDown();
    void Close();

    int Handle() const { return fd_; }
    bool IsConnected() const { return connected_; }

    // TLS on the next Connect (null: plain TCP).
    void UseTls(std::shared_ptr<TlsContext> context) { tlsContext_ = std::move(context); }
    bool UsesTls() const { return tlsContext_ != nullptr; }
    // Plaintext waiting inside the TLS layer, which the descriptor will not
    // signal: read it without waiting for a notification.
    bool Pending() const { return tls_ && tls_->Pending(); }
    // The agreed version and cipher once the handshake has finished; empty otherwise.
    TlsInfo SecurityInfo() const;
    const TlsError& TlsFailureInfo() const { return tlsError_; }
    // New traffic keys (TLS 1.3) or a renegotiation (TLS 1.2).
    TlsRekey Rekey();
    // Between OnTlsHandshake and the server's verdict.
    bool AwaitsTlsVerdict() const { return awaitingVerdict_; }
    // Takes the session as accepted without the verdict (a server that sends
    // no session ticket says nothing more until spoken to): OnConnect(0).
    void ConfirmTls();

protected:
    virtual void OnConnect(int error) { (void)error; }
    virtual void OnTlsHandshake() {}
    virtual void OnReceive(int error) { (void)error; }
    virtual void OnClose(int error) { (void)error; }
    virtual void OnSend(int error) { (void)error; }

private:
    void HandleEvents(short revents);
    void ReportClose(int error);
    void ContinueHandshake();
    void AwaitVerdict();
    void Established();
    short ReadEvents() const;

    IoLoop& loop_;
    int fd_ = -1;
    int family_ = 0;
    bool connecting_ = false;
    bool connected_ = false;
    bool closeSeen_ = false;  // EOF or error met by Receive, reported after OnReceive
    int closeError_ = 0;
    std::shared_ptr<TlsContext> tlsContext_;
    std::unique_ptr<TlsStream> tls_;
    bool handshaking_ = false;
    bool awaitingVerdict_ = false;
    bool readWantsWrite_ = false;  // a TLS read waits for room to send
    bool writeWanted_ = false;     // the owner asked for OnSend
    bool writeWaitsRead_ = false;  // a TLS write waits for the peer's records
    TlsError tlsError_;
};

}  // namespace orvo::platform
