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

}  // namespace orvo::iec60870
