// orvo-cli --read-capture: a capture file decoded into the console and the
// points table as a run would print them; nothing connects anywhere.

#include <json/value.h>

#include "config/param_file.h"
#include "runtime/config_mgr.h"
#include "runtime/records.h"
#include "runtime/wnd_info.h"
#include "session/capture_replay.h"
#include "session/headless_console.h"
#include "session/headless_run.h"

namespace orvo {

int CHeadlessRun::RunReplay(std::string& reason) {
    // The parameter file was checked before: its bases and field sizes number the points.
    Json::Value root;
    ReadParamObject(root);
    int status = kExitOk;
    {
        CHeadlessConsole console(out_, points_);
        if (check_)
            console.SetPointObserver(
                [this](const PointUpdate& u) { check_->Observe(u, CheckNowMs()); });
        CaptureReplayOptions options;
        options.path = options_.readCapture;
        options.port = options_.capturePort;
        if (options_.protocolGiven) options.protocol = options_.protocol;
        const capture::ReadResult result = ReplayCapture(options, root, [&] { console.Drain(); });
        if (!result.ok) CWndInfo::PostOutputText(result.error, COLOR_RED);
        const std::string notFollowed = CaptureNotFollowedText(result);
        if (!notFollowed.empty()) CWndInfo::PostOutputText(notFollowed, COLOR_RED);
        CWndInfo::PostOutputText(CaptureReplaySummary(result), COLOR_BLUE);
        console.Drain();
        console.Close();
        PrintCheck();
        if (!result.ok) {
            reason = result.error;
            status = kExitFailed;
        } else if (result.connections == 0) {
            reason = "no connection of the ports read in " + options_.readCapture;
            status = kExitFailed;
        }
    }
    CConfigMgr::Instance().ParseFlag = false;
    if (!options_.pointsCsv.empty() && !WritePointsCsv(options_.pointsCsv, points_) &&
        status == kExitOk) {
        reason = "cannot write " + options_.pointsCsv;
        status = kExitFailed;
    }
    return status;
}

}  // namespace orvo
