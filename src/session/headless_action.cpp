/*
 * Turns the text of one headless action, such as select:100:1:qu=3, into a HeadlessAction with its
 * kind, point, value and command specification. ParseHeadlessAction splits the text at the colons,
 * refuses empty fields and blanks, then picks the branch by the first field and lets a helper read
 * the rest. The helpers share a Parse, which holds the text and the caller's error string, so a
 * refusal anywhere yields one reason naming the whole action. The action counts only when the
 * result is true, since a refused text may leave it partly filled.
 */
#include "session/headless_action.h"

#include <algorithm>
#include <climits>
#include <initializer_list>
#include <set>
#include <vector>

#include "iec60870/asdu_types.h"
#include "iec60870/command_checks.h"
#include "iec60870/command_encoding.h"
#include "platform/arg_reader.h"

namespace orvo {

using namespace iec60870;

namespace {

// Compares with fixed characters instead of calling isspace, so the locale has no influence and
// bytes of a multi-byte character are no blanks.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// What went wrong, as the reason of the refusal.
struct Parse {
    const std::string& text;
    std::string& error;
    // Returns false so that a caller can write the refusal as a single return statement. The text
    // is a reference, so a Parse must not outlive the string it was made from.
    bool Fail(const std::string& why) {
        error = "action " + text + ": " + why;
        return false;
    }
};

// A whole number as every argument of the programs is read: decimal digits,
// no '+', no leading zero, no blanks; within low..high. The reason names
// `what` and the fault; empty when the number is good.
std::string WholeFault(const std::string& text, long low, long high, const std::string& what,
                       int32_t& value) {
    // Two readings tell the faults apart. With 0..255, "300" fails the first and passes the
    // second, so the reason gives the range; "abc" fails both and is called no whole number. On a
    // fault `value` keeps what it held. The bounds must fit int32_t, because the result is cast to
    // it.
    long v = 0;
    if (platform::ParseWholeNumber(text, low, high, false, v)) {
        value = static_cast<int32_t>(v);
        return {};
    }
    if (platform::ParseWholeNumber(text, LONG_MIN, LONG_MAX, false, v)) {
        return what + " must be " + std::to_string(low) + ".." + std::to_string(high);
    }
    return what + " must be a decimal whole number (no sign, no leading zero)";
}

// "key=N" with 0 <= N <= max.
bool ReadOption(const std::string& part, const char* key, int max, int& value, Parse& p,
                bool& matched) {
    const std::string prefix = std::string(key) + "=";
    matched = part.rfind(prefix, 0) == 0;
    // An option with another key is no error: the result is true and `matched` is false. False
    // means the key was right and its number bad.
    if (!matched) return true;
    int32_t v = 0;
    if (const std::string fault = WholeFault(part.substr(prefix.size()), 0, max, key, v);
        !fault.empty()) {
        return p.Fail(fault);
    }
    value = v;
    return true;
}

// One option after POINT:VALUE: a word that sets a flag, or KEY=N with N in
// 0..max, further held to low..high (with `range` saying so) where high is set.
struct ActionOption {
    const char* name;
    // Set for a flag word, null for KEY=N; the reader decides between the two forms by this
    // pointer alone, so `number` must be set whenever it is null.
    bool* word = nullptr;
    int* number = nullptr;
    int max = 0;
    int low = 0;
    // 0 means that 0..max is the only limit, and `low` and `range` are then not looked at.
    int high = 0;
    const char* range = nullptr;
};

// parts[from...] against `options`; an unknown one is named with `known`.
// Each option is given once at most: a second one would silently win.
bool ReadActionOptions(const std::vector<std::string>& parts, size_t from,
                       std::initializer_list<ActionOption> options, const char* known, Parse& p) {
    std::set<std::string> given;
    for (size_t i = from; i < parts.size(); ++i) {
        bool matched = false;
        for (const ActionOption& o : options) {
            // A flag must equal its name exactly, so "time=1" does not match "time" and ends up as
            // an unknown option.
            matched = o.word != nullptr ? parts[i] == o.name
                                        : parts[i].rfind(std::string(o.name) + "=", 0) == 0;
            if (!matched) continue;
            // Recorded by name, not by value, so even a repeated identical option is refused.
            if (!given.insert(o.name).second) {
                return p.Fail(std::string(o.name) + " is given twice");
            }
            if (o.word != nullptr) {
                *o.word = true;
            } else if (!ReadOption(parts[i], o.name, o.max, *o.number, p, matched)) {
                // Two limits give two reasons: for a control, type=300 breaks 0..255 inside
                // ReadOption, while type=44 passes there and is refused below with the `range`
                // text.
                return false;
            } else if (o.high != 0 && (*o.number < o.low || *o.number > o.high)) {
                return p.Fail(o.range);
            }
            break;
        }
        if (!matched) return p.Fail("unknown option \"" + parts[i] + "\" (" + known + ")");
    }
    return true;
}

// The VALUE of a setpoint or parameter of type `base` (48-51, 110-112), read
// as the setpoint dialog reads it: blanks around it are no part of it.
bool ReadTypedValue(uint8_t base, const std::string& text, double& value, Parse& p) {
    // `base` must be the type without time tag, as these comparisons and the switch know only
    // those. The two float types go on below; the others are read by ReadCommandValueText, where
    // an empty reason means the value is good.
    if (base != C_SE_NC_1 && base != P_ME_NC_1) {
        if (ReadCommandValueText(base, text, value).empty()) return true;
        switch (base) {
            case C_SE_NA_1:
            case P_ME_NA_1:
                return p.Fail("VALUE must be a fraction from -1 to 0.999969482421875 (1-2^-15)");
            case C_SE_NB_1:
            case P_ME_NB_1:
                return p.Fail("VALUE must be an integer from -32768 to 32767");
            default:
                return p.Fail("VALUE must be 0x and up to eight hex digits");
        }
    }
    // The float: the same reading as the setpoint dialog's, what was typed or nothing.
    float f = 0;
    switch (ReadSetpointText(text, f)) {
        case SetpointTextFault::None:
            // Widening float to double is exact, so the value kept is the one single precision
            // carries.
            value = f;
            return true;
        case SetpointTextFault::DecimalComma:
            return p.Fail("VALUE must use a decimal point, not a comma");
        case SetpointTextFault::OutOfRange:
            return p.Fail("VALUE must be finite and within single precision");
        case SetpointTextFault::RoundsToZero:
            return p.Fail("VALUE is not 0 but single precision carries it as 0");
        case SetpointTextFault::Empty:
        case SetpointTextFault::NotANumber:
            break;
    }
    // A VALUE made only of blanks gets this far, since the check for empty fields counts it as
    // filled.
    return p.Fail("VALUE must be a number");
}

bool ReadPoint(const std::string& text, int32_t& point, Parse& p, const char* what = "POINT") {
    if (!ReadPointNumber(text, point)) {
        return p.Fail(std::string(what) +
                      " must be a point number (decimal digits 0..2147483647, no sign, no "
                      "leading zero)");
    }
    return true;
}

// select / direct: a remote control of type 45, 46 or 47.
bool ParseControl(const std::vector<std::string>& parts, HeadlessAction& a, Parse& p) {
    if (!ReadPoint(parts[1], a.point, p)) return false;
    int type = C_SC_NA_1;
    int qu = 0;
    bool time = false;
    // Options are read before VALUE because the type decides which states are allowed. Reading
    // starts at field 3, after the name, POINT and VALUE; an option not given leaves its default,
    // here type 45 with qu 0.
    if (!ReadActionOptions(parts, 3,
                           {{.name = "time", .word = &time},
                            {.name = "type",
                             .number = &type,
                             .max = 255,
                             .low = C_SC_NA_1,
                             .high = C_RC_NA_1,
                             .range = "type must be 45, 46 or 47"},
                            {.name = "qu", .number = &qu, .max = 31}},
                           "type=, qu=, time", p))
        return false;
    int32_t state = 0;
    // Only whether it is a number in 0..2 matters here; the reason is dropped in favour of one
    // that fits the type. So VALUE 2 is good with type=46 but refused without a type, where 45
    // allows 0 and 1.
    const bool number = WholeFault(parts[2], 0, 2, "VALUE", state).empty();
    if (type == C_SC_NA_1 && (!number || state > 1)) return p.Fail("VALUE must be 0 or 1");
    if (type == C_DC_NA_1 && (!number || state == 0))
        return p.Fail("VALUE must be 1 (off) or 2 (on) for type 46");
    if (type == C_RC_NA_1 && (!number || state == 0))
        return p.Fail("VALUE must be 1 (lower) or 2 (higher) for type 47");
    a.value = state;
    const uint8_t ti = static_cast<uint8_t>(type);
    // `ti` stays the base type used by the checks; the time tag is added only in the
    // specification.
    a.spec = CommandSpec{time ? WithTimeTag(ti) : ti, a.point, a.value, static_cast<uint8_t>(qu)};
    // True only for a bare select:POINT:VALUE; a direct control is never plain, and neither is a
    // select with any option.
    a.plain = a.kind == HeadlessActionKind::Select && parts.size() == 3;
    return true;
}

bool ParseSetpoint(const std::vector<std::string>& parts, HeadlessAction& a, Parse& p) {
    if (!ReadPoint(parts[1], a.point, p)) return false;
    int type = C_SE_NC_1;
    int ql = 0;
    bool time = false;
    if (!ReadActionOptions(parts, 3,
                           {{.name = "time", .word = &time},
                            {.name = "select", .word = &a.select},
                            {.name = "type",
                             .number = &type,
                             .max = 255,
                             .low = C_SE_NA_1,
                             .high = C_BO_NA_1,
                             .range = "type must be 48, 49, 50 or 51"},
                            {.name = "ql", .number = &ql, .max = 127}},
                           "type=, ql=, select, time", p))
        return false;
    const uint8_t ti = static_cast<uint8_t>(type);
    // A bitstring command carries just its 32 bits and has no qualifier octet, so there is no
    // place for a select bit or a ql.
    if (ti == C_BO_NA_1 && (a.select || ql != 0)) {
        return p.Fail("type 51 has neither select nor ql");
    }
    if (!ReadTypedValue(ti, parts[2], a.value, p)) return false;
    a.spec = CommandSpec{time ? WithTimeTag(ti) : ti, a.point, a.value, static_cast<uint8_t>(ql)};
    // Counts fields, not effects: writing out the default type=50 already makes the setpoint not
    // plain.
    a.plain = parts.size() == 3;
    return true;
}

bool ParseParameter(const std::vector<std::string>& parts, HeadlessAction& a, Parse& p) {
    if (!ReadPoint(parts[1], a.point, p)) return false;
    int type = P_ME_NC_1;
    int qpm = 1;  // threshold
    if (!ReadActionOptions(parts, 3,
                           {{.name = "type",
                             .number = &type,
                             .max = 255,
                             .low = P_ME_NA_1,
                             .high = P_ME_NC_1,
                             .range = "type must be 110, 111 or 112"},
                            {.name = "qpm", .number = &qpm, .max = 255}},
                           "type=, qpm=", p))
        return false;
    // The low six bits hold the kind of parameter and the top two are flags. So 65 passes (64 plus
    // kind 1), while 64 alone is refused because its kind is 0.
    if ((qpm & 0x3F) < 1 || (qpm & 0x3F) > 4) {
        return p.Fail("qpm must name a kind of parameter 1..4 (plus 64 LPC, 128 POP)");
    }
    const uint8_t ti = static_cast<uint8_t>(type);
    if (!ReadTypedValue(ti, parts[2], a.value, p)) return false;
    a.spec = CommandSpec{ti, a.point, a.value, static_cast<uint8_t>(qpm)};
    a.plain = false;
    return true;
}

}  // namespace

const char* HeadlessActionHelp() {
    return "gi, ci, clock, execute, cancel, test,\n"
           "  select:POINT:VALUE[:type=45|46|47][:qu=N][:time]\n"
           "  direct:POINT:VALUE[:type=45|46|47][:qu=N][:time]\n"
           "  setpoint:POINT:VALUE[:type=48|49|50|51][:ql=N][:select][:time]\n"
           "  read:ADDRESS, reset:QRP, param:POINT:VALUE[:type=110|111|112][:qpm=N],\n"
           "  activate:POINT[:qpa=N]";
}

bool ParseHeadlessAction(const std::string& text, HeadlessAction& action, std::string& error) {
    action = HeadlessAction{};
    action.text = text;
    // Every ':' starts a field, so one at the end or two in a row leave an
    // empty field, which is refused rather than passed over.
    std::vector<std::string> parts;
    // Yields at least one field, even for an empty text, so parts[0] below exists. "select:5:1"
    // gives three fields; the last has no colon after it and takes the rest of the text.
    for (size_t from = 0;;) {
        const size_t colon = text.find(':', from);
        parts.push_back(text.substr(from, colon == std::string::npos ? colon : colon - from));
        if (colon == std::string::npos) break;
        from = colon + 1;
    }
    const std::string& name = parts[0];
    Parse p{text, error};
    // An empty text skips this check and falls through to the unknown action reason, which lists
    // the known ones. After the loop each field of a non-empty text has at least one character.
    for (size_t i = 0; i < parts.size() && !text.empty(); ++i) {
        if (!parts[i].empty()) continue;
        return p.Fail(i == 0                  ? "nothing before the first ':'"
                      : i + 1 == parts.size() ? "nothing after the last ':'"
                                              : "nothing between two ':'");
    }
    // No field holds a blank, except the VALUE of a setpoint or parameter,
    // which is read as the setpoint dialog reads it (blanks around it allowed).
    const bool typedValue = name == "setpoint" || name == "param";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (typedValue && i == 2) continue;
        if (std::any_of(parts[i].begin(), parts[i].end(), IsBlank)) {
            return p.Fail("a blank in \"" + parts[i] + "\" (an action has no blanks)");
        }
    }
    struct Simple {
        const char* name;
        HeadlessActionKind kind;
    };
    static const Simple kSimple[] = {
        {"gi", HeadlessActionKind::Interrogation}, {"ci", HeadlessActionKind::CounterInterrogation},
        {"clock", HeadlessActionKind::ClockSync},  {"execute", HeadlessActionKind::Execute},
        {"cancel", HeadlessActionKind::Cancel},    {"test", HeadlessActionKind::Test}};
    for (const Simple& s : kSimple) {
        if (name == s.name) {
            // With extra fields, as in "gi:1", the search stops, no branch below knows the name,
            // and the action is refused as unknown.
            if (parts.size() != 1) break;
            action.kind = s.kind;
            // The test command is the one word here that gets a specification; the others return
            // with the default one.
            if (s.kind == HeadlessActionKind::Test) {
                action.spec = CommandSpec{C_TS_NA_1, 0, 0, 0};
                action.plain = false;
            }
            return true;
        }
    }
    // The field count is part of each condition, as the helpers index parts[1] and parts[2]
    // unchecked. A text with too few fields matches no branch and gets the help text.
    if ((name == "select" || name == "direct") && parts.size() >= 3) {
        // Must be set before ParseControl, which reads the kind to decide `plain`.
        action.kind = name == "select" ? HeadlessActionKind::Select : HeadlessActionKind::Direct;
        return ParseControl(parts, action, p);
    }
    if (name == "setpoint" && parts.size() >= 3) {
        action.kind = HeadlessActionKind::Setpoint;
        return ParseSetpoint(parts, action, p);
    }
    if (name == "param" && parts.size() >= 3) {
        action.kind = HeadlessActionKind::Param;
        return ParseParameter(parts, action, p);
    }
    // Exactly two fields: a read takes no options, so a third field makes the action unknown.
    if (name == "read" && parts.size() == 2) {
        action.kind = HeadlessActionKind::Read;
        action.plain = false;
        if (!ReadPoint(parts[1], action.point, p, "ADDRESS")) return false;
        action.spec = CommandSpec{C_RD_NA_1, action.point, 0, 0};
        return true;
    }
    if (name == "reset" && parts.size() == 2) {
        action.kind = HeadlessActionKind::Reset;
        action.plain = false;
        int32_t qrp = 0;
        // Starts at 1, so reset:0 is refused with "QRP must be 1..255" followed by the two
        // meanings added here.
        if (const std::string fault = WholeFault(parts[1], 1, 255, "QRP", qrp); !fault.empty()) {
            return p.Fail(fault + " (1 general reset, 2 reset of the event buffer)");
        }
        action.spec = CommandSpec{C_RP_NA_1, 0, 0, static_cast<uint8_t>(qrp)};
        return true;
    }
    if (name == "activate" && parts.size() >= 2) {
        action.kind = HeadlessActionKind::Activate;
        action.plain = false;
        if (!ReadPoint(parts[1], action.point, p)) return false;
        int qpa = 2;  // the parameter of the addressed object
        // Options start at field 2, not 3, because an activation has no VALUE.
        if (!ReadActionOptions(parts, 2, {{.name = "qpa", .number = &qpa, .max = 255}}, "qpa=", p))
            return false;
        action.spec = CommandSpec{P_AC_NA_1, action.point, 0, static_cast<uint8_t>(qpa)};
        return true;
    }
    // Written without Parse, since the reason here is the name or the number of fields and the
    // whole list of actions is the useful answer.
    error = "unknown action \"" + text + "\" (" + HeadlessActionHelp() + ")";
    return false;
}

}  // namespace orvo
