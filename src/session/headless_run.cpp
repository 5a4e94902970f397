#include "session/headless_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string_view>

#include "iec60870/asdu_types.h"
#include "iec60870/command_checks.h"
#include "iec60870/point_format.h"
#include "platform/error_text.h"
#include "runtime/config_mgr.h"
#include "runtime/json_params.h"
#include "runtime/mailbox.h"
#include "runtime/records.h"
#include "runtime/wnd_info.h"
#include "session/test_control.h"

namespace orvo {
namespace {

using Clock = std::chrono::steady_clock;

using namespace iec60870;

// What may wait for the console at most: far beyond any flood's backlog.
constexpr size_t kMaxPendingLines = 4'000'000;
constexpr size_t kMaxPendingBytes = size_t(512) << 20;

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

// The printed form of a text: "PREFIX colour line" for each of its lines.
// Runs for every line of a flood: no copy per line, the caller writes the
// result at once.
void AppendPrinted(std::string& out, const char* prefix, int32_t colour, std::string_view text) {
    std::string_view body = text;
    if (body.size() >= 2 && body.substr(body.size() - 2) == "\r\n") body.remove_suffix(2);
    // "PREFIX colour " once per text, then copied in front of each line.
    std::string head;  // short: kept in the object itself
    head.append(prefix).append(1, ' ').append(CHeadlessRun::ColourName(colour)).append(1, ' ');
    size_t start = 0;
    while (true) {
        const size_t end = body.find('\n', start);
        std::string_view line =
            body.substr(start, end == std::string_view::npos ? end : end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.reserve(out.size() + head.size() + line.size() + 1);
        out.append(head).append(line).push_back('\n');
        if (end == std::string_view::npos || end + 1 >= body.size()) break;
        start = end + 1;
    }
}

// Where the confirmation of the running action stands.
enum class Outcome { Pending, Confirmed, Refused };

// The signal that asked for a stop; 0 while none did.
std::atomic<int> g_stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "stored from a signal handler");
// What a running run waits on (an eventfd), -1 while none runs: posts and a
// stop request write to it, so an idle run sleeps without a periodic wake.
std::atomic<int> g_wakeFd{-1};

void WakeRun(int fd) {
    if (fd < 0) return;
    const uint64_t one = 1;
    ssize_t ignored = ::write(fd, &one, sizeof one);  // async-signal-safe
    (void)ignored;
}

const char* SignalName(int signal) {
    switch (signal) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        case SIGUSR1:
            return "SIGUSR1";
        case SIGPIPE:
            return "SIGPIPE";
        default:
            return "a signal";
    }
}

// `inner` is `outer` or lies below it (both absolute and normal).
bool IsWithin(const std::filesystem::path& inner, const std::filesystem::path& outer) {
    auto o = outer.begin();
    auto i = inner.begin();
    for (; o != outer.end(); ++o, ++i) {
        if (o->empty()) continue;  // the trailing separator of a folder
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

}  // namespace

void CHeadlessRun::RequestStop(int signalNumber) {
    g_stopSignal.store(signalNumber);
    WakeRun(g_wakeFd.load());
}

void CHeadlessRun::ClearStopRequest() {
    g_stopSignal.store(0);
}

bool CHeadlessRun::CheckPointsCsvPath(const std::string& path, std::string& reason) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Symbolic links resolved: a link into the folder is the folder.
    const fs::path target = fs::weakly_canonical(fs::absolute(path, ec), ec);
    const fs::path config =
        fs::weakly_canonical(fs::absolute(CConfigMgr::Instance().ConfigDir(), ec), ec);
    if (!target.empty() && !config.empty() && IsWithin(target, config)) {
        reason = "--points-csv " + path + " lies in the configuration folder " + config.string() +
                 "; the tables are not written there";
        return false;
    }
    if (fs::is_directory(target, ec)) {
        reason = "--points-csv " + path + " is a folder";
        return false;
    }
    // Create it (and take it away again) or open it for writing, without
    // truncating: the table itself is written at the end of the run.
    const bool existed = fs::exists(target, ec);
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | (existed ? 0 : O_CREAT | O_EXCL), 0644);
    if (fd < 0) {
        reason = "cannot create --points-csv " + path + ": " + platform::ErrorCodeText(errno);
        return false;
    }
    ::close(fd);
    if (!existed) ::unlink(path.c_str());
    return true;
}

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

const char* CHeadlessRun::ColourName(int32_t colour) {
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
    return static_cast<bool>(file.flush());
}

CHeadlessRun::CHeadlessRun(HeadlessOptions options, std::ostream& out)
    : options_(std::move(options)), out_(out) {}

int CHeadlessRun::Run(std::string& reason) {
    if (!options_.pointsCsv.empty() && !CheckPointsCsvPath(options_.pointsCsv, reason)) {
        return kExitBadUsage;
    }
    // A headless run never falls back to the built-in device address: the
    // parameter file must be there and readable, and name the device.
    const std::string paramPath = CConfigMgr::Instance().ParamPath();
    Json::Value root;
    if (!ParseJsonText(CConfigMgr::ReadConfigText(paramPath), root) || !root.isObject()) {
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
    auto dialog = std::make_shared<Mailbox>();
    // One eventfd for the life of the process, never closed: a mailbox's wake
    // timer may still be writing to it after the run has let go of its boxes,
    // and a closed number could by then name another file.
    static const int wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    for (Mailbox* m : {&box, dialog.get()}) m->SetWakeup([] { WakeRun(wakeFd); });
    g_wakeFd.store(wakeFd);
    // Until a post, the next deadline or a stop request; at most `limit`.
    auto waitForWork = [](Clock::time_point until, std::chrono::milliseconds limit) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        const int64_t ms = std::clamp<int64_t>(std::min(left, limit).count(), 0, INT32_MAX);
        pollfd p{wakeFd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(ms)) > 0) {
            uint64_t count;
            while (::read(wakeFd, &count, sizeof count) > 0) {
            }
        }
    };
    struct WakeupRelease {
        Mailbox* boxes[2];
        ~WakeupRelease() {
            g_wakeFd.store(-1);
            for (Mailbox* m : boxes) m->SetWakeup(nullptr);
        }
    } release{{&box, dialog.get()}};

    // Every line is printed, whatever the rate: the box refuses none, and
    // only a console stalled for far more than a flood lets the oldest go
    // (and says so).
    box.KeepNewestText(kMaxPendingLines, kMaxPendingBytes);
    std::optional<AsduSeen> lastSeen;
    std::string printed;               // a batch's lines, written at once
    std::vector<WindowMessage> batch;  // keeps its room from batch to batch
    auto drain = [&](CTestControl* control, std::vector<AsduSeen>* seen) {
        printed.clear();
        box.TakeBatch(batch);
        if (const uint64_t gone = box.TakeOldestDropped()) {
            AppendPrinted(printed, "MSG", COLOR_RED, Mailbox::DroppedLinesText(gone));
        }
        for (WindowMessage& m : batch) {
            if (auto* t = std::get_if<TextBuffer>(&m.payload)) {
                const bool output = m.msg == WM_OUTPUT_TEXT;
                AppendPrinted(printed, output ? "OUT" : "MSG", t->colour, t->text);
                // Only frame lines (sent blue, received red) can be classified;
                // decoded blocks (black) are the longest texts of a flood.
                if (!output && control && seen && t->colour != COLOR_BLACK) {
                    if (auto a = control->Classify(t->text)) seen->push_back(*a);
                }
            } else if (auto* u = std::get_if<PointUpdate>(&m.payload)) {
                points_[{u->kind, u->point}] = *u;
            }
        }
        out_.write(printed.data(), static_cast<std::streamsize>(printed.size()));
        out_.flush();
    };

    int status = kExitOk;
    {
        CTestControl control;
        control.SetHeadless(true);
        const int addressBytes =
            options_.protocol == Protocol::Iec104 ? kIec104AddressBytes : kIec101AddressBytes;
        // Every action is checked before the master connects: a bad one must
        // not let the ones before it act on the device.
        std::string badAction;
        control.beforeStart = [&](IOrvoMaster& m) {
            for (const HeadlessAction& a : options_.actions) {
                if (a.kind != HeadlessActionKind::Select && a.kind != HeadlessActionKind::Setpoint)
                    continue;
                const int32_t base = a.kind == HeadlessActionKind::Select ? m.YkBase : m.YtBase;
                const int64_t address = int64_t{a.point} + base;
                if (FitsField(address, addressBytes)) continue;
                badAction = "action " + a.text + ": address " + std::to_string(address) +
                            " (point " + std::to_string(a.point) + " + base " +
                            std::to_string(base) + ") does not fit the object address field (0~" +
                            std::to_string(FieldMax(addressBytes)) + ")";
                return false;
            }
            return true;
        };
        const auto end = Clock::now() + std::chrono::seconds(options_.seconds);
        if (!control.Start(options_.protocol)) {
            drain(nullptr, nullptr);
            const bool parameters = !control.ParameterRefusal().empty();
            reason = parameters ? "parameter file " + paramPath + ": " + control.ParameterRefusal()
                     : !badAction.empty() ? badAction
                                          : "the master could not be started";
            regOut.Unregister();
            regMsg.Unregister();
            regData.Unregister();
            CConfigMgr::Instance().ParseFlag = false;
            return parameters || !badAction.empty() ? kExitBadUsage : kExitFailed;
        }
        IOrvoMaster* master = control.Master();
        const std::shared_ptr<const LinkStats> stats = master->SharedStats();
        const auto started = Clock::now();
        master->ControlDialog.Set(dialog);
        master->SetpointDialog.Set(dialog);

        size_t next = 0;
        bool waiting = false;
        bool commandFrameSeen = false;  // the waiting action's frame has been logged
        bool awaitCancel = false;       // the cancel sent a deactivation to confirm
        Clock::time_point actionDeadline{};
        std::string failure;
        // Checked before the start: every address fits.
        auto addressOf = [](const HeadlessAction& a, int32_t base) {
            return static_cast<int32_t>(int64_t{a.point} + base);
        };
        while (Clock::now() < end && failure.empty() && g_stopSignal.load() == 0) {
            // An action to start or to see confirmed is checked every 20 ms;
            // a run that only watches sleeps until something arrives.
            const bool acting = waiting || next < options_.actions.size();
            waitForWork(waiting && actionDeadline < end ? actionDeadline : end,
                        acting ? std::chrono::milliseconds(20) : std::chrono::hours(24));
            std::vector<AsduSeen> seen;
            // Frame lines are only read back while an action waits for its
            // confirmation frame: a flood costs no parsing otherwise.
            const bool confirmByFrame =
                waiting &&
                (options_.actions[next].kind == HeadlessActionKind::Interrogation ||
                 options_.actions[next].kind == HeadlessActionKind::CounterInterrogation ||
                 options_.actions[next].kind == HeadlessActionKind::ClockSync);
            drain(&control, confirmByFrame ? &seen : nullptr);
            if (!linkCameUp_ && control.LinkUp()) linkCameUp_ = true;

            Outcome outcome = Outcome::Pending;
            if (waiting) {
                const HeadlessAction& a = options_.actions[next];
                // Only an answer that follows the command's own frame counts: a
                // confirmation of an earlier, automatic one of the same type may
                // still be on its way when the command goes out.
                auto asduOutcome = [&](int ti) {
                    for (const AsduSeen& s : seen) {
                        if (s.ti != ti) continue;
                        if (s.sent) {
                            commandFrameSeen = true;
                        } else if (commandFrameSeen && s.cot == COT_ACT_CON) {
                            return Outcome::Confirmed;
                        } else if (commandFrameSeen && s.cot == (COT_NEGATIVE | COT_ACT_CON)) {
                            return Outcome::Refused;
                        }
                    }
                    return Outcome::Pending;
                };
                std::vector<WindowMessage> results = dialog->TakeBatch();
                std::string notSent;  // the master's reason for refusing before sending
                for (const WindowMessage& r : results) {
                    if (r.lParam != RESULT_NOT_SENT) continue;
                    if (const auto* t = std::get_if<TextBuffer>(&r.payload)) notSent = t->text;
                }
                switch (a.kind) {
                    case HeadlessActionKind::Interrogation:
                        outcome = asduOutcome(C_IC_NA_1);
                        break;
                    case HeadlessActionKind::CounterInterrogation:
                        outcome = asduOutcome(C_CI_NA_1);
                        break;
                    case HeadlessActionKind::ClockSync:
                        outcome = asduOutcome(C_CS_NA_1);
                        break;
                    case HeadlessActionKind::Select:
                    case HeadlessActionKind::Execute:
                        for (auto& r : results) {
                            if (r.msg != WM_CONTROL_RESULT) continue;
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
                            outcome = r.wParam == 1 ? Outcome::Confirmed : Outcome::Refused;
                        }
                        break;
                    case HeadlessActionKind::Cancel:
                        outcome = awaitCancel ? Outcome::Pending : Outcome::Confirmed;
                        for (auto& r : results) {
                            if (r.msg != WM_CONTROL_RESULT || r.wParam != 0) continue;
                            if (r.lParam == RESULT_REFUSED) outcome = Outcome::Refused;
                            if (r.lParam == RESULT_CANCEL_CONFIRMED) outcome = Outcome::Confirmed;
                        }
                        break;
                }
                if (!notSent.empty()) {
                    failure = "action " + a.text + " was not sent: " + notSent;
                } else if (outcome == Outcome::Refused) {
                    failure = "action " + a.text + " was refused by the device";
                } else if (outcome == Outcome::Confirmed) {
                    waiting = false;
                    ++next;
                } else if (Clock::now() >= actionDeadline) {
                    failure = "action " + a.text + " was not confirmed within " +
                              std::to_string(options_.actionTimeoutMs / 1000) + " s";
                }
            }
            if (!waiting && failure.empty() && next < options_.actions.size() && control.LinkUp()) {
                const HeadlessAction& a = options_.actions[next];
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
                        master->SelectControl(addressOf(a, master->YkBase),
                                              static_cast<int32_t>(a.value));
                        break;
                    case HeadlessActionKind::Execute:
                        if (master->ControlState != CONTROL_SELECT_CONFIRMED) {
                            failure =
                                "action execute: nothing is selected (no select:POINT:VALUE "
                                "was confirmed before it)";
                        }
                        master->ExecuteControl();  // refused with its own red line then
                        break;
                    case HeadlessActionKind::Cancel: {
                        const int32_t state = master->ControlState;
                        if (state != CONTROL_SELECT_SENT && state != CONTROL_SELECT_CONFIRMED) {
                            // Nothing to cancel is no success to report.
                            failure =
                                "action cancel: nothing is selected (no select:POINT:VALUE is "
                                "outstanding before it)";
                            break;
                        }
                        // Both masters deselect a confirmed select at the device.
                        awaitCancel = state == CONTROL_SELECT_CONFIRMED;
                        master->CancelControl();
                        break;
                    }
                    case HeadlessActionKind::Setpoint:
                        master->Setpoint(addressOf(a, master->YtBase), static_cast<float>(a.value));
                        break;
                }
                waiting = true;
                commandFrameSeen = false;
                actionDeadline = Clock::now() + std::chrono::milliseconds(options_.actionTimeoutMs);
            }
        }
        if (!linkCameUp_ && control.LinkUp()) linkCameUp_ = true;
        master->ControlDialog.Clear();
        master->SetpointDialog.Clear();
        const std::string linkProblem = control.LinkProblem();
        control.StopTest();
        drain(nullptr, nullptr);
        const auto ran =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
        PrintStats(out_, stats->Snapshot(), static_cast<uint64_t>(ran.count()));

        const int stopSignal = g_stopSignal.load();
        if (stopSignal != 0) {
            reason = std::string("stopped by ") + SignalName(stopSignal);
            status = kExitSignalBase + stopSignal;
        } else if (!failure.empty()) {
            reason = failure;
            status = kExitFailed;
        } else if (!linkCameUp_) {
            reason = "the link never came up";
            if (!linkProblem.empty()) reason += ": " + linkProblem;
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

    if (!options_.pointsCsv.empty() && !WritePointsCsv(options_.pointsCsv, points_)) {
        if (status == kExitOk) {
            reason = "cannot write " + options_.pointsCsv;
            status = kExitFailed;
        }
    }
    return status;
}

void CHeadlessRun::PrintStats(std::ostream& out, const LinkStatsSnapshot& stats,
                              uint64_t elapsedMs) {
    std::string text;
    for (const auto& [name, value] : StatLines(stats, elapsedMs)) {
        text += "STAT " + name + ' ' + value + '\n';
    }
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
}

}  // namespace orvo
