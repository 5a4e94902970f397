#pragma once
// The simulators' log of what the master asked: one line per request of the
// control direction, its fields decoded and the answer the station gave,
// for the tests to read and orvo-outstation to print.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "sim/station_responder.h"

namespace orvo::sim {

// "TI=46 双点命令 COT=6(激活) CA=1 IOA=24578 值=2(合) S/E=1 QU=2 -> COT=7(激活确认),
// COT=10(激活终止)": the type with its name, cause, addresses, the value or
// state, S/E, the qualifier (QU, QL, QPM, QPA, QRP, QOI, QCC), the time tag
// if any, and the answers; a length the type does not have is named.
std::string SimCommandLine(const uint8_t* asdu, size_t size, const SimAsduFormat& format,
                           const std::vector<SimAnswer>& answers);

// The lines not yet taken, the most recent kKept of them; when older ones had
// to go, the next Take begins with a line saying how many. Not locked: the
// station that owns it does that.
class SimCommandLog {
public:
    static constexpr size_t kKept = 20000;
    explicit SimCommandLog(size_t kept = kKept) : kept_(kept) {}
    void Add(std::string line);
    std::vector<std::string> Take();
    void Clear();

private:
    size_t kept_;
    std::deque<std::string> lines_;
    uint64_t dropped_ = 0;
};

}  // namespace orvo::sim
