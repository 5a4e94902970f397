/*
 * Builds the three 104 frame formats as a start octet, a length and four control octets, with
 * PutNumber laying out the sequence numbers for S- and I-frames.
 */
#include "sim/iec104/apci_framing.h"

namespace orvo::sim::apci {

namespace {

constexpr uint8_t kStart = 0x68;

// Sequence numbers count modulo 32768 and travel shifted left by one.
void PutNumber(Bytes& out, uint16_t n) {
    // Example: 200 becomes 400, or 0x190, sent as 0x90 then 0x01.
    const uint16_t shifted = static_cast<uint16_t>((n & 0x7FFF) << 1);
    out.push_back(static_cast<uint8_t>(shifted & 0xFF));
    out.push_back(static_cast<uint8_t>(shifted >> 8));
}

}  // namespace

Bytes UFrame(uint8_t function) {
    return {kStart, 4, function, 0, 0, 0};
}

Bytes SFrame(uint16_t vr) {
    Bytes out{kStart, 4, 0x01, 0};
    PutNumber(out, vr);
    return out;
}

Bytes IFrame(uint16_t vs, uint16_t vr, const Bytes& asdu) {
    Bytes out;
    out.reserve(6 + asdu.size());
    out.push_back(kStart);
    // Counts what follows this octet; above 251 ASDU octets it would wrap.
    out.push_back(static_cast<uint8_t>(4 + asdu.size()));
    PutNumber(out, vs);
    PutNumber(out, vr);
    out.insert(out.end(), asdu.begin(), asdu.end());
    return out;
}

}  // namespace orvo::sim::apci
