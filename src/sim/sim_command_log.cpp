/*
 * Turns one received request and the station's answers into a line of text, and holds such lines
 * until they are taken. SimCommandLine words the request from its decoded fields where it can be
 * read and from its raw octets otherwise, then adds the answers after "->"; both halves put causes
 * through CauseText. Building a line keeps no state. SimCommandLog holds the queue and the count
 * of dropped lines, which Add, Take and Clear must change together.
 */
#include "sim/sim_command_log.h"

#include <cstdio>

#include "iec60870/asdu_types.h"
#include "iec60870/command_checks.h"
#include "iec60870/command_encoding.h"
#include "iec60870/command_events.h"
#include "iec60870/point_format.h"

namespace orvo::sim {

using namespace orvo::iec60870;

namespace {

std::string Number(const char* key, unsigned value) {
    return " " + std::string(key) + "=" + std::to_string(value);
}

// Splits the octet into the cause proper and its two flag bits. For example 0x47 is cause 7 with
// the negative bit set: "COT=7", the name for a refused confirmation, then " P/N".
std::string CauseText(uint8_t cot) {
    const uint8_t cause = cot & COT_CAUSE_MASK;
    const bool negative = (cot & COT_NEGATIVE) != 0;
    std::string text = "COT=" + std::to_string(cause);
    const char* name = negative ? ConfirmationCauseName(cause, true) : CauseName(cause);
    if (*name != '\0') text += "(" + std::string(name) + ")";
    if (negative) text += " P/N";
    if (cot & COT_TEST) text += " T";
    return text;
}

// The element's fields after the addresses.
std::string Fields(const ReceivedCommand& c) {
    const CommandEvent& e = c.event;
    const uint8_t ti = e.typeId;
    const CommandSpec spec{ti, static_cast<int32_t>(e.objectAddress), e.value, e.qualifier};
    std::string text;
    const std::string value = CommandValueText(spec);
    if (!value.empty()) text += " 值=" + value;
    if (IsSelectable(ti)) text += Number("S/E", c.selectBit ? 1 : 0);
    // This test has to come before IsSelectable: a double command is both, and its qualifier is
    // printed as QU, not QL.
    if (IsControlType(ti)) {
        text += Number("QU", e.qualifier);
    } else if (IsSelectable(ti)) {
        text += Number("QL", e.qualifier);
    } else if (ti >= P_ME_NA_1 && ti <= P_ME_NC_1) {
        text += Number("QPM", e.qualifier);
    }
    switch (ti) {
        case C_IC_NA_1:
            text += Number("QOI", e.qualifier);
            break;
        case C_CI_NA_1:
            text += Number("QCC", e.qualifier);
            break;
        case C_TS_NA_1: {
            char fbp[16];
            // Even a full 32-bit value needs only 11 bytes with prefix and terminator, so the 16
            // of the buffer hold it.
            std::snprintf(fbp, sizeof fbp, "0x%04X", static_cast<unsigned>(e.value));
            text += std::string(" FBP=") + fbp;
            break;
        }
        case C_TS_TA_1:
            text += Number("TSC", static_cast<unsigned>(e.value));
            break;
        case C_RP_NA_1:
            text += Number("QRP", e.qualifier);
            break;
        case P_AC_NA_1:
            text += Number("QPA", e.qualifier);
            break;
        default:
            break;
    }
    if (c.time.flags != 0) text += " 时标=" + PointTimeText(c.time);
    return text;
}

std::string Answers(uint8_t ti, const std::vector<SimAnswer>& answers) {
    if (answers.empty()) return "无应答";
    std::string text;
    for (const SimAnswer& a : answers) {
        if (!text.empty()) text += ", ";
        switch (a.kind) {
            case SimAnswer::InterrogatedObjects:
                text += "(总召数据)";
                // Continues the loop over the answers, not the switch: a marker stands for a batch
                // of data and has no ASDU of its own to word.
                continue;
            case SimAnswer::InterrogatedTotals:
                text += "(电能量数据)";
                continue;
            case SimAnswer::Asdu:
                break;
        }
        if (a.asdu.size() < 3) continue;
        // A mirrored answer repeats the request's type, so that is left out. The answer to a read
        // carries the object's own type, such as 13, and is named.
        if (a.asdu[0] != ti) text += "TI=" + std::to_string(a.asdu[0]) + " ";
        text += CauseText(a.asdu[2]);
    }
    return text;
}

}  // namespace

std::string SimCommandLine(const uint8_t* asdu, size_t size, const SimAsduFormat& format,
                           const std::vector<SimAnswer>& answers) {
    if (size == 0) return "空的 ASDU -> " + Answers(0, answers);
    const uint8_t ti = asdu[0];
    std::string text = "TI=" + std::to_string(ti);
    if (*CommandTypeName(ti) != '\0') text += " " + std::string(CommandTypeName(ti));
    ReceivedCommand c;
    const AsduLayout layout{format.cotBytes, format.commonAddressBytes, format.ioaBytes};
    if (ReadReceivedCommand(layout, asdu, size, c)) {
        text += " " + CauseText(asdu[2]) + Number("CA", c.event.commonAddress) +
                Number("IOA", c.event.objectAddress);
        // An element that is not all there is not read into fields.
        if (c.LengthFits())
            text += Fields(c);
        else
            text += Number("长度", static_cast<unsigned>(size)) +
                    Number("应为", static_cast<unsigned>(c.expected));
    } else if (size > 2) {
        // The type, the VSQ and the first cause octet sit at the same offsets in every layout, so
        // the cause can be shown even when the addresses cannot be read.
        text += " " + CauseText(asdu[2]) + Number("长度", static_cast<unsigned>(size));
    }
    return text + " -> " + Answers(ti, answers);
}

// Appends first and trims after, so the newest line pushes out the oldest: with room for two, a
// third line removes the first and dropped_ becomes 1.
void SimCommandLog::Add(std::string line) {
    lines_.push_back(std::move(line));
    if (lines_.size() > kept_) {
        lines_.pop_front();
        ++dropped_;
    }
}

std::vector<std::string> SimCommandLog::Take() {
    std::vector<std::string> lines;
    lines.reserve(lines_.size() + 1);
    if (dropped_ > 0) {
        lines.push_back(std::to_string(dropped_) + " earlier command lines were not kept");
        // The count starts again here, so each notice covers only the lines lost since the last
        // Take or Clear.
        dropped_ = 0;
    }
    for (std::string& line : lines_) lines.push_back(std::move(line));
    // The strings left in the queue have been moved from and must go before the next Add.
    lines_.clear();
    return lines;
}

// Forgets the drop count as well, so the next Take does not report lines lost before the clearing.
void SimCommandLog::Clear() {
    lines_.clear();
    dropped_ = 0;
}

}  // namespace orvo::sim
