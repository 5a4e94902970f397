#include "session/headless_action.h"

#include <climits>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "iec60870/command_checks.h"

namespace orvo {
namespace {

bool ReadInt(const std::string& text, int32_t& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
    value = static_cast<int32_t>(v);
    return true;
}

bool ReadDouble(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return *end == '\0';
}

}  // namespace

bool ParseHeadlessAction(const std::string& text, HeadlessAction& action, std::string& error) {
    action = HeadlessAction{};
    action.text = text;
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ':');) parts.push_back(part);
    if (parts.empty()) parts.push_back("");
    const std::string& name = parts[0];
    struct Simple {
        const char* name;
        HeadlessActionKind kind;
    };
    static const Simple kSimple[] = {{"gi", HeadlessActionKind::Interrogation},
                                     {"ci", HeadlessActionKind::CounterInterrogation},
                                     {"clock", HeadlessActionKind::ClockSync},
                                     {"execute", HeadlessActionKind::Execute},
                                     {"cancel", HeadlessActionKind::Cancel}};
    for (const Simple& s : kSimple) {
        if (name == s.name) {
            if (parts.size() != 1) break;
            action.kind = s.kind;
            return true;
        }
    }
    if ((name == "select" || name == "setpoint") && parts.size() == 3) {
        action.kind = name == "select" ? HeadlessActionKind::Select : HeadlessActionKind::Setpoint;
        if (!ReadInt(parts[1], action.point) || action.point < 0) {
            error = "action " + text + ": POINT must be a point number";
            return false;
        }
        if (action.kind == HeadlessActionKind::Select) {
            if (!ReadDouble(parts[2], action.value) || (action.value != 0 && action.value != 1)) {
                error = "action " + text + ": VALUE must be 0 or 1";
                return false;
            }
            return true;
        }
        // The same reading as the setpoint dialog's: what was typed, or nothing.
        float value = 0;
        switch (ReadSetpointText(parts[2], value)) {
            case SetpointTextFault::None:
                action.value = value;
                return true;
            case SetpointTextFault::DecimalComma:
                error = "action " + text + ": VALUE must use a decimal point, not a comma";
                return false;
            case SetpointTextFault::OutOfRange:
                error = "action " + text + ": VALUE must be finite and within single precision";
                return false;
            case SetpointTextFault::RoundsToZero:
                error = "action " + text + ": VALUE is not 0 but single precision carries it as 0";
                return false;
            case SetpointTextFault::Empty:
            case SetpointTextFault::NotANumber:
                break;
        }
        error = "action " + text + ": VALUE must be a number";
        return false;
    }
    error = "unknown action \"" + text +
            "\" (gi, ci, clock, select:POINT:VALUE, execute, cancel, setpoint:POINT:VALUE)";
    return false;
}

}  // namespace orvo
