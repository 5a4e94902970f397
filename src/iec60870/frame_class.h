#pragma once
// What a whole frame is, read once from its bytes: its format (I, S or U of
// the APCI; fixed, variable or the single character of FT1.2), the control
// field's bits and the data unit identifier of the ASDU it carries. Pure
// functions over bytes, so that whoever counts frames (the link statistics)
// counts events already classified and declares no protocol constant.

#include <cstddef>
#include <cstdint>

#include "iec60870/asdu_types.h"
#include "iec60870/command_spec.h"

namespace orvo::iec60870 {

enum class FrameKind : uint8_t {
    None,      // not a frame (too short)
    I,         // APCI
    S,         // APCI
    U,         // APCI
    Fixed,     // FT1.2
    Variable,  // FT1.2
    Single,    // FT1.2 single character
};

struct FrameClass {
    FrameKind kind = FrameKind::None;
    // FT1.2 fixed and variable frames: the control field.
    bool primary = false;  // PRM: from the primary station
    bool fcv = false;      // primary: FCB valid
    bool fcb = false;      // primary: frame count bit
    uint8_t function = 0;  // function code; U frames: the first control octet
    // An I frame's or a variable frame's ASDU.
    bool hasAsdu = false;
    uint8_t typeId = 0;
    uint8_t cause = 0;  // 6 bits
    bool negative = false;
    uint8_t objects = 0;  // number of information objects (VSQ)
};

// A whole APDU (start octet on).
FrameClass ClassifyApdu(const uint8_t* apdu, size_t size);
// A whole FT1.2 frame with `linkAddressLength` octets of link address.
FrameClass ClassifyFt12(const uint8_t* frame, size_t size, int linkAddressLength);

// A type of the control direction that the device confirms or refuses:
// the process commands (45-69) and the system commands (100-107).
constexpr bool IsConfirmedType(uint8_t ti) {
    return (ti >= C_SC_NA_1 && ti <= 69) || (ti >= C_IC_NA_1 && ti <= C_TS_TA_1);
}
// A command the master sent that awaits its answer: an activation or a
// deactivation of a confirmed type, or a read's request.
constexpr bool AsksForAnswer(const FrameClass& f) {
    return f.hasAsdu && IsConfirmedType(f.typeId) &&
           (f.cause == COT_ACTIVATION || f.cause == COT_DEACTIVATION ||
            (f.typeId == C_RD_NA_1 && f.cause == COT_REQUEST));
}
// The device's positive confirmation of a command's activation or deactivation.
constexpr bool ConfirmsCommand(const FrameClass& f) {
    return f.hasAsdu && IsConfirmedType(f.typeId) && !f.negative &&
           (f.cause == COT_ACT_CON || f.cause == COT_DEACT_CON);
}
constexpr bool RefusesCommand(const FrameClass& f) {
    return f.hasAsdu && IsConfirmedType(f.typeId) && IsRefusalCause(f.cause, f.negative);
}
// Monitor-direction data answering a read.
constexpr bool AnswersRead(const FrameClass& f) {
    return f.hasAsdu && !IsConfirmedType(f.typeId) && f.cause == COT_REQUEST && !f.negative;
}
// The general interrogation's activation and its termination.
constexpr bool StartsInterrogation(const FrameClass& f) {
    return f.hasAsdu && f.typeId == C_IC_NA_1 && f.cause == COT_ACTIVATION;
}
constexpr bool EndsInterrogation(const FrameClass& f) {
    return f.hasAsdu && f.typeId == C_IC_NA_1 && f.cause == COT_ACT_TERM;
}
// Data the station interrogation brought.
constexpr bool InterrogatedData(const FrameClass& f) {
    return f.hasAsdu && !IsConfirmedType(f.typeId) && f.cause == COT_INTERROGATED;
}
// A primary station's reset of the remote link (FT1.2 function 0).
constexpr bool ResetsLink(const FrameClass& f) {
    return (f.kind == FrameKind::Fixed || f.kind == FrameKind::Variable) && f.primary &&
           f.function == 0;
}

}  // namespace orvo::iec60870
