#pragma once
// One command of the control direction as the operator asks for it: its
// type, where it goes and what it carries. The masters build the frame from
// it (iec60870/command_encoding.h); the procedure and the front ends pass it
// along unchanged.

#include <cstdint>

#include "iec60870/asdu_types.h"

namespace orvo {

struct CommandSpec {
    uint8_t ti = iec60870::C_SC_NA_1;  // type identification
    int32_t address = 0;               // full information object address (base already added)
    // 45/58: 0 or 1; 46/59: DCS 1 (off) or 2 (on); 47/60: RCS 1 (lower) or 2
    // (higher); 48/61/110: a fraction in [-1, 1 - 2^-15]; 49/62/111: an
    // integer; 50/63/112: a float; 51/64: the 32 bits; 107: the test
    // sequence counter. Unused by the other types.
    double value = 0;
    // QU (45-47, 58-60), QL (48-50, 61-63), QPM (110-112), QPA (113), QRP (105).
    uint8_t qualifier = 0;
};

// How a command goes: the select of select-before-operate (the execute and
// the cancel follow as for every select), or at once (S/E = 0 without a
// select, and the one step of the types that have no select).
enum class CommandMode : uint8_t { Select, Direct };

// Whether the cause of an answer (its 6 bits) and its P/N bit refuse the
// command: one of the unknown-type, -cause, -common-address and
// -object-address causes (44-47), or a negative confirmation of an
// activation (7), a deactivation (9) or a read (5). The one rule of the
// masters, the command procedure and the link statistics.
constexpr bool IsRefusalCause(uint8_t cause, bool negative) {
    using namespace iec60870;
    return (cause >= COT_UNKNOWN_TYPE && cause <= COT_UNKNOWN_OBJECT_ADDRESS) ||
           (negative && (cause == COT_ACT_CON || cause == COT_DEACT_CON || cause == COT_REQUEST));
}

}  // namespace orvo
