#pragma once
// Command ASDUs read back into the events the masters report: what was sent
// or refused, and what the outstation answered, as numbers (type, cause, P/N,
// addresses, value) and the operator's command they belong to.

#include <cstddef>
#include <cstdint>
#include <string>

#include "iec60870/command_encoding.h"
#include "iec60870/records.h"

namespace orvo::iec60870 {

// The operator's command an ASDU of the control direction carries or
// answers: by type, by cause (a deactivation and its confirmation belong to a
// cancel) and by the S/E bit of a single command. None for every other type.
CommandKind CommandOf(uint8_t ti, uint8_t cause, bool selectBit);

// The event of one command ASDU laid out as `layout` says. False (and `event`
// untouched) when the type is no command of CommandOf or the ASDU is shorter
// than its data unit identifier and object address; a missing element reads
// as value 0.
bool DecodeCommandAsdu(const AsduLayout& layout, const uint8_t* asdu, size_t length,
                       CommandDirection direction, CommandEvent& event);

// A command ASDU as the outstation receives it: the event's fields, the S/E
// bit, the time tag, and whether its length is the one its type has.
struct ReceivedCommand {
    CommandEvent event;
    bool selectBit = false;  // S/E of a selectable type
    PointTime time;          // flags 0 when the type carries no tag
    size_t length = 0;       // octets received
    size_t expected = 0;     // octets of the type: identifier, address, element
    bool LengthFits() const { return length == expected; }
};

// `asdu` read as a command, an interrogation or a clock synchronisation
// (the types CommandElementSize knows); false for any other type or an ASDU
// shorter than its identifier and object address. A length that does not fit
// the type is read as far as it goes and shows in LengthFits.
bool ReadReceivedCommand(const AsduLayout& layout, const uint8_t* asdu, size_t length,
                         ReceivedCommand& command);

// The operator's command of `spec` sent as `mode`: Select for the select of a
// selectable type, Execute for a remote control sent at once, else the kind
// of its type (a setpoint sent at once is a Setpoint).
CommandKind CommandOf(const CommandSpec& spec, CommandMode mode);

// The type identification of a command (0 for None).
uint8_t TypeOf(CommandKind command);
// The event of a command the master refused itself, with its red line.
CommandEvent NotSentEvent(CommandKind command, std::string reason);
// The same for a command of any type: its type, address and value filled in.
CommandEvent NotSentEvent(const CommandSpec& spec, CommandMode mode, std::string reason);

// Whether a received answer is a refusal (IsRefusalCause of its cause and P/N).
bool IsRefusal(const CommandEvent& event);

// The 遥控 or 遥调 table row a positive confirmation of an executed command
// fills, read from the confirmation itself: its object address (as a point
// number over the base of its kind) and the value it carries, shown as the
// command lines show it ("1(合)", "-2.250"). Both protocols fill the tables
// this way, and a capture read back fills them as the live run did. False
// when the ASDU is no command of the control direction.
bool ConfirmedPoint(const AsduLayout& layout, const uint8_t* asdu, size_t length, int32_t ykBase,
                    int32_t ytBase, int32_t ycBase, PointUpdate& point);

}  // namespace orvo::iec60870
