#pragma once
// Checks every master and the command dialogs apply before a command leaves:
// an information object address must fit the protocol's address field (a
// truncated address would reach another point), and a setpoint must be a
// finite value that single precision can carry. Also the lines for the
// outstation's refusals, worded alike for every master.

#include <cstdint>
#include <string>
#include <string_view>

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

}  // namespace orvo
