#include "iec60870/command_encoding.h"

#include <cstring>

#include "iec60870/asdu_types.h"

namespace orvo::iec60870 {
namespace {

size_t PutLittleEndian(uint32_t value, int bytes, uint8_t* out) {
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>((value >> (8 * i)) & 0xFF);
    return static_cast<size_t>(bytes);
}

}  // namespace

uint8_t CommandCause(CommandStep step) {
    return step == CommandStep::Deactivate ? COT_DEACTIVATION : COT_ACTIVATION;
}

bool SelectBit(CommandStep step) {
    return step != CommandStep::Execute;
}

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

uint8_t SingleCommandElement(CommandStep step, bool on, uint8_t qu) {
    return static_cast<uint8_t>((SelectBit(step) ? 0x80 : 0x00) | ((qu & 0x1F) << 2) |
                                (on ? 0x01 : 0x00));
}

uint8_t SetpointQualifier(CommandStep step, uint8_t ql) {
    return static_cast<uint8_t>((SelectBit(step) ? 0x80 : 0x00) | (ql & 0x7F));
}

size_t ShortFloatSetpointElement(float value, uint8_t qos, uint8_t* out) {
    uint32_t bits;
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
    CommandTarget target;
    target.commonAddress = commonAddress;
    size_t n = EncodeDataUnitIdentifier(layout, ti, COT_ACTIVATION, target, out);
    n += EncodeObjectAddress(layout.objectAddressBytes, 0, out + n);
    out[n++] = qualifier;
    return n;
}

}  // namespace orvo::iec60870
