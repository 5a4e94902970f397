#pragma once
// The operator actions of a headless run, as given on the command line.

#include <cstdint>
#include <string>

#include "iec60870/command_spec.h"

namespace orvo {

enum class HeadlessActionKind {
    Interrogation,
    CounterInterrogation,
    ClockSync,
    Select,
    Execute,
    Cancel,
    Setpoint,
    Direct,    // a remote control executed at once (S/E = 0)
    Read,      // 102
    Test,      // 104 on IEC 101, 107 on IEC 104
    Reset,     // reset process, 105
    Param,     // parameter of measured value, 110-112
    Activate,  // parameter activation, 113
};

struct HeadlessAction {
    HeadlessActionKind kind = HeadlessActionKind::Interrogation;
    int32_t point = 0;  // point number; the master's base is added when it runs
    double value = 0;
    std::string text;  // as given on the command line
    // The command of every action that sends one of its own: its type,
    // value and qualifier (the address is the point, the base is added
    // when it runs).
    CommandSpec spec;
    bool select = false;  // a setpoint sent as a select; a later execute executes it
    // Exactly the old select:POINT:VALUE or setpoint:POINT:VALUE, which goes
    // through the single command's and the float setpoint's own operations.
    bool plain = true;
};

// "gi", "ci", "clock", "execute", "cancel", "test", and
// "select:POINT:VALUE[:OPT...]"  OPT type=45|46|47, qu=N, time
// "direct:POINT:VALUE[:OPT...]"  the same, executed without a select
// "setpoint:POINT:VALUE[:OPT...]" OPT type=48|49|50|51, ql=N, select, time
// "read:ADDRESS", "reset:QRP", "param:POINT:VALUE[:type=110|111|112][:qpm=N]",
// "activate:POINT[:qpa=N]". POINT, ADDRESS, QRP and N are decimal with no
// sign or leading zero; each option is given once at most; no field is empty
// and none holds a blank (a setpoint's or parameter's VALUE may have blanks
// around it, as in the setpoint dialog). False with a reason naming the fault
// otherwise.
bool ParseHeadlessAction(const std::string& text, HeadlessAction& action, std::string& error);

// The actions as --help lists them, one per line.
const char* HeadlessActionHelp();

}  // namespace orvo
