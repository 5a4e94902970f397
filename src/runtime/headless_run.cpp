/*
 * Runs a test without a window: it starts a master, plays a list of actions one after another,
 * prints the lines posted on the way and ends with an exit status and a reason. Lines and point
 * updates arrive in one mailbox, results of select, execute and setpoint in a second. A single
 * loop drains both, judges the action in progress and sends the next once the link is up and the
 * previous one is confirmed. The run lasts its full time unless an action fails; then the master
 * is stopped, the last lines are printed and the points may be saved as CSV.
 */
#include "runtime/headless_run.h"

#include <json/reader.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string_view>

#include "runtime/config_mgr.h"
#include "runtime/mailbox.h"
#include "runtime/point_format.h"
#include "runtime/records.h"
#include "runtime/test_control.h"
#include "runtime/wnd_info.h"

namespace orvo {
namespace {

using Clock = std::chrono::steady_clock;

// The refusal is the same cause with bit 0x40 set: 0x40 + 7 = 0x47. Both are compared with the
// whole cause value, so one carrying further bits matches neither.
constexpr int COT_ACT_CON = 7;
constexpr int COT_NEGATIVE_ACT_CON = 0x47;

bool ReadInt(const std::string& text, int32_t& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    // The whole text must be a number, so "12x" fails. `value` is written only on success.
    if (*end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
    value = static_cast<int32_t>(v);
    return true;
}

bool ReadDouble(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    // `value` is written even when false is returned, so the caller must not use it then.
    value = std::strtod(text.c_str(), &end);
    return *end == '\0';
}

// The printed form of a text: "PREFIX colour line" for each of its lines.
// Runs for every line of a flood: no copy per line, the caller writes the
// result at once.
void AppendPrinted(std::string& out, const char* prefix, int32_t colour, std::string_view text) {
    // One closing CR LF is the end of the text and not a line of its own. "a\r\nb\r\n" in red with
    // prefix MSG gives "MSG red a" and "MSG red b"; an empty text still gives one line with prefix
    // and colour.
    std::string_view body = text;
    if (body.size() >= 2 && body.substr(body.size() - 2) == "\r\n") body.remove_suffix(2);
    const std::string_view colourName = CHeadlessRun::ColourName(colour);
    size_t start = 0;
    while (true) {
        const size_t end = body.find('\n', start);
        std::string_view line =
            body.substr(start, end == std::string_view::npos ? end : end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.append(prefix).append(1, ' ').append(colourName).append(1, ' ');
        out.append(line).append(1, '\n');
        // A line feed that ends the text starts no further line.
        if (end == std::string_view::npos || end + 1 >= body.size()) break;
        start = end + 1;
    }
}

// Where the confirmation of the running action stands.
enum class Outcome { Pending, Confirmed, Refused };

}  // namespace

bool ParseHeadlessAction(const std::string& text, HeadlessAction& action, std::string& error) {
    // Clears whatever the caller's object held; the original text is kept for use in later
    // messages.
    action = HeadlessAction{};
    action.text = text;
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ':');) parts.push_back(part);
    // Splitting an empty text yields no part, and parts[0] is read just below. A colon at the very
    // end adds no part either, so "select:3:" has two parts and is reported as unknown.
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
            // A known name with parameters it does not take, such as gi:1, leaves the loop and
            // ends in the unknown-action error.
            if (parts.size() != 1) break;
            action.kind = s.kind;
            return true;
        }
    }
    if ((name == "select" || name == "setpoint") && parts.size() == 3) {
        action.kind = name == "select" ? HeadlessActionKind::Select : HeadlessActionKind::Setpoint;
        // The number is relative: the master's base address is added when the command is sent.
        if (!ReadInt(parts[1], action.point) || action.point < 0) {
            error = "action " + text + ": POINT must be a point number";
            return false;
        }
        if (!ReadDouble(parts[2], action.value) ||
            (action.kind == HeadlessActionKind::Select && action.value != 0 && action.value != 1)) {
            error = "action " + text +
                    (action.kind == HeadlessActionKind::Select ? ": VALUE must be 0 or 1"
                                                               : ": VALUE must be a number");
            return false;
        }
        return true;
    }
    error = "unknown action \"" + text +
            "\" (gi, ci, clock, select:POINT:VALUE, execute, cancel, setpoint:POINT:VALUE)";
    return false;
}

const char* CHeadlessRun::ColourName(int32_t colour) {
    // A colour without a case of its own is printed as black.
    switch (colour) {
        case COLOR_RED:
            return "red";
        case COLOR_BLUE:
            return "blue";
        case COLOR_GREEN:
            return "green";
        default:
            return "black";
    }
}

void CHeadlessRun::PrintLine(std::ostream& out, const char* prefix, int32_t colour,
                             const std::string& text) {
    thread_local std::string lines;  // keeps its room from call to call
    lines.clear();
    AppendPrinted(lines, prefix, colour, text);
    out.write(lines.data(), static_cast<std::streamsize>(lines.size()));
}

namespace {
// A CSV field, quoted when it holds a separator or a quote.
std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        // A quote inside the field is doubled: a"b,c becomes "a""b,c".
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}
}  // namespace

bool CHeadlessRun::WritePointsCsv(const std::string& path, const PointTable& points) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    file << "kind,point,value,quality,cause,time\n";
    for (const auto& [key, u] : points) {
        file << key.first << ',' << key.second << ',' << CsvField(u.value) << ','
             << CsvField(QualityText(u.quality)) << ',' << CsvField(CauseText(u.cause)) << ','
             << CsvField(PointTimeText(u.time)) << '\n';
    }
    // A stream that has failed stays failed, so this one check after the flush also covers the
    // writes above.
    return static_cast<bool>(file.flush());
}

CHeadlessRun::CHeadlessRun(HeadlessOptions options, std::ostream& out)
    : options_(std::move(options)), out_(out) {}

// Bad usage is returned before anything has been started, a failed run after that; `reason` is set
// in both cases. The points and the link flag are members that are not cleared here, so a second
// call on the same object would begin with the results of the first.
int CHeadlessRun::Run(std::string& reason) {
    if (!CTestControl::HasMasterFactory(options_.protocolIndex)) {
        reason = "no master for this protocol in this build";
        return kExitBadUsage;
    }
    // A headless run never falls back to the built-in device address: the
    // parameter file must be there and readable.
    const std::string paramPath = CConfigMgr::Instance().ParamPath();
    // A file that cannot be opened reads as empty text, which the check below turns into the same
    // error as broken JSON. The parsed values are not used here; only their form is tested.
    std::string text = CConfigMgr::ReadConfigText(paramPath);
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(text);
    if (text.empty() || !Json::parseFromStream(builder, in, &root, &errors) || !root.isObject()) {
        reason = "parameter file " + paramPath + " is missing or not valid JSON";
        return kExitBadUsage;
    }

    CConfigMgr::Instance().ParseFlag = options_.parse;
    // One mailbox for the output pane, the message view and the data pane keeps
    // their lines in posting order.
    Mailbox box;
    CWndInfo regOut(VIEW_OUTPUT, &box);
    CWndInfo regMsg(VIEW_MESSAGES, &box);
    CWndInfo regData(VIEW_DATA, &box);
    // Command results get a mailbox of their own, so they can be taken or thrown away without
    // losing lines meant for printing.
    auto dialog = std::make_shared<Mailbox>();

    std::optional<AsduSeen> lastSeen;
    std::string printed;  // a batch's lines, written at once
    // Empties the mailbox: texts are printed, point updates stored and, when both pointers are
    // given, frame lines classified into `seen` in the order they were posted. With null pointers
    // it only prints and stores.
    auto drain = [&](CTestControl* control, std::vector<AsduSeen>* seen) {
        printed.clear();
        for (WindowMessage& m : box.TakeBatch()) {
            if (auto* t = std::get_if<TextBuffer>(&m.payload)) {
                const bool output = m.msg == WM_OUTPUT_TEXT;
                AppendPrinted(printed, output ? "OUT" : "MSG", t->colour, t->text);
                // Only frame lines (sent blue, received red) can be classified;
                // decoded blocks (black) are the longest texts of a flood.
                if (!output && control && seen && t->colour != COLOR_BLACK) {
                    if (auto a = control->Classify(t->text)) seen->push_back(*a);
                }
            } else if (auto* u = std::get_if<PointUpdate>(&m.payload)) {
                // A later update of the same kind and point replaces the earlier one, so the table
                // ends with the last values.
                points_[{u->kind, u->point}] = *u;
            }
        }
        out_.write(printed.data(), static_cast<std::streamsize>(printed.size()));
        out_.flush();
    };

    int status = kExitOk;
    {
        // The inner block makes `control` end before the views are unregistered and the mailbox
        // goes away.
        CTestControl control;
        // Taken before the start, so the time needed for starting counts towards the run.
        const auto end = Clock::now() + std::chrono::seconds(options_.seconds);
        if (!control.Start(options_.protocolIndex)) {
            // Prints what was posted during the attempt, which may tell why it failed.
            drain(nullptr, nullptr);
            reason = "the master could not be started";
            regOut.Unregister();
            regMsg.Unregister();
            regData.Unregister();
            return kExitFailed;
        }
        IOrvoMaster* master = control.Master();
        master->ControlDialog.Set(dialog);
        master->SetpointDialog.Set(dialog);

        // Index of the action in progress while `waiting` is set, otherwise of the next one to
        // send. It moves on only after a confirmation, so at the end it names the first action
        // left unconfirmed.
        size_t next = 0;
        bool waiting = false;
        bool commandFrameSeen = false;  // the waiting action's frame has been logged
        Clock::time_point actionDeadline{};
        std::string failure;
        while (Clock::now() < end && failure.empty()) {
            // Keeps the loop from spinning. The wait is on the view mailbox and not on the one for
            // command results, so the short limit also bounds how late a result is noticed.
            box.WaitPending(std::chrono::milliseconds(20));
            std::vector<AsduSeen> seen;
            drain(&control, &seen);
            // Stays set once the link has been up, even if it drops later; it decides the reason
            // given at the end.
            if (!linkCameUp_ && control.LinkUp()) linkCameUp_ = true;

            Outcome outcome = Outcome::Pending;
            if (waiting) {
                const HeadlessAction& a = options_.actions[next];
                // Only an answer that follows the command's own frame counts: a
                // confirmation of an earlier, automatic one of the same type may
                // still be on its way when the command goes out.
                auto asduOutcome = [&](int ti) {
                    // Order within the batch matters. For type 100, a received cause 7, then the
                    // sent frame, then another cause 7: the first is skipped, the second sets the
                    // flag, the third confirms. The flag outlives the batch, so the answer may
                    // come in a later one.
                    for (const AsduSeen& s : seen) {
                        if (s.ti != ti) continue;
                        if (s.sent) {
                            commandFrameSeen = true;
                        } else if (commandFrameSeen && s.cot == COT_ACT_CON) {
                            return Outcome::Confirmed;
                        } else if (commandFrameSeen && s.cot == COT_NEGATIVE_ACT_CON) {
                            return Outcome::Refused;
                        }
                    }
                    return Outcome::Pending;
                };
                std::vector<WindowMessage> results = dialog->TakeBatch();
                switch (a.kind) {
                    case HeadlessActionKind::Interrogation:
                        outcome = asduOutcome(100);
                        break;
                    case HeadlessActionKind::CounterInterrogation:
                        outcome = asduOutcome(101);
                        break;
                    case HeadlessActionKind::ClockSync:
                        outcome = asduOutcome(103);
                        break;
                    case HeadlessActionKind::Select:
                    case HeadlessActionKind::Execute:
                        for (auto& r : results) {
                            if (r.msg != WM_CONTROL_RESULT) continue;
                            // The refusal is tested first because it shares wParam 0 with a
                            // successful execute; only lParam tells them apart. The loop runs on
                            // through the batch, so the last result that matches decides.
                            if (r.wParam == 0 && r.lParam == RESULT_REFUSED) {
                                outcome = Outcome::Refused;
                            } else if (a.kind == HeadlessActionKind::Select && r.wParam == 2) {
                                outcome = Outcome::Confirmed;
                            } else if (a.kind == HeadlessActionKind::Execute && r.wParam == 0) {
                                outcome = Outcome::Confirmed;
                            }
                        }
                        break;
                    case HeadlessActionKind::Setpoint:
                        for (auto& r : results) {
                            if (r.msg != WM_SETPOINT_RESULT) continue;
                            // Any value other than 1 counts as a refusal.
                            outcome = r.wParam == 1 ? Outcome::Confirmed : Outcome::Refused;
                        }
                        break;
                    case HeadlessActionKind::Cancel:
                        // Cancel waits for no answer and counts as done on the pass after it was
                        // sent.
                        outcome = Outcome::Confirmed;
                        break;
                }
                // The deadline is looked at last, so a confirmation that arrives in the same pass
                // as the timeout still counts.
                if (outcome == Outcome::Refused) {
                    failure = "action " + a.text + " was refused by the device";
                } else if (outcome == Outcome::Confirmed) {
                    waiting = false;
                    // The block below may send the next action in this same pass.
                    ++next;
                } else if (Clock::now() >= actionDeadline) {
                    failure = "action " + a.text + " was not confirmed within " +
                              std::to_string(options_.actionTimeoutMs / 1000) + " s";
                }
            }
            // While the link is down an action is held back and its timeout does not run; only the
            // end of the run limits that wait.
            if (!waiting && failure.empty() && next < options_.actions.size() && control.LinkUp()) {
                const HeadlessAction& a = options_.actions[next];
                // Throws away results left from earlier commands, so that a late one is not taken
                // for the answer to this command.
                dialog->TakeBatch();
                switch (a.kind) {
                    case HeadlessActionKind::Interrogation:
                        control.ManualInterrogation();
                        break;
                    case HeadlessActionKind::CounterInterrogation:
                        control.CounterInterrogation();
                        break;
                    case HeadlessActionKind::ClockSync:
                        control.ManualClockSync();
                        break;
                    case HeadlessActionKind::Select:
                        master->SelectControl(a.point + master->YkBase,
                                              static_cast<int32_t>(a.value));
                        break;
                    case HeadlessActionKind::Execute:
                        master->ExecuteControl();
                        break;
                    case HeadlessActionKind::Cancel:
                        master->CancelControl();
                        break;
                    case HeadlessActionKind::Setpoint:
                        // The value is narrowed from double to float here.
                        master->Setpoint(a.point + master->YtBase, static_cast<float>(a.value));
                        break;
                }
                waiting = true;
                // The new command's frame has to be seen before an answer counts, so the mark left
                // by the previous action is removed.
                commandFrameSeen = false;
                actionDeadline = Clock::now() + std::chrono::milliseconds(options_.actionTimeoutMs);
            }
        }
        // The result targets are detached before the stop, and the drain follows it so that lines
        // posted while stopping are still printed.
        master->ControlDialog.Clear();
        master->SetpointDialog.Clear();
        control.StopTest();
        drain(nullptr, nullptr);

        // The most specific reason comes first: a refused or timed-out action, then a link that
        // did not come up, then an action still unsent or unanswered when time ran out.
        if (!failure.empty()) {
            reason = failure;
            status = kExitFailed;
        } else if (!linkCameUp_) {
            reason = "the link never came up";
            status = kExitFailed;
        } else if (next < options_.actions.size()) {
            reason = "action " + options_.actions[next].text +
                     " was not confirmed before the end of the run";
            status = kExitFailed;
        }
    }
    regOut.Unregister();
    regMsg.Unregister();
    regData.Unregister();
    CConfigMgr::Instance().ParseFlag = false;

    // The points are saved after a failed run as well. A write error changes the status only if
    // the run had succeeded, so the first reason is not overwritten.
    if (!options_.pointsCsv.empty() && !WritePointsCsv(options_.pointsCsv, points_)) {
        if (status == kExitOk) {
            reason = "cannot write " + options_.pointsCsv;
            status = kExitFailed;
        }
    }
    return status;
}

}  // namespace orvo
