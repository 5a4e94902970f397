#pragma once
// Misbehaviour on request, shared by the simulators: what they may do wrong
// (SimFaults) and the writer every byte they send goes through, which cuts
// frames into pieces, puts noise on the line and says when a connection is
// due to close.

#include <cstddef>
#include <cstdint>
#include <deque>

#include "platform/clock.h"
#include "sim/sim_framing.h"

namespace orvo::sim {

struct SimFaults {
    bool silent = false;               // hear everything, answer nothing
    bool acknowledge = true;           // 104: S-frames for the master's I-frames
    size_t splitWrites = 0;            // > 0: frames go out in pieces of at most this many bytes
    bool splitFrames = false;          // every frame in two halves
    bool garbage = false;              // noise before every frame
    uint32_t garbageEverySeconds = 0;  // noise on the line every this many seconds; 0 none
    uint32_t closeAfterSeconds = 0;  // 104: close the connection this long after it opens; 0 never
};

// A protocol's noise: start octets of its frames among it, so the master has
// to find its way back.
struct SimNoise {
    Bytes periodic;      // every garbageEverySeconds
    Bytes beforeFrames;  // with `garbage`, 1 to all of these before every frame
};

class CSimFaultWriter {
public:
    // `faults` is read at every call: the station changes it as it runs.
    CSimFaultWriter(const SimFaults& faults, SimNoise noise);

    // The timers start again on the new clock.
    void SetClock(const platform::Clock* clock);

    // A frame: noise before it with `garbage`, cut into pieces with
    // `splitWrites` or `splitFrames`. Its first piece is ready at once unless
    // pieces of earlier frames still wait (a frame never starts before the one
    // sent ahead of it has ended); every later piece waits for its own Turn.
    void Send(const Bytes& frame);
    // Bytes as they are: never cut, never ahead of waiting pieces.
    void SendRaw(const uint8_t* data, size_t size);
    void SendRaw(const Bytes& bytes) { SendRaw(bytes.data(), bytes.size()); }

    // One turn of the station: the next waiting piece becomes ready, and the
    // periodic noise goes out when it is due.
    void Turn();

    // What may be written now, and how much of it was.
    const uint8_t* Ready() const { return ready_.data() + readyPos_; }
    size_t ReadySize() const { return ready_.size() - readyPos_; }
    void Written(size_t count);

    // Bytes not yet written, waiting pieces included.
    size_t Queued() const;
    bool PiecesWaiting() const { return !pieces_.empty(); }
    // With `closeAfterSeconds`: the connection has been open that long.
    bool CloseDue() const;

    // A new connection (or line): nothing queued, the noise and close timers start again.
    void Restart();

private:
    void Queue(Bytes piece);

    const SimFaults& faults_;
    SimNoise noise_;
    const platform::Clock* clock_;
    Bytes ready_;
    size_t readyPos_ = 0;
    std::deque<Bytes> pieces_;
    size_t piecesBytes_ = 0;
    uint32_t openedAt_ = 0;
    uint32_t lastNoiseAt_ = 0;
    uint32_t lcg_ = 12345;
};

}  // namespace orvo::sim
