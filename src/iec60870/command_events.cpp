/*
 * Turns the octets of a command ASDU into a CommandEvent, and builds the same kind of event for
 * commands that were not sent. DecodeCommandAsdu does the main work: CommandOf gives it the kind,
 * then the type decides how value and qualifier are read. ReadReceivedCommand adds the length
 * check, select bit and time tag to its result, and ConfirmedPoint turns that result into a table
 * row. The functions share no state, and the decoding ones write their output argument only when
 * they return true.
 */
#include "iec60870/command_events.h"

#include <cstring>

#include "iec60870/asdu_types.h"
#include "iec60870/command_checks.h"
#include "iec60870/command_encoding.h"
#include "iec60870/information_objects.h"
#include "iec60870/records.h"
#include "iec60870/time_tags.h"
#include "platform/text_format.h"

namespace orvo::iec60870 {

// The cause is tested before the S/E bit, so a deactivation of a remote control is a Cancel even
// with its select bit set. `cause` must be the bare 6 bits: with the P/N or test bit left in, the
// comparison with the deactivation causes would miss.
CommandKind CommandOf(uint8_t ti, uint8_t cause, bool selectBit) {
    const bool deactivation = cause == COT_DEACTIVATION || cause == COT_DEACT_CON;
    if (IsControlType(ti)) {
        if (deactivation) return CommandKind::Cancel;
        return selectBit ? CommandKind::Select : CommandKind::Execute;
    }
    if (IsSetpointType(ti)) {
        if (IsSelectable(ti) && deactivation) return CommandKind::Cancel;
        // A setpoint type without select ignores both the S/E bit and a deactivation, so it comes
        // out as Setpoint either way.
        return IsSelectable(ti) && selectBit ? CommandKind::Select : CommandKind::Setpoint;
    }
    switch (ti) {
        case C_RD_NA_1:
            return CommandKind::Read;
        case C_TS_NA_1:
        case C_TS_TA_1:
            return CommandKind::Test;
        case C_RP_NA_1:
            return CommandKind::ResetProcess;
        case P_ME_NA_1:
        case P_ME_NB_1:
        case P_ME_NC_1:
            return CommandKind::Parameter;
        case P_AC_NA_1:
            return CommandKind::ParameterActivation;
        case C_IC_NA_1:
            return CommandKind::Interrogation;
        case C_CI_NA_1:
            return CommandKind::CounterInterrogation;
        case C_CS_NA_1:
            return CommandKind::ClockSync;
        default:
            return CommandKind::None;
    }
}

bool DecodeCommandAsdu(const AsduLayout& layout, const uint8_t* asdu, size_t length,
                       CommandDirection direction, CommandEvent& event) {
    const size_t header = DataUnitIdentifierSize(layout);
    const size_t objectAt = header + static_cast<size_t>(layout.objectAddressBytes);
    // This also covers the reads of asdu[0] and asdu[2] below, and keeps the subtraction for
    // elementBytes from wrapping around.
    if (asdu == nullptr || length < objectAt) return false;
    const uint8_t ti = asdu[0];
    const uint8_t cot = asdu[2];
    const uint8_t* element = asdu + objectAt;
    const size_t elementBytes = length - objectAt;
    // The S/E bit is the top bit of the element's last octet before any time
    // tag: the command octet, or the QOS after a setpoint's value.
    const size_t qualifierAt = QualifierOffset(ti);
    const bool hasQualifier = elementBytes > qualifierAt;
    const uint8_t qualifierOctet = hasQualifier ? element[qualifierAt] : 0;
    const bool selectBit = IsSelectable(ti) && (qualifierOctet & 0x80) != 0;
    const CommandKind command = CommandOf(ti, cot & COT_CAUSE_MASK, selectBit);
    if (command == CommandKind::None) return false;

    CommandEvent e;
    e.command = command;
    e.direction = direction;
    e.typeId = ti;
    e.cause = cot & COT_CAUSE_MASK;
    e.negative = (cot & COT_NEGATIVE) != 0;
    e.test = (cot & COT_TEST) != 0;
    e.selectBit = selectBit;
    e.commonAddress = ReadCommonAddress(layout, asdu);
    e.objectAddress = ReadObjectAddress(layout, asdu + header);
    // Low octet first. Neither lambda checks the length, so each call has to stand behind its own
    // test of elementBytes.
    auto u16 = [&] { return static_cast<uint16_t>(element[0] | (element[1] << 8)); };
    auto u32 = [&] {
        return static_cast<uint32_t>(element[0]) | (static_cast<uint32_t>(element[1]) << 8) |
               (static_cast<uint32_t>(element[2]) << 16) |
               (static_cast<uint32_t>(element[3]) << 24);
    };
    switch (WithoutTimeTag(ti)) {
        case C_SC_NA_1:
            e.value = elementBytes >= 1 ? element[0] & 0x01 : 0;
            // A command octet of 0x85 gives value 1 and qualifier 1: shifted it is 0x21, and the
            // mask drops the S/E bit that the shift left at bit 5.
            e.qualifier = static_cast<uint8_t>((qualifierOctet >> 2) & 0x1F);
            break;
        case C_DC_NA_1:
        case C_RC_NA_1:
            e.value = elementBytes >= 1 ? element[0] & 0x03 : 0;
            e.qualifier = static_cast<uint8_t>((qualifierOctet >> 2) & 0x1F);
            break;
        case C_SE_NA_1:
        case P_ME_NA_1:
            // The cast restores the sign before scaling: octets 00 C0 are 0xC000, read as -16384,
            // which gives -0.5. Left unsigned they would give 1.5.
            if (elementBytes >= 2) e.value = static_cast<int16_t>(u16()) / 32768.0;
            break;
        case C_SE_NB_1:
        case P_ME_NB_1:
            if (elementBytes >= 2) e.value = static_cast<int16_t>(u16());
            break;
        case C_SE_NC_1:
        case P_ME_NC_1:
            if (elementBytes >= 4) {
                const uint32_t bits = u32();
                float value;
                // Copies the bit pattern instead of converting the number: 0x3F800000 has to
                // become 1.0, not 1065353216.
                std::memcpy(&value, &bits, sizeof value);
                e.value = value;
            }
            break;
        case C_BO_NA_1:
            if (elementBytes >= 4) e.value = u32();
            break;
        case C_TS_NA_1:
            if (elementBytes >= 2) e.value = u16();
            break;
        case C_IC_NA_1:
        case C_CI_NA_1:
        case C_RP_NA_1:
        case P_AC_NA_1:
            e.value = elementBytes >= 1 ? element[0] : 0;
            e.qualifier = static_cast<uint8_t>(e.value);
            break;
        default:
            break;
    }
    // Setpoints and measured-value parameters carry their qualifier behind the value, so it is set
    // here for the whole group. A selectable setpoint loses the top bit, which is S/E (0x85 gives
    // 5); a parameter keeps all eight. The range test relies on the three P_ME types having
    // consecutive numbers.
    if (IsSelectable(ti) && !IsControlType(ti)) {
        e.qualifier = static_cast<uint8_t>(qualifierOctet & 0x7F);
    } else if (WithoutTimeTag(ti) >= P_ME_NA_1 && WithoutTimeTag(ti) <= P_ME_NC_1) {
        e.qualifier = qualifierOctet;
    }
    event = std::move(e);
    return true;
}

bool ReadReceivedCommand(const AsduLayout& layout, const uint8_t* asdu, size_t length,
                         ReceivedCommand& command) {
    if (asdu == nullptr || length == 0) return false;
    const int element = CommandElementSize(asdu[0]);
    // Only a negative size means an unknown type; a size of 0 is accepted, as for a command that
    // has no element.
    if (element < 0) return false;
    ReceivedCommand c;
    if (!DecodeCommandAsdu(layout, asdu, length, CommandDirection::Received, c.event)) return false;
    const size_t objectAt =
        DataUnitIdentifierSize(layout) + static_cast<size_t>(layout.objectAddressBytes);
    c.length = length;
    // With a 6-octet identifier, a 3-octet address and a 1-octet element this is 10; a received
    // length of 9 or 11 is still decoded, but LengthFits is then false.
    c.expected = objectAt + static_cast<size_t>(element);
    const size_t qualifierAt = objectAt + QualifierOffset(asdu[0]);
    c.selectBit = IsSelectable(asdu[0]) && qualifierAt < length && (asdu[qualifierAt] & 0x80) != 0;
    // The tag closes the element: 103 is nothing else, the others carry it last.
    const bool tagged = HasTimeTag(asdu[0]) || asdu[0] == C_CS_NA_1;
    // The tag is found by counting back from the end, which is right only when the length fits.
    // With an octet missing or added, other octets would be read as time, so the time then keeps
    // its defaults.
    if (tagged && c.LengthFits()) DecodeCp56Time2a(asdu + length - kCp56Size, c.time);
    command = std::move(c);
    return true;
}

// Not an exact inverse of CommandOf: several types share a kind, and one of them stands for it
// here. A caller that knows the real type has to set it afterwards, as the CommandSpec form of
// NotSentEvent does.
uint8_t TypeOf(CommandKind command) {
    switch (command) {
        case CommandKind::Select:
        case CommandKind::Execute:
        case CommandKind::Cancel:
            return C_SC_NA_1;
        case CommandKind::Setpoint:
            return C_SE_NC_1;
        case CommandKind::Interrogation:
            return C_IC_NA_1;
        case CommandKind::CounterInterrogation:
            return C_CI_NA_1;
        case CommandKind::ClockSync:
            return C_CS_NA_1;
        case CommandKind::Read:
            return C_RD_NA_1;
        case CommandKind::Test:
            return C_TS_NA_1;
        case CommandKind::ResetProcess:
            return C_RP_NA_1;
        case CommandKind::Parameter:
            return P_ME_NC_1;
        case CommandKind::ParameterActivation:
            return P_AC_NA_1;
        case CommandKind::None:
            break;
    }
    return 0;
}

CommandKind CommandOf(const CommandSpec& spec, CommandMode mode) {
    if (mode == CommandMode::Select && IsSelectable(spec.ti)) return CommandKind::Select;
    if (IsControlType(spec.ti)) return CommandKind::Execute;
    // A fixed activation with the select bit clear means a spec never yields Cancel, and a Select
    // asked of a type without select falls back to the kind of its type.
    return CommandOf(spec.ti, COT_ACTIVATION, false);
}

CommandEvent NotSentEvent(const CommandSpec& spec, CommandMode mode, std::string reason) {
    CommandEvent event = NotSentEvent(CommandOf(spec, mode), std::move(reason));
    // Replaces the representative type from TypeOf: for a direct setpoint of type 49 the kind
    // alone would have given 50.
    event.typeId = spec.ti;
    event.objectAddress = static_cast<uint32_t>(spec.address);
    event.value = spec.value;
    event.qualifier = spec.qualifier;
    return event;
}

// Cause, addresses and value keep their defaults, since no frame exists to read them from.
CommandEvent NotSentEvent(CommandKind command, std::string reason) {
    CommandEvent event;
    event.command = command;
    event.direction = CommandDirection::NotSent;
    event.typeId = TypeOf(command);
    event.reason = std::move(reason);
    return event;
}

bool IsRefusal(const CommandEvent& event) {
    return IsRefusalCause(event.cause, event.negative);
}

// Neither the cause nor the P/N bit of the ASDU is examined, so the caller must already know that
// it is a positive confirmation of an executed command.
bool ConfirmedPoint(const AsduLayout& layout, const uint8_t* asdu, size_t length, int32_t ykBase,
                    int32_t ytBase, int32_t ycBase, PointUpdate& point) {
    CommandEvent answer;
    if (!DecodeCommandAsdu(layout, asdu, length, CommandDirection::Received, answer)) return false;
    const uint8_t ti = answer.typeId;
    // Clears what a reused `point` still holds, so fields not set below do not carry over from an
    // earlier row.
    point = PointUpdate{};
    point.kind = IsControlType(ti) ? POINT_CONTROL : POINT_SETPOINT;
    point.point = PointNumber(answer.objectAddress, CommandBase(ti, ykBase, ytBase, ycBase));
    point.typeId = ti;
    point.cause = COT_ACT_CON;
    point.valueKind = PointValueKind::Command;
    point.value = answer.value;
    return true;
}

}  // namespace orvo::iec60870
