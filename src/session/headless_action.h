#pragma once
// The operator actions of a headless run, as given on the command line.

#include <cstdint>
#include <string>

namespace orvo {

enum class HeadlessActionKind {
    Interrogation,
    CounterInterrogation,
    ClockSync,
    Select,
    Execute,
    Cancel,
    Setpoint
};

struct HeadlessAction {
    HeadlessActionKind kind = HeadlessActionKind::Interrogation;
    int32_t point = 0;  // point number; the master's base is added when it runs
    double value = 0;
    std::string text;  // as given on the command line
};

// "gi", "ci", "clock", "select:POINT:VALUE", "execute", "cancel",
// "setpoint:POINT:VALUE". False with a reason when the text is none of these.
bool ParseHeadlessAction(const std::string& text, HeadlessAction& action, std::string& error);

}  // namespace orvo
