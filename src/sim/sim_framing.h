#pragma once
// Framing of the outstation simulators.
//
// The simulators are the masters' peers in every test, so they frame what they
// send with encoders of their own: FT1.2 in iec101/ft12_framing, the APCI in
// iec104/apci_framing, the information objects in sim_objects. Were they to
// borrow the masters' builders, a fault there would be made on both ends of
// the line and cancel out; with encoders of their own it shows up as a
// disagreement. Reading is different: the 104 station finds and reads the
// master's APCI with the pure codec of iec60870 (a decoder fault makes the
// station misunderstand the master, which the tests see), while the FT1.2
// station keeps its own strict reader, since counting what it rejects is part
// of its job.

#include <cstdint>
#include <vector>

namespace orvo::sim {

using Bytes = std::vector<uint8_t>;

}  // namespace orvo::sim
