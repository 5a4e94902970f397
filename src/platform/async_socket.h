#pragma once
// A non-blocking TCP client socket whose notifications (connect finished, data
// readable, peer closed) run on the loop that owns it. The loop is reached only
// through IoLoop, so this layer knows nothing of the thread classes: a master
// thread adapts its WatchFd / SetFdEvents / UnwatchFd to it.
//
// Addresses are numeric IPv4 or IPv6 texts; nothing here ever blocks on a name
// look-up.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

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

protected:
    virtual void OnConnect(int error) { (void)error; }
    virtual void OnReceive(int error) { (void)error; }
    virtual void OnClose(int error) { (void)error; }
    virtual void OnSend(int error) { (void)error; }

private:
    void HandleEvents(short revents);
    void ReportClose(int error);

    IoLoop& loop_;
    int fd_ = -1;
    int family_ = 0;
    bool connecting_ = false;
    bool connected_ = false;
    bool closeSeen_ = false;  // EOF or error met by Receive, reported after OnReceive
    int closeError_ = 0;
};

}  // namespace orvo::platform
