#pragma once
// A pty pair for a simulated serial station: the controlling side stays with
// the station, the other side is the "device" a master opens. Both sides are
// raw, so no byte is changed or held back by a line discipline.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace orvo::sim {

class CPtyPair {
public:
    CPtyPair() = default;
    ~CPtyPair() { Close(); }
    CPtyPair(const CPtyPair&) = delete;
    CPtyPair& operator=(const CPtyPair&) = delete;

    // Opens the pair. With `link`, a symbolic link of that name points at the
    // device side; a stale link of an earlier run is replaced, a real file
    // never. False with a reason when it cannot.
    bool Open(const std::string& link, std::string& error);
    // Closes both sides and removes the link if it still points at our device.
    void Close();

    bool IsOpen() const { return controller_ >= 0; }
    int ControllerFd() const { return controller_; }
    const std::string& DevicePath() const { return device_; }

    // Non-blocking reads and writes on the controlling side: the count, or
    // 0 when nothing could be moved now.
    size_t Read(uint8_t* buffer, size_t size);
    size_t Write(const uint8_t* data, size_t size);

private:
    int controller_ = -1;
    // Our own descriptor on the device side keeps the pty alive between master
    // runs (no hang-up while the master has it closed).
    int deviceFd_ = -1;
    std::string device_;
    std::string link_;
};

}  // namespace orvo::sim
