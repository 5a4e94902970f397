#pragma once
// The IEC records the masters report: a point value with its quality, cause
// and time tag, and the structured outcome of a command. Fixed records that
// travel by value from the master's thread to whoever shows them.

#include <cstdint>
#include <string>
#include <type_traits>

namespace orvo {

// Point kinds: the tables of the data pane.
enum PointKind : int32_t {
    POINT_STATUS = 0,    // 遥信
    POINT_MEASURED = 1,  // 遥测
    POINT_TOTALS = 2,    // 遥脉
    POINT_CONTROL = 3,   // 遥控
    POINT_SETPOINT = 4,  // 遥调
};

// Quality of a point value: the IEC 60870-5 quality descriptor bits where the
// standard has them (IV, NT, SB, BL, OV), and flags of the other descriptors.
enum PointQuality : uint32_t {
    QUALITY_OV = 0x01,          // overflow (measured values)
    QUALITY_EI = 0x08,          // elapsed time invalid (protection events)
    QUALITY_BL = 0x10,          // blocked
    QUALITY_SB = 0x20,          // substituted
    QUALITY_NT = 0x40,          // not topical
    QUALITY_IV = 0x80,          // invalid (also a total's IV)
    QUALITY_TRANSIENT = 0x100,  // step position in transient state
    QUALITY_CARRY = 0x200,      // integrated total: counter overflowed (CY)
    QUALITY_ADJUSTED = 0x400,   // integrated total: counter adjusted (CA)
};
// An integrated total's sequence number (0..31) sits in bits 16..20 of `quality`.
constexpr uint32_t kQualitySequenceShift = 16;
constexpr uint32_t kQualitySequenceMask = 0x1Fu << kQualitySequenceShift;

// The device's time tag of a point value.
enum PointTimeFlags : uint8_t {
    TIME_PRESENT = 0x01,  // the value carried a time tag
    TIME_INVALID = 0x02,  // IV bit of the time tag, or a field out of range
    TIME_SUMMER = 0x04,   // SU bit
    TIME_CP24 = 0x08,     // a three-octet tag, completed from the local clock
};

struct PointTime {
    uint16_t year = 0;         // full year (2000 + the tag's year)
    uint16_t millisecond = 0;  // milliseconds within the minute, 0..59999 as received
    uint8_t month = 0;         // 1..12 as received
    uint8_t day = 0;           // 1..31 as received
    uint8_t dayOfWeek = 0;     // 1..7 (Monday..Sunday), 0 not used
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t flags = 0;  // PointTimeFlags
};

// What a point's value is: how the number the device sent is read and shown.
enum class PointValueKind : uint8_t {
    None = 0,    // no value
    Single,      // single point state 0 or 1
    Double,      // double point state 0..3 (also a protection event's)
    Step,        // step position -64..63
    Bitstring,   // 32 bits, shown "0x0000FFFF"
    Events,      // protection start events or output circuits, shown "0x05"
    Normalised,  // the normalised value's 16 bits as an integer, -32768..32767
    Scaled,      // -32768..32767
    Float,       // short float, shown with three decimals
    Counter,     // integrated total, a 32-bit signed count
    // A command the device confirmed (the remote control and setpoint
    // tables): shown as the command lines show a value of type `typeId`.
    Command,
};

// One point value for the data pane. A fixed-size record that travels by
// value; its text is made where it is shown (iec60870/point_format.h).
struct PointUpdate {
    int32_t kind = 0;      // 0 status, 1 measured, 2 totals, 3 remote control, 4 setpoint
    int32_t point = 0;     // point number within its table
    uint32_t quality = 0;  // PointQuality bits; 0 = good
    uint8_t typeId = 0;    // type identification of the ASDU it came in, 0 unknown
    uint8_t cause = 0;     // cause of transmission (6 bits), 0 unknown
    PointValueKind valueKind = PointValueKind::None;
    uint8_t reserved = 0;
    // The value as the device sent it: a state, a step, the 32 bits, a
    // normalised value's 16 bits, a scaled value, the short float itself, a
    // count, a command's value. Every one of them is exact in a double.
    double value = 0.0;
    PointTime time;  // time.flags == 0: no time tag
};
static_assert(sizeof(PointUpdate) == 40, "PointUpdate is a fixed 40-byte record");
static_assert(std::is_trivially_copyable_v<PointUpdate>,
              "the mailbox coalesces PointUpdate in place");

// A command frame a master sent, refused to send, or received in answer:
// the structured outcome of the operator's commands, so that whoever follows
// them (a dialog, the headless run, a test) never reads frame text back.
enum class CommandKind : uint8_t {
    None = 0,
    Select,
    Execute,
    Cancel,  // the deactivation of a select
    Setpoint,
    Interrogation,
    CounterInterrogation,
    ClockSync,
    Read,
    Test,
    ResetProcess,
    Parameter,            // a parameter of measured value (110-112)
    ParameterActivation,  // 113
};
enum class CommandDirection : uint8_t {
    Sent,      // the master sent the command
    Received,  // the outstation's answer (confirmation, refusal, termination)
    NotSent,   // the master refused the command itself; `reason` is its red line
    // An answer to no command the master sent: another type, address, common
    // address, value, S/E or test bit (`reason`, the red line, names what
    // differs). It confirms and refuses nothing.
    Stray,
    // A command the master gave up unanswered: its connection ended, and a
    // select with it (`reason` is the red line).
    Dropped,
};
struct CommandEvent {
    CommandKind command = CommandKind::None;  // the command sent, or the one answered
    CommandDirection direction = CommandDirection::Sent;
    uint8_t typeId = 0;
    uint8_t cause = 0;      // cause of transmission, 6 bits
    bool negative = false;  // P/N
    bool test = false;      // T
    uint16_t commonAddress = 0;
    uint32_t objectAddress = 0;
    double value = 0;       // the command's value: 0/1 of a single command, a setpoint, a qualifier
    uint8_t qualifier = 0;  // QU, QL, QPM, QPA or QRP of the types that carry one
    bool selectBit = false;  // S/E of the selectable types
    std::string reason;      // NotSent, Stray and Dropped: the master's red line
    std::string shown;       // a read's answer: the value read, as the tables show it
};

}  // namespace orvo
