#pragma once
// The outstation simulator as the device under test, inside the program, for
// `make run`: it serves where the parameter file points the master of a
// protocol position (a loopback address for IEC 104, the serial device's path
// for IEC 101, where it places a pty), so that Start shows a live link at once.

#include <memory>
#include <string>
#include <vector>

#include "runtime/protocol.h"
#include "sim/sim_objects.h"

namespace orvo {
namespace sim {
class CIec104Outstation;
class CIec101Outstation;
}  // namespace sim

class CDemoOutstation {
public:
    CDemoOutstation();
    ~CDemoOutstation();
    CDemoOutstation(const CDemoOutstation&) = delete;
    CDemoOutstation& operator=(const CDemoOutstation&) = delete;

    // Starts the simulator for the position; `line` says what runs, or why
    // nothing does (then the result is false).
    bool Start(Protocol protocol, std::string& line);
    void Stop();
    // Spontaneous changes per second of the 104 simulator (default 4).
    void SetChangesPerSecond(double rate) { changesPerSecond_ = rate; }
    // The 104 simulator serves these points (a point list's) in place of its
    // default set, a control's execute moving its feedback point.
    void SetPoints(sim::SimPointListSet points) { points_ = std::move(points); }

private:
    double changesPerSecond_;
    sim::SimPointListSet points_;
    std::unique_ptr<sim::CIec104Outstation> station104_;
    std::unique_ptr<sim::CIec101Outstation> station101_;
};

}  // namespace orvo
