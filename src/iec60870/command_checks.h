#pragma once
// Checks every master and the command dialogs apply before a command leaves:
// an information object address must fit the protocol's address field (a
// truncated address would reach another point), and a setpoint must be a
// finite value that single precision can carry. Also the lines for the
// outstation's refusals, worded alike for every master.

#include <cstdint>
#include <string>
#include <string_view>

#include "iec60870/command_spec.h"

namespace orvo {

// Octets of the information object address: 3 on IEC 104, 2 on IEC 101.
constexpr int kIec104AddressBytes = 3;
constexpr int kIec101AddressBytes = 2;

// The largest value a field of `bytes` octets holds.
int64_t FieldMax(int bytes);
// 0 <= value <= FieldMax(bytes).
bool FitsField(int64_t value, int bytes);
// The red line for an address that does not fit; `command` names what was
// not sent ("遥控预置", "遥调").
std::string AddressOutOfRangeText(const char* command, int64_t address, int bytes);

// Finite and within single precision's range.
bool SetpointFits(double value);
std::string SetpointOutOfRangeText(double value);

// What is wrong with a setpoint as typed.
enum class SetpointTextFault {
    None,
    Empty,         // nothing but blanks
    NotANumber,    // not one whole decimal number (letters, "nan", "inf", hex, trailing text)
    DecimalComma,  // a number written with a decimal comma
    OutOfRange,    // beyond single precision
    RoundsToZero,  // a number other than 0 that single precision carries as 0
};
// A setpoint as the operator typed it, in the dialog or on orvo-cli's command
// line: surrounding blanks, then one decimal number (sign, digits, point,
// exponent) and nothing else, read in the C locale. The value sent is exactly
// what was typed, narrowed to single precision, or nothing: `value` is set
// only when the fault is None.
SetpointTextFault ReadSetpointText(std::string_view text, float& value);
// The line for a refused setpoint text, naming it.
std::string SetpointTextRefusal(std::string_view text, SetpointTextFault fault);

// What the outstation refused, naming the point as every master does: the
// point number (address less the kind's base) and the address itself.
std::string ControlRefusalText(const char* command, int64_t address, int64_t base, int cause,
                               bool negative);
std::string SetpointRefusalText(int64_t address, int64_t base, double value, int cause,
                                bool negative);
std::string ClockSyncRefusalText(int cause, bool negative);
// The same for a command without an address of its own ("总召命令").
std::string SystemCommandRefusalText(const char* command, int cause, bool negative);

// ---- every command type ----
// The largest normalised value: 1 - 2^-15.
constexpr double kNormalisedMax = 1.0 - 1.0 / 32768.0;
// The red line for a command whose value or qualifier lies outside its
// type's range, naming the range allowed; empty when the command may go.
// The address is checked apart (FitsField).
std::string CommandValueFault(const CommandSpec& spec);
// The value as the command lines show it: "1", "2(合)", "1(降)", "0.50000",
// "-7", "12.500", "0x0000FFFF"; empty for the types without a value. A
// normalised value is the step of 2^-15 that goes out ("0.00000" for
// -0.00001), in full where five places do not say it exactly.
std::string CommandValueText(const CommandSpec& spec);
// What the lines of a command call it: a single command without time tag is
// "遥控" and a short-float setpoint without one "遥调", as always; every other
// type goes by its name.
std::string CommandWord(uint8_t ti);
// The red line of a command whose frame could not be written after its
// checks (it ends as not sent): "串口发送失败，遥调指令未下发", with `medium`
// naming the link ("串口"; empty for the network).
std::string SendFailureText(const char* medium, const std::string& command);
// "发送遥控预置: 点号=%d, 值=%d"-style line of a command sent: `step` is
// "预置", "执行", "撤销" or empty for a command without select; the
// qualifier follows when it is not 0. The value is the one sent, with what
// was typed beside it where the two differ ("值=-1.00000(输入-0.99999)").
std::string CommandSentText(const CommandSpec& spec, const char* step);
// The refusal of any command, worded as ControlRefusalText with the type's
// word and the step.
std::string CommandRefusalText(const CommandSpec& spec, const char* step, int64_t base, int cause,
                               bool negative);

// A setpoint or parameter value as typed in a dialog, for type `ti` (48-51,
// 61-64, 110-112): a decimal fraction, a whole number, a float (read as
// ReadSetpointText), 32 bits as ReadBitstringText reads them. Empty, with `value` set,
// when it may go; else the red line, naming the range allowed.
std::string ReadCommandValueText(uint8_t ti, std::string_view text, double& value);

// A point number as the operator gives it, in a dialog's field or on
// orvo-cli's command line: decimal digits and nothing else (no sign, no
// leading zero, no blanks, no exponent, no full-width digits), 0..2147483647.
// Whichever way a text reached the field, one that is not a point number
// sends nothing.
bool ReadPointNumber(std::string_view text, int32_t& point);
// 32 bits as the operator gives them: "0x" and one to eight hex digits,
// nothing else. "123" is refused: read as decimal or as hex, one of the two
// readers would get what they did not mean.
bool ReadBitstringText(std::string_view text, uint32_t& bits);

// The output line of a select cancelled: "遥控已取消", or "遥调已取消" for a
// setpoint's select.
const char* CancelledText(uint8_t ti);

// Where a type's point numbers start: the remote-control base for 45-47 and
// 58-60, the setpoint base for 48-51 and 61-64, the measured-value base for
// 110-113; 0 for the system commands, whose address is given whole.
int32_t CommandBase(uint8_t ti, int32_t ykBase, int32_t ytBase, int32_t ycBase);
// The red line of a command while the link is down: the remote controls and
// the setpoints say so as they always have, the others by their name.
std::string LinkDownText(uint8_t ti);
// The red line of a type the protocol does not have.
std::string TypeUnavailableText(uint8_t ti, const char* protocol);

}  // namespace orvo
