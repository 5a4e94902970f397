#include "session/headless_run.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

#include "iec60870/asdu_types.h"
#include "iec60870/command_checks.h"
#include "runtime/config_mgr.h"
#include "runtime/json_params.h"
#include "runtime/mailbox.h"
#include "runtime/records.h"
#include "session/capture_replay.h"
#include "session/headless_console.h"
#include "session/test_control.h"

namespace orvo {
namespace {

using Clock = std::chrono::steady_clock;

using namespace iec60870;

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

// The operator's actions in order: each starts once the link is up and the
// one before it is confirmed, and waits for its own confirmation.
class ActionSequence {
public:
    ActionSequence(const std::vector<HeadlessAction>& actions, uint32_t timeoutMs)
        : actions_(actions), timeoutMs_(timeoutMs) {}

    bool Waiting() const { return waiting_; }
    // An action to start or to see confirmed.
    bool Acting() const { return waiting_ || next_ < actions_.size(); }
    Clock::time_point Deadline() const { return deadline_; }
    const std::string& Failure() const { return failure_; }
    // The first action not confirmed; null when all were.
    const HeadlessAction* Unconfirmed() const {
        return next_ < actions_.size() ? &actions_[next_] : nullptr;
    }

    // Frame lines are only read back while an action waits for its
    // confirmation frame: a flood costs no parsing otherwise.
    bool ConfirmByFrame() const {
        return waiting_ && (actions_[next_].kind == HeadlessActionKind::Interrogation ||
                            actions_[next_].kind == HeadlessActionKind::CounterInterrogation ||
                            actions_[next_].kind == HeadlessActionKind::ClockSync);
    }

    // The waiting action's outcome from the frames seen and the dialog's results.
    void Check(Mailbox& dialog, const std::vector<AsduSeen>& seen);
    // Starts the next action, if there is one and nothing waits or failed.
    void StartNext(CTestControl& control, IOrvoMaster& master, Mailbox& dialog);

private:
    const std::vector<HeadlessAction>& actions_;
    const uint32_t timeoutMs_;
    size_t next_ = 0;
    bool waiting_ = false;
    bool commandFrameSeen_ = false;  // the waiting action's frame has been logged
    bool awaitCancel_ = false;       // the cancel sent a deactivation to confirm
    Clock::time_point deadline_{};
    std::string failure_;
};

void ActionSequence::Check(Mailbox& dialog, const std::vector<AsduSeen>& seen) {
    if (!waiting_) return;
    Outcome outcome = Outcome::Pending;
    const HeadlessAction& a = actions_[next_];
    // Only an answer that follows the command's own frame counts: a
    // confirmation of an earlier, automatic one of the same type may
    // still be on its way when the command goes out.
    auto asduOutcome = [&](int ti) {
        for (const AsduSeen& s : seen) {
            if (s.ti != ti) continue;
            if (s.sent) {
                commandFrameSeen_ = true;
            } else if (commandFrameSeen_ && s.cot == COT_ACT_CON) {
                return Outcome::Confirmed;
            } else if (commandFrameSeen_ && s.cot == (COT_NEGATIVE | COT_ACT_CON)) {
                return Outcome::Refused;
            }
        }
        return Outcome::Pending;
    };
    std::vector<WindowMessage> results = dialog.TakeBatch();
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
            outcome = awaitCancel_ ? Outcome::Pending : Outcome::Confirmed;
            for (auto& r : results) {
                if (r.msg != WM_CONTROL_RESULT || r.wParam != 0) continue;
                if (r.lParam == RESULT_REFUSED) outcome = Outcome::Refused;
                if (r.lParam == RESULT_CANCEL_CONFIRMED) outcome = Outcome::Confirmed;
            }
            break;
    }
    if (!notSent.empty()) {
        failure_ = "action " + a.text + " was not sent: " + notSent;
    } else if (outcome == Outcome::Refused) {
        failure_ = "action " + a.text + " was refused by the device";
    } else if (outcome == Outcome::Confirmed) {
        waiting_ = false;
        ++next_;
    } else if (Clock::now() >= deadline_) {
        failure_ = "action " + a.text + " was not confirmed within " +
                   std::to_string(timeoutMs_ / 1000) + " s";
    }
}

void ActionSequence::StartNext(CTestControl& control, IOrvoMaster& master, Mailbox& dialog) {
    if (waiting_ || !failure_.empty() || next_ >= actions_.size() || !control.LinkUp()) return;
    // Checked before the start: every address fits.
    auto addressOf = [](const HeadlessAction& a, int32_t base) {
        return static_cast<int32_t>(int64_t{a.point} + base);
    };
    const HeadlessAction& a = actions_[next_];
    dialog.TakeBatch();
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
            master.SelectControl(addressOf(a, master.YkBase), static_cast<int32_t>(a.value));
            break;
        case HeadlessActionKind::Execute:
            if (master.ControlState != CONTROL_SELECT_CONFIRMED) {
                failure_ =
                    "action execute: nothing is selected (no select:POINT:VALUE "
                    "was confirmed before it)";
            }
            master.ExecuteControl();  // refused with its own red line then
            break;
        case HeadlessActionKind::Cancel: {
            const int32_t state = master.ControlState;
            if (state != CONTROL_SELECT_SENT && state != CONTROL_SELECT_CONFIRMED) {
                // Nothing to cancel is no success to report.
                failure_ =
                    "action cancel: nothing is selected (no select:POINT:VALUE is "
                    "outstanding before it)";
                break;
            }
            // Both masters deselect a confirmed select at the device.
            awaitCancel_ = state == CONTROL_SELECT_CONFIRMED;
            master.CancelControl();
            break;
        }
        case HeadlessActionKind::Setpoint:
            master.Setpoint(addressOf(a, master.YtBase), static_cast<float>(a.value));
            break;
    }
    waiting_ = true;
    commandFrameSeen_ = false;
    deadline_ = Clock::now() + std::chrono::milliseconds(timeoutMs_);
}

// The action whose address does not fit the object address field, as the
// refusal's text; empty when all fit.
std::string AddressRefusal(const std::vector<HeadlessAction>& actions, const IOrvoMaster& m,
                           int addressBytes) {
    for (const HeadlessAction& a : actions) {
        if (a.kind != HeadlessActionKind::Select && a.kind != HeadlessActionKind::Setpoint)
            continue;
        const int32_t base = a.kind == HeadlessActionKind::Select ? m.YkBase : m.YtBase;
        const int64_t address = int64_t{a.point} + base;
        if (FitsField(address, addressBytes)) continue;
        return "action " + a.text + ": address " + std::to_string(address) + " (point " +
               std::to_string(a.point) + " + base " + std::to_string(base) +
               ") does not fit the object address field (0~" +
               std::to_string(FieldMax(addressBytes)) + ")";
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
    if (!CTestControl::IsProtocol(options_.protocolIndex)) {
        reason = "no master for this protocol in this build";
        return kExitBadUsage;
    }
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
    if (!options_.readCapture.empty()) return RunReplay(root, reason);
    CHeadlessConsole console(out_, points_);
    auto dialog = std::make_shared<Mailbox>();
    // One eventfd for the life of the process, never closed: a mailbox's wake
    // timer may still be writing to it after the run has let go of its boxes,
    // and a closed number could by then name another file.
    static const int wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    for (Mailbox* m : {&console.Box(), dialog.get()}) m->SetWakeup([] { WakeRun(wakeFd); });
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
    } release{{&console.Box(), dialog.get()}};

    int status = kExitOk;
    bool started = false;
    {
        CTestControl control;
        control.SetHeadless(true);
        const int addressBytes =
            options_.protocolIndex == 0 ? kIec104AddressBytes : kIec101AddressBytes;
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
        started = control.Start(options_.protocolIndex);
        IOrvoMaster* master = started ? control.Master() : nullptr;
        std::shared_ptr<const LinkStats> stats;
        const auto begun = Clock::now();
        ActionSequence sequence(options_.actions, options_.actionTimeoutMs);
        std::string linkProblem;
        if (started) {
            stats = master->SharedStats();
            master->ControlDialog.Set(dialog);
            master->SetpointDialog.Set(dialog);
            while (Clock::now() < end && sequence.Failure().empty() && g_stopSignal.load() == 0) {
                // An action to start or to see confirmed is checked every 20 ms;
                // a run that only watches sleeps until something arrives.
                waitForWork(
                    sequence.Waiting() && sequence.Deadline() < end ? sequence.Deadline() : end,
                    sequence.Acting() ? std::chrono::milliseconds(20) : std::chrono::hours(24));
                std::vector<AsduSeen> seen;
                if (sequence.ConfirmByFrame()) {
                    console.Drain([&](const std::string& line) {
                        if (auto a = control.Classify(line)) seen.push_back(*a);
                    });
                } else {
                    console.Drain();
                }
                captureReports();
                if (!linkCameUp_ && control.LinkUp()) linkCameUp_ = true;
                sequence.Check(*dialog, seen);
                sequence.StartNext(control, *master, *dialog);
            }
            if (!linkCameUp_ && control.LinkUp()) linkCameUp_ = true;
            master->ControlDialog.Clear();
            master->SetpointDialog.Clear();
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
            reason = parameters ? "parameter file " + paramPath + ": " + control.ParameterRefusal()
                     : !badAction.empty() ? badAction
                                          : "the master could not be started";
            status = parameters || !badAction.empty() ? kExitBadUsage : kExitFailed;
        } else {
            const auto ran =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begun);
            PrintStatLines(out_, stats->Snapshot(), static_cast<uint64_t>(ran.count()));
            const int stopSignal = g_stopSignal.load();
            if (stopSignal != 0) {
                reason = std::string("stopped by ") + SignalName(stopSignal);
                status = kExitSignalBase + stopSignal;
            } else if (!sequence.Failure().empty()) {
                reason = sequence.Failure();
                status = kExitFailed;
            } else if (!linkCameUp_) {
                reason = "the link never came up";
                if (!linkProblem.empty()) reason += ": " + linkProblem;
                status = kExitFailed;
            } else if (const HeadlessAction* a = sequence.Unconfirmed()) {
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

}  // namespace orvo
