#include "session/headless_run.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "config/tool_settings.h"
#include "iec60870/command_checks.h"
#include "iec60870/command_encoding.h"
#include "runtime/config_mgr.h"
#include "runtime/mailbox.h"
#include "runtime/records.h"
#include "session/capture_replay.h"
#include "session/command_procedure.h"
#include "session/headless_console.h"
#include "session/run_target.h"
#include "session/test_control.h"

namespace orvo {
namespace {

using Clock = std::chrono::steady_clock;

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

// An action that sends a select: the remote control's, or a setpoint's.
bool IsSelect(const HeadlessAction& a) {
    return a.kind == HeadlessActionKind::Select ||
           (a.kind == HeadlessActionKind::Setpoint && a.select);
}

// Where the points of the action's command start.
int32_t BaseOf(const HeadlessAction& a, const IOrvoMaster& m) {
    return CommandBase(a.spec.ti, m.YkBase, m.YtBase, m.YcBase);
}

// The operator's actions in order: each starts once the link is up and the
// one before it is confirmed, and waits for its own confirmation. The command
// procedure drives the master and follows its command events.
class ActionSequence {
public:
    ActionSequence(const std::vector<HeadlessAction>& actions, uint32_t timeoutMs,
                   IOrvoMaster& master)
        : actions_(actions), timeoutMs_(timeoutMs), procedure_(master) {
        procedure_.SetTimeout(timeoutMs);
    }

    bool Waiting() const { return waiting_; }
    // An action to start or to see confirmed.
    bool Acting() const { return waiting_ || next_ < actions_.size(); }
    Clock::time_point Deadline() const { return started_ + std::chrono::milliseconds(timeoutMs_); }
    const std::string& Failure() const { return failure_; }
    // The first action not confirmed; null when all were.
    const HeadlessAction* Unconfirmed() const {
        return next_ < actions_.size() ? &actions_[next_] : nullptr;
    }

    // The master's command events so far, and the time passed: the waiting
    // action's outcome.
    void Check(Mailbox& events);
    // Starts the next action, if there is one and nothing waits or failed.
    void StartNext(CTestControl& control, IOrvoMaster& master);
    // Told the point number of each remote control whose execute goes out
    // (the point check follows its feedback point from there).
    std::function<void(int32_t point)> onControlSent;  // before its execute goes out

private:
    void Settled(const CCommandProcedure::Result& result);
    // The action's command with its full address.
    static CommandSpec SpecAt(const HeadlessAction& a, const IOrvoMaster& master);

    const std::vector<HeadlessAction>& actions_;
    const uint32_t timeoutMs_;
    CCommandProcedure procedure_;
    size_t next_ = 0;
    bool waiting_ = false;
    Clock::time_point started_{};
    uint32_t toldMs_ = 0;  // time the procedure has been told of since the start
    std::string failure_;
    int32_t selectedControl_ = -1;  // the point of the last remote control selected
};

void ActionSequence::Check(Mailbox& events) {
    for (WindowMessage& m : events.TakeBatch()) {
        const auto* event = std::get_if<CommandEvent>(&m.payload);
        if (event == nullptr) continue;
        if (auto result = procedure_.OnEvent(*event); result && waiting_) Settled(*result);
    }
    if (auto result = procedure_.Settle(); result && waiting_) Settled(*result);
    if (!waiting_ || !failure_.empty()) return;
    const auto since =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_);
    const uint32_t ms = static_cast<uint32_t>(std::min<int64_t>(since.count(), UINT32_MAX));
    if (ms > toldMs_) {
        const uint32_t step = ms - toldMs_;
        toldMs_ = ms;
        if (auto result = procedure_.Advance(step)) Settled(*result);
    }
}

void ActionSequence::Settled(const CCommandProcedure::Result& result) {
    using Outcome = CCommandProcedure::Outcome;
    if (!failure_.empty()) return;
    const HeadlessAction& a = actions_[next_];
    bool confirmed = false;
    switch (result.outcome) {
        case Outcome::NotSent:
            failure_ = "action " + a.text + " was not sent: " + result.reason;
            return;
        case Outcome::Refused:
            failure_ = "action " + a.text + " was refused by the device";
            return;
        case Outcome::TimedOut:
            failure_ = "action " + a.text + " was not confirmed within " +
                       std::to_string(timeoutMs_ / 1000) + " s";
            return;
        case Outcome::ConnectionLost:
            failure_ = "action " + a.text + " got no answer: the connection ended";
            return;
        case Outcome::SelectConfirmed:
            confirmed = IsSelect(a);
            break;
        case Outcome::Executed:
        case Outcome::Terminated:
            confirmed =
                a.kind == HeadlessActionKind::Execute || a.kind == HeadlessActionKind::Direct;
            break;
        case Outcome::CancelConfirmed:
            confirmed = a.kind == HeadlessActionKind::Cancel;
            break;
        case Outcome::Confirmed:
            confirmed = !IsSelect(a) && a.kind != HeadlessActionKind::Execute &&
                        a.kind != HeadlessActionKind::Cancel &&
                        a.kind != HeadlessActionKind::Direct;
            break;
    }
    if (!confirmed) return;
    waiting_ = false;
    ++next_;
}

CommandSpec ActionSequence::SpecAt(const HeadlessAction& a, const IOrvoMaster& master) {
    CommandSpec spec = a.spec;
    spec.address = static_cast<int32_t>(int64_t{a.point} + BaseOf(a, master));
    return spec;
}

void ActionSequence::StartNext(CTestControl& control, IOrvoMaster& master) {
    if (waiting_ || !failure_.empty() || next_ >= actions_.size() || !control.LinkUp()) return;
    // Checked before the start: every address fits.
    auto addressOf = [](const HeadlessAction& a, int32_t base) {
        return static_cast<int32_t>(int64_t{a.point} + base);
    };
    const HeadlessAction& a = actions_[next_];
    waiting_ = true;
    started_ = Clock::now();
    toldMs_ = 0;
    switch (a.kind) {
        case HeadlessActionKind::Interrogation:
            procedure_.Start(CommandKind::Interrogation, [&] { control.ManualInterrogation(); });
            break;
        case HeadlessActionKind::CounterInterrogation:
            procedure_.Start(CommandKind::CounterInterrogation,
                             [&] { control.CounterInterrogation(); });
            break;
        case HeadlessActionKind::ClockSync:
            procedure_.Start(CommandKind::ClockSync, [&] { control.ManualClockSync(); });
            break;
        case HeadlessActionKind::Select:
            selectedControl_ = a.point;
            if (a.plain) {
                procedure_.Select(addressOf(a, master.YkBase), static_cast<int32_t>(a.value));
            } else {
                procedure_.Command(SpecAt(a, master), CommandMode::Select);
            }
            break;
        case HeadlessActionKind::Direct:
            if (onControlSent) onControlSent(a.point);
            procedure_.Command(SpecAt(a, master), CommandMode::Direct);
            break;
        case HeadlessActionKind::Read:
        case HeadlessActionKind::Test:
        case HeadlessActionKind::Reset:
        case HeadlessActionKind::Param:
        case HeadlessActionKind::Activate:
            procedure_.Command(SpecAt(a, master), CommandMode::Direct);
            break;
        case HeadlessActionKind::Execute:
            if (onControlSent && selectedControl_ >= 0) onControlSent(selectedControl_);
            if (!procedure_.Execute()) {
                failure_ =
                    "action execute: nothing is selected (no select:POINT:VALUE "
                    "was confirmed before it)";
                master.ExecuteControl();  // refused with its own red line
            }
            break;
        case HeadlessActionKind::Cancel:
            if (!procedure_.SelectExists()) {
                // Nothing to cancel is no success to report.
                failure_ =
                    "action cancel: nothing is selected (no select:POINT:VALUE is "
                    "outstanding before it)";
                break;
            }
            // Both masters deselect the select at the device; its
            // confirmation is awaited.
            procedure_.Cancel();
            break;
        case HeadlessActionKind::Setpoint:
            if (a.select) selectedControl_ = -1;  // an execute now executes the setpoint
            if (a.plain) {
                procedure_.Setpoint(addressOf(a, master.YtBase), static_cast<float>(a.value));
            } else {
                procedure_.Command(SpecAt(a, master),
                                   a.select ? CommandMode::Select : CommandMode::Direct);
            }
            break;
    }
}

// The action whose address does not fit the object address field, as the
// refusal's text; empty when all fit.
std::string AddressRefusal(const std::vector<HeadlessAction>& actions, const IOrvoMaster& m,
                           int addressBytes) {
    for (const HeadlessAction& a : actions) {
        const bool addressed =
            a.kind == HeadlessActionKind::Select || a.kind == HeadlessActionKind::Setpoint ||
            a.kind == HeadlessActionKind::Direct || a.kind == HeadlessActionKind::Read ||
            a.kind == HeadlessActionKind::Param || a.kind == HeadlessActionKind::Activate;
        if (!addressed) continue;
        const int32_t base = BaseOf(a, m);
        const int64_t address = int64_t{a.point} + base;
        if (FitsField(address, addressBytes)) continue;
        return "action " + a.text + ": address " + std::to_string(address) + " (point " +
               std::to_string(a.point) + " + base " + std::to_string(base) +
               ") does not fit the object address field (0~" +
               std::to_string(FieldMax(addressBytes)) + ")";
    }
    return {};
}

// A path as the file it names: absolute, every symbolic link followed (a
// dangling one too, to the file writing through it would create).
std::filesystem::path Resolved(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(p, ec)); ++hops) {
        const fs::path target = fs::read_symlink(p, ec);
        if (ec) break;
        p = target.is_absolute() ? target : p.parent_path() / target;
    }
    const fs::path canonical = fs::weakly_canonical(p, ec);
    return ec ? p.lexically_normal() : canonical;
}

// Whether two paths name one file: the same path however written, through a
// link, or one file under two names (a hard link).
bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec) || Resolved(a) == Resolved(b);
}

// The type the protocol has no such command of, as the refusal; empty when
// the protocol carries the action.
std::string ProtocolRefusal(const HeadlessAction& a, Protocol protocol) {
    const uint8_t ti = a.spec.ti;
    // Actions without a command type of their own, and the test command,
    // which each master sends in its own protocol's form.
    if (ti == 0 || a.kind == HeadlessActionKind::Test) return {};
    const std::string type = " (type " + std::to_string(ti) + ")";
    if (protocol == Protocol::Iec104) {
        if (iec60870::OnIec104(ti)) return {};
        return "action " + a.text + ": IEC 104 has no such command" + type;
    }
    if (iec60870::OnIec101(ti)) return {};
    if (iec60870::HasTimeTag(ti)) {
        return "action " + a.text + ": IEC 101 has no time-tagged command" + type +
               "; leave out :time";
    }
    return "action " + a.text + ": IEC 101 has no such command" + type;
}

// What the options ask that cannot be done, found before anything is
// opened, sent or written; empty when nothing is.
std::string OptionsRefusal(const HeadlessOptions& o) {
    if (!o.capture.empty() && !o.pointsCsv.empty() && SameFile(o.capture, o.pointsCsv)) {
        return "--capture " + o.capture + " and --points-csv " + o.pointsCsv +
               " name the same file; the tables would overwrite the capture";
    }
    if (!o.readCapture.empty() && !o.pointsCsv.empty() && SameFile(o.readCapture, o.pointsCsv)) {
        return "--points-csv " + o.pointsCsv + " names the capture read back (" + o.readCapture +
               "); the tables would overwrite it";
    }
    if (!o.readCapture.empty()) return {};
    for (const HeadlessAction& a : o.actions) {
        if (std::string refusal = ProtocolRefusal(a, o.protocol); !refusal.empty()) return refusal;
    }
    return {};
}

}  // namespace

void CHeadlessRun::RequestStop(int signalNumber) {
    g_stopSignal.store(signalNumber);
    WakeRun(g_wakeFd.load());
}

void CHeadlessRun::ClearStopRequest() {
    g_stopSignal.store(0);
}

CHeadlessRun::CHeadlessRun(HeadlessOptions options, std::ostream& out)
    : options_(std::move(options)), out_(out) {}

int CHeadlessRun::Run(std::string& reason) {
    if (std::string refusal = OptionsRefusal(options_); !refusal.empty()) {
        reason = std::move(refusal);
        return kExitBadUsage;
    }
    if (!options_.pointsCsv.empty() && !CheckPointsCsvPath(options_.pointsCsv, reason)) {
        return kExitBadUsage;
    }
    for (const std::string& report : options_.checkReports) {
        if (options_.pointList.empty()) {
            reason = "--check-report goes with --point-list";
            return kExitBadUsage;
        }
        if (!CheckOutputPath("--check-report", report, reason)) return kExitBadUsage;
    }
    // A headless run never falls back to the built-in device address: the
    // parameter file must be there and readable, and name the device.
    const RunTarget target = ReadRunTarget(options_.protocol);
    if (!target.fileRead) {
        reason = "parameter file " + target.paramPath + " is missing or not valid JSON";
        return kExitBadUsage;
    }

    if (!options_.pointList.empty() && !LoadPointList(target.Bases(), reason)) {
        return kExitBadUsage;
    }

    CConfigMgr::Instance().ParseFlag = options_.parse;
    if (!options_.readCapture.empty()) return RunReplay(reason);
    CHeadlessConsole console(out_, points_);
    if (check_) {
        console.SetPointObserver([this](const PointUpdate& u) {
            std::lock_guard<std::mutex> lock(checkLock_);
            check_->Observe(u, CheckNowMs());
        });
    }
    // The master's command events, for the command procedure.
    auto events = std::make_shared<Mailbox>();
    // One eventfd for the life of the process, never closed: a mailbox's wake
    // timer may still be writing to it after the run has let go of its boxes,
    // and a closed number could by then name another file.
    static const int wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    console.SetWakeup([] { WakeRun(wakeFd); });
    events->SetWakeup([] { WakeRun(wakeFd); });
    g_wakeFd.store(wakeFd);
    // Until a post, the next deadline or a stop request; at most `limit`. A
    // flood is printed in batches: nothing is taken before `notBefore`.
    auto waitForWork = [](Clock::time_point until, std::chrono::milliseconds limit,
                          Clock::time_point notBefore) {
        if (notBefore > Clock::now()) std::this_thread::sleep_until(std::min(notBefore, until));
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
        CHeadlessConsole& console;
        Mailbox& events;
        ~WakeupRelease() {
            g_wakeFd.store(-1);
            console.SetWakeup(nullptr);
            events.SetWakeup(nullptr);
        }
    } release{console, *events};

    int status = kExitOk;
    bool started = false;
    {
        CTestControl control;
        control.SetHeadless(true);
        const int addressBytes =
            options_.protocol == Protocol::Iec104 ? kIec104AddressBytes : kIec101AddressBytes;
        // Every action is checked before the master connects: a bad one must
        // not let the ones before it act on the device.
        std::string badAction;
        // The recording, when asked for; a file that cannot be made is said
        // in red and the run goes on without it.
        std::shared_ptr<capture::CaptureWriter> capture;
        if (!options_.capture.empty()) {
            std::string error;
            capture = capture::CaptureWriter::Open(options_.capture, &error);
            if (!capture) PrintConsoleLine(out_, "OUT", COLOR_RED, error);
        }
        auto captureReports = [&] {
            if (!capture) return;
            for (const std::string& r : capture->TakeReports()) {
                PrintConsoleLine(out_, "OUT", COLOR_RED, r);
            }
        };
        control.beforeStart = [&](IOrvoMaster& m) {
            badAction = AddressRefusal(options_.actions, m, addressBytes);
            if (badAction.empty() && capture) AttachCapture(m, capture);
            return badAction.empty();
        };
        const auto end = Clock::now() + std::chrono::seconds(options_.seconds);
        started = control.Start(options_.protocol);
        IOrvoMaster* master = started ? control.Master() : nullptr;
        std::shared_ptr<const LinkStats> stats;
        const auto begun = Clock::now();
        std::string linkProblem;
        std::optional<ActionSequence> sequence;
        if (started) {
            sequence.emplace(options_.actions, options_.actionTimeoutMs, *master);
            if (check_) {
                sequence->onControlSent = [this](int32_t point) {
                    std::lock_guard<std::mutex> lock(checkLock_);
                    check_->ControlSent(check_->Find(3, point));
                };
            }
            stats = master->SharedStats();
            CWndInfo follower(VIEW_COMMANDS, events.get());
            Clock::time_point nextDrain{};
            while (Clock::now() < end && sequence->Failure().empty() && g_stopSignal.load() == 0) {
                // An action to start or to see confirmed is checked every 20 ms;
                // a run that only watches sleeps until something arrives, and
                // prints a flood 25 times a second.
                const auto interval = sequence->Acting() ? std::chrono::milliseconds(20)
                                                         : std::chrono::milliseconds(40);
                waitForWork(
                    sequence->Waiting() && sequence->Deadline() < end ? sequence->Deadline() : end,
                    sequence->Acting() ? std::chrono::milliseconds(20) : std::chrono::hours(24),
                    nextDrain);
                const auto drained = Clock::now();
                nextDrain = console.Drain() ? drained + interval : Clock::time_point{};
                captureReports();
                if (!linkCameUp_ && control.LinkUp()) linkCameUp_ = true;
                sequence->Check(*events);
                sequence->StartNext(control, *master);
                if (check_) {
                    std::lock_guard<std::mutex> lock(checkLock_);
                    check_->Tick(CheckNowMs());
                }
            }
            if (!linkCameUp_ && control.LinkUp()) linkCameUp_ = true;
            follower.Unregister();
            if (check_) {
                std::lock_guard<std::mutex> lock(checkLock_);
                check_->Tick(CheckNowMs());
            }
            linkProblem = control.LinkProblem();
            control.StopTest();
        }
        // The one way out: whatever the master said last is printed.
        console.Drain();
        if (capture) {
            capture->Finish();
            captureReports();
        }

        if (!started) {
            const bool parameters = !control.ParameterRefusal().empty();
            reason = parameters
                         ? "parameter file " + target.paramPath + ": " + control.ParameterRefusal()
                     : !badAction.empty() ? badAction
                                          : "the master could not be started";
            status = parameters || !badAction.empty() ? kExitBadUsage : kExitFailed;
        } else {
            const auto ran =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begun);
            PrintStatLines(out_, stats->Snapshot(), static_cast<uint64_t>(ran.count()));
            PrintCheck();
            const int stopSignal = g_stopSignal.load();
            if (stopSignal != 0) {
                reason = std::string("stopped by ") + SignalName(stopSignal);
                status = kExitSignalBase + stopSignal;
            } else if (!sequence->Failure().empty()) {
                reason = sequence->Failure();
                status = kExitFailed;
            } else if (!linkCameUp_) {
                reason = "the link never came up";
                if (!linkProblem.empty()) reason += ": " + linkProblem;
                status = kExitFailed;
            } else if (const HeadlessAction* a = sequence->Unconfirmed()) {
                reason = "action " + a->text + " was not confirmed before the end of the run";
                status = kExitFailed;
            }
        }
    }
    console.Close();
    CConfigMgr::Instance().ParseFlag = false;

    // A run that never started has no tables to give.
    if (started && !options_.pointsCsv.empty() && !WritePointsCsv(options_.pointsCsv, points_)) {
        if (status == kExitOk) {
            reason = "cannot write " + options_.pointsCsv;
            status = kExitFailed;
        }
    }
    return status;
}

bool CHeadlessRun::LoadPointList(const KindBases& bases, std::string& reason) {
    PointList list;
    std::string error;
    if (!ImportPointList(options_.pointList, bases, list, error)) {
        reason = "--point-list " + options_.pointList + ": " + error;
        return false;
    }
    // Every row it could not read is said, so none goes missing unnoticed.
    for (const ListProblem& p : list.problems) {
        PrintConsoleLine(out_, "OUT", COLOR_RED, "点表无法读取: " + p.Text());
    }
    PrintConsoleLine(
        out_, "OUT", COLOR_GREEN,
        "已导入点表 " + options_.pointList + "，共 " + std::to_string(list.points.size()) + " 点");
    check_.emplace(list, bases);
    check_->SetFeedbackTimeout(CToolSettings::LoadPointCheckSetting().feedbackTimeoutS);
    return true;
}

void CHeadlessRun::PrintCheck() {
    if (!check_) return;
    std::string text;
    for (const CheckRow& r : check_->Rows()) {
        const char* what = r.changes > 0 || r.feedback == FeedbackResult::Moved ? "changed"
                           : r.seen                                             ? "seen"
                                                                                : "unseen";
        text += std::string("POINT ") + what + " " + std::to_string(r.listed.kind) + " " +
                std::to_string(r.listed.point) + " " + std::to_string(r.listed.address);
        if (!r.listed.name.empty()) text += " " + r.listed.name;
        if (!r.feedbackText.empty()) text += " " + r.feedbackText;
        text += "\n";
    }
    for (const UnlistedPoint& p : check_->Unlisted()) {
        text += "POINT unlisted " + std::to_string(p.kind) + " " + std::to_string(p.point) + " " +
                std::to_string(p.address) + "\n";
    }
    const CheckSummary s = check_->Summary();
    text += "POINTS listed " + std::to_string(s.listed) + " seen " + std::to_string(s.seen) +
            " changed " + std::to_string(s.changed) + " unseen " + std::to_string(s.unseen) +
            " unlisted " + std::to_string(s.unlisted) + "\n";
    out_ << text;
}

}  // namespace orvo
