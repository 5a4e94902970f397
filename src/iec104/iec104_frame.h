#pragma once
// What the 104 master and the outstation simulator share beyond the APCI
// codec: the ASDU's field helpers and the causes they use.

#include <cstdint>

#include "iec60870/apci_codec.h"
#include "iec60870/asdu_types.h"
#include "platform/text_format.h"

namespace orvo::iec104 {

constexpr int kAsduHeaderSize = 6;  // TI, VSQ, COT (2), common address (2)

using iec60870::COT_ACT_CON;
using iec60870::COT_ACT_TERM;
using iec60870::COT_ACTIVATION;
using iec60870::COT_COUNTER_INTERROGATED;
using iec60870::COT_DEACT_CON;
using iec60870::COT_DEACTIVATION;
using iec60870::COT_INTERROGATED;
using iec60870::COT_NEGATIVE;
using iec60870::COT_SPONTANEOUS;

inline void PutU16(uint8_t* out, uint32_t v) {
    out[0] = static_cast<uint8_t>(v & 0xFF);
    out[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}
inline void PutU24(uint8_t* out, uint32_t v) {
    PutU16(out, v);
    out[2] = static_cast<uint8_t>((v >> 16) & 0xFF);
}
inline uint32_t GetU16(const uint8_t* in) {
    return in[0] | (in[1] << 8);
}
inline uint32_t GetU24(const uint8_t* in) {
    return in[0] | (in[1] << 8) | (in[2] << 16);
}

using platform::Format;

}  // namespace orvo::iec104
