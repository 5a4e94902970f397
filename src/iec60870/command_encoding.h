#pragma once
// The command ASDUs the masters send, as pure functions over bytes. The field
// lengths come in as a layout, so the 104 master (two-octet cause and common
// address, three-octet object address) and the 101 masters (one or two octets
// each, as configured) build the same bytes from one place.
//
// A command is its data unit identifier, one object address and the element
// of its type. Each type of the control direction gets an element encoder of
// its own; the select-before-operate step chooses the cause and the S/E bit
// the same way for all of them.

#include <cstddef>
#include <cstdint>

#include "iec60870/command_spec.h"
#include "platform/local_time.h"

namespace orvo::iec60870 {

// Octets of the variable fields of an ASDU.
struct AsduLayout {
    int causeBytes = 2;          // 1, or 2 with the originator address
    int commonAddressBytes = 2;  // 1 or 2
    int objectAddressBytes = 3;  // 1, 2 or 3
};
constexpr AsduLayout kIec104Layout{2, 2, 3};

// Who a command goes to: the originator address (sent only with a two-octet
// cause), the common address and the information object address.
struct CommandTarget {
    uint8_t originator = 0;
    uint32_t commonAddress = 0;
    uint32_t objectAddress = 0;
};

// The step of a select-before-operate command. A deactivation withdraws a
// select: it repeats the select's element with cause 8.
enum class CommandStep : uint8_t { Select, Execute, Deactivate };

// Cause 6 (activation) or 8 (deactivation).
uint8_t CommandCause(CommandStep step);
// The cause a command of type `ti` goes with: a read asks with 5 (request),
// every other type as CommandCause(step).
uint8_t CommandCause(uint8_t ti, CommandStep step);
// The S/E bit: set for a select and its deactivation.
bool SelectBit(CommandStep step);

// The longest command ASDU these encoders write (a two-octet cause and common
// address, a three-octet object address and a CP56Time2a tag after the
// longest element).
constexpr size_t kMaxCommandAsdu = 32;

// Data unit identifier: type, VSQ 1, cause (and originator), common address.
// Returns the octets written.
size_t EncodeDataUnitIdentifier(const AsduLayout& layout, uint8_t ti, uint8_t cause,
                                const CommandTarget& target, uint8_t* out);
// The object address in `bytes` octets, low octet first.
size_t EncodeObjectAddress(int bytes, uint32_t address, uint8_t* out);

// ---- reading ----
// The octets of the data unit identifier: type, VSQ, cause (and
// originator), common address.
size_t DataUnitIdentifierSize(const AsduLayout& layout);
// The common address of an ASDU that holds at least its identifier.
uint16_t ReadCommonAddress(const AsduLayout& layout, const uint8_t* asdu);
// An information object address of the layout's length, low octet first.
uint32_t ReadObjectAddress(const AsduLayout& layout, const uint8_t* at);

// ---- elements ----
// Single command (45), SCO: S/E, qualifier of command QU (5 bits), SCS.
uint8_t SingleCommandElement(CommandStep step, bool on, uint8_t qu = 0);
// Qualifier of set-point command QOS (48 to 50): S/E and QL (7 bits).
uint8_t SetpointQualifier(CommandStep step, uint8_t ql = 0);
// Short float setpoint (50): IEEE 754 value, low octet first, then QOS.
size_t ShortFloatSetpointElement(float value, uint8_t qos, uint8_t* out);

// ---- whole commands ----
// The information object: address and element. Returns the octets written.
size_t EncodeSingleCommandObject(int addressBytes, uint32_t address, CommandStep step, bool on,
                                 uint8_t* out);
size_t EncodeShortFloatSetpointObject(int addressBytes, uint32_t address, CommandStep step,
                                      float value, uint8_t* out);
// The ASDU: data unit identifier and information object.
size_t EncodeSingleCommand(const AsduLayout& layout, const CommandTarget& target, CommandStep step,
                           bool on, uint8_t* out);
size_t EncodeShortFloatSetpoint(const AsduLayout& layout, const CommandTarget& target,
                                CommandStep step, float value, uint8_t* out);
// A system command with a one-octet qualifier and object address 0
// (interrogation's QOI, counter interrogation's QCC, reset process's QRP).
size_t EncodeQualifierCommand(const AsduLayout& layout, uint8_t ti, uint32_t commonAddress,
                              uint8_t qualifier, uint8_t* out);

// ---- every type of the control direction ----
// The types EncodeCommand builds: 45-51, 58-64, 102, 104, 105, 107, 110-113.
bool IsCommandType(uint8_t ti);
// Select before operate: 45-50 and 58-63 carry the S/E bit.
bool IsSelectable(uint8_t ti);
// The remote controls (45-47, 58-60), the setpoints (48-51, 61-64), the
// parameters (110-113).
bool IsControlType(uint8_t ti);
bool IsSetpointType(uint8_t ti);
bool IsParameterType(uint8_t ti);
// With a CP56Time2a after the element: 58-64 and 107.
bool HasTimeTag(uint8_t ti);
// Whether the protocol has the type: IEC 101 knows no time-tagged command,
// IEC 104 no test command without time (it tests with 107).
bool OnIec101(uint8_t ti);
bool OnIec104(uint8_t ti);
// 45-51 with a time tag (58-64); 0 for a type that has no such twin.
uint8_t WithTimeTag(uint8_t ti);
// The type without its time tag: 58-64 become 45-51, 107 becomes 104.
uint8_t WithoutTimeTag(uint8_t ti);

// Octets of a command's element before its qualifier octet (the one with
// the S/E bit of a selectable type): 2 after a normalised or scaled value,
// 4 after a float, else 0.
size_t QualifierOffset(uint8_t ti);
// Octets of a command's element after its object address, time tag included
// (1 for 45, 12 for 63, 0 for 102); also the interrogations' qualifier and the
// clock synchronisation's time. -1 for a type that is none of these.
int CommandElementSize(uint8_t ti);
// A fraction of [-1, 1) as the normalised value NVA (rounded, saturated).
int16_t NormalisedValue(double fraction);
// Double command (46), DCO: S/E, QU, DCS (1 off, 2 on).
uint8_t DoubleCommandElement(CommandStep step, uint8_t dcs, uint8_t qu = 0);
// Regulating step command (47), RCO: S/E, QU, RCS (1 lower, 2 higher).
uint8_t StepCommandElement(CommandStep step, uint8_t rcs, uint8_t qu = 0);

// The element of `spec` for `step` (the step is ignored by the types without
// S/E), with `time` as its CP56Time2a where the type has one. Returns the
// octets written; 0 for a type that is no command.
size_t EncodeCommandElement(const CommandSpec& spec, CommandStep step,
                            const platform::LocalTimeValue& time, uint8_t* out);
// The information object: the address of `spec` and its element.
size_t EncodeCommandObject(int addressBytes, const CommandSpec& spec, CommandStep step,
                           const platform::LocalTimeValue& time, uint8_t* out);
// The whole ASDU, cause CommandCause(spec.ti, step); `target.objectAddress` is
// ignored: the object address is `spec.address`.
size_t EncodeCommand(const AsduLayout& layout, const CommandTarget& target, const CommandSpec& spec,
                     CommandStep step, const platform::LocalTimeValue& time, uint8_t* out);

}  // namespace orvo::iec60870
