/*
 * Turns a command into the octets of its ASDU, written low octet first into a buffer the caller
 * provides, and reads addresses back from received ASDUs. The whole-command encoders write the
 * data unit identifier, then the object address, then the element, each part starting where the
 * octet count of the previous one ends. Type predicates built on ranges of type numbers decide
 * which element, select bit and time tag apply. Nothing here checks buffer size or address range,
 * and no state is kept between calls.
 */
#include "iec60870/command_encoding.h"

#include <cmath>
#include <cstring>

#include "iec60870/asdu_types.h"
#include "iec60870/time_tags.h"

namespace orvo::iec60870 {
namespace {

// Octets of the value above `bytes` are dropped without a sign: 0x012345 written in two octets
// goes out as 45 23. Addresses must therefore be range-checked before they get here. `bytes` may
// be at most 4, since a shift of 32 or more on a 32-bit value is undefined.
size_t PutLittleEndian(uint32_t value, int bytes, uint8_t* out) {
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>((value >> (8 * i)) & 0xFF);
    return static_cast<size_t>(bytes);
}

}  // namespace

uint8_t CommandCause(CommandStep step) {
    return step == CommandStep::Deactivate ? COT_DEACTIVATION : COT_ACTIVATION;
}

// A read ignores the step, so even Deactivate gives cause 5 for it.
uint8_t CommandCause(uint8_t ti, CommandStep step) {
    return ti == C_RD_NA_1 ? COT_REQUEST : CommandCause(step);
}

bool SelectBit(CommandStep step) {
    return step != CommandStep::Execute;
}

// With two-octet cause and common address, type 45, activation, originator 0 and common address 1
// give 2D 01 06 00 01 00. The mask keeps a cause from spilling into the flag bits of its octet.
// Any common address length other than 1 is written as two octets, and DataUnitIdentifierSize and
// ReadCommonAddress follow the same rule; the three must change together.
size_t EncodeDataUnitIdentifier(const AsduLayout& layout, uint8_t ti, uint8_t cause,
                                const CommandTarget& target, uint8_t* out) {
    size_t n = 0;
    out[n++] = ti;
    out[n++] = 0x01;  // one object
    out[n++] = static_cast<uint8_t>(cause & COT_CAUSE_MASK);
    if (layout.causeBytes == 2) out[n++] = target.originator;
    n += PutLittleEndian(target.commonAddress, layout.commonAddressBytes == 1 ? 1 : 2, out + n);
    return n;
}

size_t EncodeObjectAddress(int bytes, uint32_t address, uint8_t* out) {
    return PutLittleEndian(address, bytes, out);
}

// Six octets for the IEC 104 layout (2 + 2 + 2), four when cause and common address take one octet
// each.
size_t DataUnitIdentifierSize(const AsduLayout& layout) {
    return 2 + (layout.causeBytes == 2 ? 2u : 1u) + (layout.commonAddressBytes == 1 ? 1u : 2u);
}

uint16_t ReadCommonAddress(const AsduLayout& layout, const uint8_t* asdu) {
    const uint8_t* common = asdu + 2 + (layout.causeBytes == 2 ? 2 : 1);
    // The second octet is read only when the layout has one; with a one-octet address it already
    // belongs to the object address.
    return static_cast<uint16_t>(common[0] | (layout.commonAddressBytes == 1 ? 0 : common[1] << 8));
}

uint32_t ReadObjectAddress(const AsduLayout& layout, const uint8_t* at) {
    uint32_t address = 0;
    for (int i = 0; i < layout.objectAddressBytes; ++i) {
        // Widening before the shift keeps the arithmetic unsigned. The octets 45 23 01 give
        // 0x012345.
        address |= static_cast<uint32_t>(at[i]) << (8 * i);
    }
    return address;
}

// Selecting "on" with qualifier 0 gives 0x81, and its execute 0x01. A deactivation gives 0x81
// again, so only the cause tells it from the select. The qualifier is cut to five bits so that it
// cannot reach the S/E bit.
uint8_t SingleCommandElement(CommandStep step, bool on, uint8_t qu) {
    return static_cast<uint8_t>((SelectBit(step) ? 0x80 : 0x00) | ((qu & 0x1F) << 2) |
                                (on ? 0x01 : 0x00));
}

uint8_t SetpointQualifier(CommandStep step, uint8_t ql) {
    return static_cast<uint8_t>((SelectBit(step) ? 0x80 : 0x00) | (ql & 0x7F));
}

size_t ShortFloatSetpointElement(float value, uint8_t qos, uint8_t* out) {
    uint32_t bits;
    // Copying the bytes is the well-defined way to get at a float's bit pattern; a pointer cast
    // would break the aliasing rules. 1.0 is 0x3F800000 and goes out as 00 00 80 3F.
    std::memcpy(&bits, &value, sizeof bits);
    size_t n = PutLittleEndian(bits, 4, out);
    out[n++] = qos;
    return n;
}

size_t EncodeSingleCommandObject(int addressBytes, uint32_t address, CommandStep step, bool on,
                                 uint8_t* out) {
    size_t n = EncodeObjectAddress(addressBytes, address, out);
    out[n++] = SingleCommandElement(step, on);
    return n;
}

size_t EncodeShortFloatSetpointObject(int addressBytes, uint32_t address, CommandStep step,
                                      float value, uint8_t* out) {
    size_t n = EncodeObjectAddress(addressBytes, address, out);
    return n + ShortFloatSetpointElement(value, SetpointQualifier(step), out + n);
}

size_t EncodeSingleCommand(const AsduLayout& layout, const CommandTarget& target, CommandStep step,
                           bool on, uint8_t* out) {
    size_t n = EncodeDataUnitIdentifier(layout, C_SC_NA_1, CommandCause(step), target, out);
    return n + EncodeSingleCommandObject(layout.objectAddressBytes, target.objectAddress, step, on,
                                         out + n);
}

size_t EncodeShortFloatSetpoint(const AsduLayout& layout, const CommandTarget& target,
                                CommandStep step, float value, uint8_t* out) {
    size_t n = EncodeDataUnitIdentifier(layout, C_SE_NC_1, CommandCause(step), target, out);
    return n + EncodeShortFloatSetpointObject(layout.objectAddressBytes, target.objectAddress, step,
                                              value, out + n);
}

size_t EncodeQualifierCommand(const AsduLayout& layout, uint8_t ti, uint32_t commonAddress,
                              uint8_t qualifier, uint8_t* out) {
    // The originator keeps its default of 0, and the cause is activation in every case, so this
    // cannot send a deactivation.
    CommandTarget target;
    target.commonAddress = commonAddress;
    size_t n = EncodeDataUnitIdentifier(layout, ti, COT_ACTIVATION, target, out);
    n += EncodeObjectAddress(layout.objectAddressBytes, 0, out + n);
    out[n++] = qualifier;
    return n;
}

bool IsControlType(uint8_t ti) {
    return (ti >= C_SC_NA_1 && ti <= C_RC_NA_1) || (ti >= C_SC_TA_1 && ti <= C_RC_TA_1);
}

bool IsSetpointType(uint8_t ti) {
    return (ti >= C_SE_NA_1 && ti <= C_BO_NA_1) || (ti >= C_SE_TA_1 && ti <= C_BO_TA_1);
}

bool IsParameterType(uint8_t ti) {
    return ti >= P_ME_NA_1 && ti <= P_AC_NA_1;
}

// The interrogations and the clock synchronisation are not counted here, although
// CommandElementSize knows their lengths. OnIec101 and OnIec104 build on this and so return false
// for them too.
bool IsCommandType(uint8_t ti) {
    return IsControlType(ti) || IsSetpointType(ti) || IsParameterType(ti) || ti == C_RD_NA_1 ||
           ti == C_TS_NA_1 || ti == C_RP_NA_1 || ti == C_TS_TA_1;
}

// The 32-bit string types count as setpoints but have no qualifier octet, hence no place for the
// S/E bit.
bool IsSelectable(uint8_t ti) {
    return IsControlType(ti) || (IsSetpointType(ti) && ti != C_BO_NA_1 && ti != C_BO_TA_1);
}

bool HasTimeTag(uint8_t ti) {
    return (ti >= C_SC_TA_1 && ti <= C_BO_TA_1) || ti == C_TS_TA_1;
}

bool OnIec101(uint8_t ti) {
    return IsCommandType(ti) && !HasTimeTag(ti);
}

bool OnIec104(uint8_t ti) {
    return IsCommandType(ti) && ti != C_TS_NA_1;
}

// 45 becomes 58 and 51 becomes 64. A type already tagged comes back unchanged, while 104 gives 0
// even though WithoutTimeTag maps 107 to it.
uint8_t WithTimeTag(uint8_t ti) {
    if (ti >= C_SC_NA_1 && ti <= C_BO_NA_1) return static_cast<uint8_t>(ti + kTimeTaggedOffset);
    return HasTimeTag(ti) ? ti : 0;
}

uint8_t WithoutTimeTag(uint8_t ti) {
    if (ti >= C_SC_TA_1 && ti <= C_BO_TA_1) return static_cast<uint8_t>(ti - kTimeTaggedOffset);
    return ti == C_TS_TA_1 ? C_TS_NA_1 : ti;
}

// The 0 of the default case also covers types without a qualifier octet, such as 51 and 102, so it
// does not prove that there is one.
size_t QualifierOffset(uint8_t ti) {
    switch (WithoutTimeTag(ti)) {
        case C_SE_NA_1:
        case C_SE_NB_1:
        case P_ME_NA_1:
        case P_ME_NB_1:
            return 2;
        case C_SE_NC_1:
        case P_ME_NC_1:
            return 4;
        default:
            return 0;
    }
}

// These sizes must agree with what EncodeCommandElement writes. Type 63 is 4 value octets, 1
// qualifier and 7 of time, 12 in all; 107 is 2 + 7 = 9.
int CommandElementSize(uint8_t ti) {
    int size = 0;
    switch (WithoutTimeTag(ti)) {
        case C_SC_NA_1:
        case C_DC_NA_1:
        case C_RC_NA_1:
        case C_IC_NA_1:
        case C_CI_NA_1:
        case C_RP_NA_1:
        case P_AC_NA_1:
            size = 1;
            break;
        case C_SE_NA_1:
        case C_SE_NB_1:
        case P_ME_NA_1:
        case P_ME_NB_1:
            size = 3;  // value and qualifier
            break;
        case C_SE_NC_1:
        case P_ME_NC_1:
            size = 5;
            break;
        case C_BO_NA_1:
            size = 4;
            break;
        case C_TS_NA_1:
            size = 2;  // FBP, or TSC before the time tag of 107
            break;
        case C_RD_NA_1:
            break;
        case C_CS_NA_1:
            // Here the time is the element itself, not a tag after it, so it returns before the
            // tag length is considered.
            return static_cast<int>(kCp56Size);
        default:
            return -1;
    }
    return size + (HasTimeTag(ti) ? static_cast<int>(kCp56Size) : 0);
}

// 0.5 becomes 16384, and 1.0 would be 32768, which does not fit and is held at 32767. The negated
// comparison also catches NaN, which ends as INT16_MIN instead of reaching the cast.
int16_t NormalisedValue(double fraction) {
    const double scaled = std::round(fraction * 32768.0);
    if (!(scaled > -32768.0)) return INT16_MIN;
    if (scaled > 32767.0) return INT16_MAX;
    return static_cast<int16_t>(scaled);
}

// The two-bit mask keeps the state out of the qualifier field: selecting state 2 with qualifier 0
// gives 0x82.
uint8_t DoubleCommandElement(CommandStep step, uint8_t dcs, uint8_t qu) {
    return static_cast<uint8_t>((SelectBit(step) ? 0x80 : 0x00) | ((qu & 0x1F) << 2) |
                                (dcs & 0x03));
}

uint8_t StepCommandElement(CommandStep step, uint8_t rcs, uint8_t qu) {
    return DoubleCommandElement(step, rcs, qu);
}

namespace {

// The 16 bits of a scaled value: an integer, saturated to the field.
uint16_t ScaledBits(double value) {
    // Rounding comes before the clamp, and the clamp before the cast, because converting a double
    // outside the integer's range is undefined. -7 goes out as 0xFFF9, 40000 as 0x7FFF.
    const double r = std::round(value);
    const double clamped = r < -32768.0 ? -32768.0 : (r > 32767.0 ? 32767.0 : r);
    return static_cast<uint16_t>(static_cast<int16_t>(clamped));
}

// The test sequence counter of 107: 16 bits without sign.
uint16_t CounterBits(double value) {
    // Written as a negation so that NaN, like a negative number, gives 0. A fraction is cut off,
    // not rounded.
    if (!(value >= 0)) return 0;
    return value >= 65535.0 ? 0xFFFF : static_cast<uint16_t>(value);
}

uint32_t FloatBits(double value) {
    const float f = static_cast<float>(value);
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// A double holds every 32-bit whole number exactly, so carrying the bits in the spec's value loses
// none of them.
uint32_t BitstringBits(double value) {
    if (!(value >= 0)) return 0;
    if (value >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(value);
}

}  // namespace

// The switch runs on the type without its time tag, so tagged and untagged twins share one case.
// The order written is value, qualifier, time.
size_t EncodeCommandElement(const CommandSpec& spec, CommandStep step,
                            const platform::LocalTimeValue& time, uint8_t* out) {
    const uint8_t base = WithoutTimeTag(spec.ti);
    const uint8_t value = static_cast<uint8_t>(static_cast<int>(spec.value) & 0x03);
    size_t n = 0;
    switch (base) {
        case C_SC_NA_1:
            out[n++] = SingleCommandElement(step, spec.value != 0, spec.qualifier);
            break;
        case C_DC_NA_1:
            out[n++] = DoubleCommandElement(step, value, spec.qualifier);
            break;
        case C_RC_NA_1:
            out[n++] = StepCommandElement(step, value, spec.qualifier);
            break;
        case C_SE_NA_1:
        case P_ME_NA_1:
            n += PutLittleEndian(static_cast<uint16_t>(NormalisedValue(spec.value)), 2, out);
            break;
        case C_SE_NB_1:
        case P_ME_NB_1:
            n += PutLittleEndian(ScaledBits(spec.value), 2, out);
            break;
        case C_SE_NC_1:
        case P_ME_NC_1:
            n += PutLittleEndian(FloatBits(spec.value), 4, out);
            break;
        case C_BO_NA_1:
            n += PutLittleEndian(BitstringBits(spec.value), 4, out);
            break;
        case C_RD_NA_1:
            break;
        case C_TS_NA_1:
            // Tests `spec.ti`, not `base`, because 107 has already been folded into 104 here: 107
            // sends its counter, 104 the fixed test pattern.
            n += PutLittleEndian(spec.ti == C_TS_TA_1 ? CounterBits(spec.value) : FBP_TEST, 2, out);
            break;
        case C_RP_NA_1:
        case P_AC_NA_1:
            out[n++] = spec.qualifier;
            break;
        default:
            // The object and ASDU encoders add this 0 to the octets they have already written, so
            // their totals do not reveal an unknown type; IsCommandType does.
            return 0;
    }
    // The qualifier after the value: QOS of a setpoint, QPM of a parameter.
    if (base >= C_SE_NA_1 && base <= C_SE_NC_1) {
        out[n++] = SetpointQualifier(step, spec.qualifier);
    } else if (base >= P_ME_NA_1 && base <= P_ME_NC_1) {
        // The parameter qualifier goes out whole, since these types have no S/E bit to merge. Type
        // 113 is outside this range because its qualifier was already written as the element.
        out[n++] = spec.qualifier;
    }
    if (HasTimeTag(spec.ti)) {
        EncodeCp56Time2a(time, out + n);
        n += kCp56Size;
    }
    return n;
}

size_t EncodeCommandObject(int addressBytes, const CommandSpec& spec, CommandStep step,
                           const platform::LocalTimeValue& time, uint8_t* out) {
    const size_t n = EncodeObjectAddress(addressBytes, static_cast<uint32_t>(spec.address), out);
    return n + EncodeCommandElement(spec, step, time, out + n);
}

// A tagged float setpoint (63) in the IEC 104 layout takes 6 + 3 + 12 = 21 octets, within
// kMaxCommandAsdu.
size_t EncodeCommand(const AsduLayout& layout, const CommandTarget& target, const CommandSpec& spec,
                     CommandStep step, const platform::LocalTimeValue& time, uint8_t* out) {
    const size_t n =
        EncodeDataUnitIdentifier(layout, spec.ti, CommandCause(spec.ti, step), target, out);
    return n + EncodeCommandObject(layout.objectAddressBytes, spec, step, time, out + n);
}

}  // namespace orvo::iec60870
