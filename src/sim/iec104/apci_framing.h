#pragma once
// The 104 simulator's own APCI encoder (see sim_framing.h for why it is not
// the master's): U-, S- and I-format frames.

#include <cstdint>

#include "sim/sim_framing.h"

namespace orvo::sim::apci {

// A U-format frame with the function octet `function` (STARTDT_CON ...).
Bytes UFrame(uint8_t function);
// An S-format frame acknowledging up to, not including, `vr`.
Bytes SFrame(uint16_t vr);
// An I-format frame around `asdu` with send and receive numbers `vs`, `vr`.
Bytes IFrame(uint16_t vs, uint16_t vr, const Bytes& asdu);

}  // namespace orvo::sim::apci
