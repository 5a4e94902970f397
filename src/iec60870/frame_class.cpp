/*
 * Reduces a frame's octets to a FrameClass, for the predicates in the header to test. ClassifyApdu
 * and ClassifyFt12 each find the format first, and hand the octets behind the link header to
 * ReadAsdu when the format carries an ASDU. Checksums and length fields are not verified, so
 * callers pass whole, already delimited frames.
 */
#include "iec60870/frame_class.h"

#include "iec60870/apci_codec.h"
#include "iec60870/ft12_codec.h"

namespace orvo::iec60870 {
namespace {

// The data unit identifier's first three octets: type, VSQ, cause.
void ReadAsdu(const uint8_t* asdu, size_t size, FrameClass& f) {
    if (size < 3) return;
    f.hasAsdu = true;
    f.typeId = asdu[0];
    // The top bit of the VSQ is no part of the count: 0x83 is 3 objects.
    f.objects = asdu[1] & 0x7F;
    f.cause = asdu[2] & COT_CAUSE_MASK;
    f.negative = (asdu[2] & COT_NEGATIVE) != 0;
}

}  // namespace

FrameClass ClassifyApdu(const uint8_t* apdu, size_t size) {
    FrameClass f;
    const auto apci = static_cast<size_t>(iec104::kApciSize);
    if (apdu == nullptr || size < apci) return f;
    switch (iec104::FormatOf(apdu[2])) {
        case iec104::FRAME_I:
            f.kind = FrameKind::I;
            ReadAsdu(apdu + apci, size - apci, f);
            break;
        case iec104::FRAME_S:
            f.kind = FrameKind::S;
            break;
        case iec104::FRAME_U:
            f.kind = FrameKind::U;
            f.function = apdu[2];
            break;
    }
    return f;
}

FrameClass ClassifyFt12(const uint8_t* frame, size_t size, int linkAddressLength) {
    FrameClass f;
    if (frame == nullptr || size == 0) return f;
    uint8_t control = 0;
    if (size >= 2 && frame[0] == ft12::START_FIXED) {
        f.kind = FrameKind::Fixed;
        control = frame[1];
    } else if (size >= 5 && frame[0] == ft12::START_VARIABLE) {
        f.kind = FrameKind::Variable;
        control = frame[4];
    } else {
        // Whatever matches neither start octet with enough length lands here, without comparing it
        // with 0xE5.
        f.kind = FrameKind::Single;
        return f;
    }
    f.primary = (control & ft12::CONTROL_PRM) != 0;
    // In a secondary station's answer these two bits are DFC and ACD, so they count only when PRM
    // is set.
    f.fcv = f.primary && (control & ft12::CONTROL_FCV) != 0;
    f.fcb = f.primary && (control & ft12::CONTROL_FCB) != 0;
    f.function = static_cast<uint8_t>(ft12::FunctionOf(control));
    if (f.kind == FrameKind::Variable) {
        // Start, two lengths, start, control, link address; checksum and end after the ASDU.
        const size_t header = 5 + static_cast<size_t>(linkAddressLength);
        // The 2 are checksum and end, the 3 the least ReadAsdu needs: with a 1-octet link address,
        // 11 octets in all.
        if (size >= header + 2 + 3) ReadAsdu(frame + header, size - header - 2, f);
    }
    return f;
}

}  // namespace orvo::iec60870
