#include "iec60870/command_events.h"

#include <cstring>

#include "iec60870/asdu_types.h"

namespace orvo::iec60870 {

CommandKind CommandOf(uint8_t ti, uint8_t cause, bool selectBit) {
    switch (ti) {
        case C_SC_NA_1:
            if (cause == COT_DEACTIVATION || cause == COT_DEACT_CON) return CommandKind::Cancel;
            return selectBit ? CommandKind::Select : CommandKind::Execute;
        case C_SE_NC_1:
            return CommandKind::Setpoint;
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
    const size_t causeBytes = layout.causeBytes == 2 ? 2 : 1;
    const size_t commonBytes = layout.commonAddressBytes == 1 ? 1 : 2;
    const size_t header = 2 + causeBytes + commonBytes;
    const size_t objectAt = header + static_cast<size_t>(layout.objectAddressBytes);
    if (asdu == nullptr || length < objectAt) return false;
    const uint8_t ti = asdu[0];
    const uint8_t cot = asdu[2];
    const uint8_t* element = asdu + objectAt;
    const size_t elementBytes = length - objectAt;
    const bool selectBit = elementBytes >= 1 && (element[0] & 0x80) != 0;
    const CommandKind command = CommandOf(ti, cot & COT_CAUSE_MASK, selectBit);
    if (command == CommandKind::None) return false;

    CommandEvent e;
    e.command = command;
    e.direction = direction;
    e.typeId = ti;
    e.cause = cot & COT_CAUSE_MASK;
    e.negative = (cot & COT_NEGATIVE) != 0;
    e.test = (cot & COT_TEST) != 0;
    const uint8_t* common = asdu + 2 + causeBytes;
    e.commonAddress = static_cast<uint16_t>(common[0] | (commonBytes == 2 ? common[1] << 8 : 0));
    for (int i = 0; i < layout.objectAddressBytes; ++i) {
        e.objectAddress |= static_cast<uint32_t>(asdu[header + i]) << (8 * i);
    }
    switch (ti) {
        case C_SC_NA_1:
            e.value = elementBytes >= 1 ? element[0] & 0x01 : 0;
            break;
        case C_SE_NC_1:
            if (elementBytes >= 4) {
                uint32_t bits = static_cast<uint32_t>(element[0]) |
                                (static_cast<uint32_t>(element[1]) << 8) |
                                (static_cast<uint32_t>(element[2]) << 16) |
                                (static_cast<uint32_t>(element[3]) << 24);
                float value;
                std::memcpy(&value, &bits, sizeof value);
                e.value = value;
            }
            break;
        case C_IC_NA_1:
        case C_CI_NA_1:
            e.value = elementBytes >= 1 ? element[0] : 0;
            break;
        default:
            break;
    }
    event = std::move(e);
    return true;
}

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
        case CommandKind::None:
            break;
    }
    return 0;
}

CommandEvent NotSentEvent(CommandKind command, std::string reason) {
    CommandEvent event;
    event.command = command;
    event.direction = CommandDirection::NotSent;
    event.typeId = TypeOf(command);
    event.reason = std::move(reason);
    return event;
}

bool IsRefusal(const CommandEvent& event) {
    const bool unknown =
        event.cause >= COT_UNKNOWN_TYPE && event.cause <= COT_UNKNOWN_OBJECT_ADDRESS;
    return unknown ||
           (event.negative && (event.cause == COT_ACT_CON || event.cause == COT_DEACT_CON));
}

}  // namespace orvo::iec60870
