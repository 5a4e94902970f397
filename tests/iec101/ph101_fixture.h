#pragma once
// A balanced master against the outstation simulator on a pty, both driven
// turn by turn on the test thread with one fake clock.

#include <gtest/gtest.h>
#include <poll.h>

#include <memory>
#include <string>
#include <vector>

#include "iec101/iec101_params.h"
#include "iec101/ph101_thread.h"
#include "platform/clock.h"
#include "runtime/config_mgr.h"
#include "runtime/records.h"
#include "runtime/wnd_info.h"
#include "sim/iec101/iec101_outstation.h"
#include "support/recording_window.h"

namespace orvo::ph101test {

using sim::Bytes;

class Ph101Fixture : public ::testing::Test {
protected:
    void SetUp() override { CConfigMgr::Instance().ParseFlag = true; }
    void TearDown() override {
        if (master) master->ExitInstance();
        dataReg.Unregister();
        viewReg.Unregister();
        outReg.Unregister();
    }

    // Opens the simulator and starts the master on its device.
    void Start(sim::Iec101SimOptions options = {}, Json::Value params = Json::objectValue) {
        options.balanced = true;
        station = std::make_unique<sim::CIec101Outstation>(options);
        station->SetClock(&clock);
        std::string error;
        ASSERT_TRUE(station->Open(error)) << error;
        params["device"] = station->DevicePath();
        master = std::make_unique<CPh101Thread>();
        master->SetParams(ReadIec101Params(params, true));
        master->SetClock(&clock);
        ASSERT_TRUE(master->InitInstance());
        Collect();
    }

    // Lets both sides exchange what they have, without moving the clock.
    void Settle() {
        int quiet = 0;
        while (quiet < 2) {
            const size_t before = Progress();
            pollfd p{station->ControllerFd(), POLLIN, 0};
            ::poll(&p, 1, 3);
            station->Step();
            master->RunOnce(3);
            quiet = Progress() == before ? quiet + 1 : 0;
        }
        Collect();
    }
    // Moves the clock in steps no longer than the master's 1000 ms cap per pass.
    void Advance(uint32_t ms, uint32_t step = 100) {
        for (uint32_t done = 0; done < ms;) {
            const uint32_t d = std::min(step, ms - done);
            clock.Advance(d);
            done += d;
            Settle();
        }
    }

    // Frames the master sent, as the outstation heard them.
    std::vector<Bytes> Heard() const { return station->ReceivedFrames(); }
    size_t CountHeard(const Bytes& frame) const {
        size_t n = 0;
        for (const Bytes& f : Heard()) n += f == frame;
        return n;
    }
    bool Posted(const std::string& text, int32_t colour) const {
        return test::HasLine(lines, text, colour);
    }
    size_t CountPosted(const std::string& text) const {
        size_t n = 0;
        for (const test::PostedLine& l : lines) n += l.text == text;
        return n;
    }

    platform::FakeClock clock;
    test::RecordingWindow out, view, data;
    CWndInfo outReg{VIEW_OUTPUT, &out};
    CWndInfo viewReg{VIEW_MESSAGES, &view};
    CWndInfo dataReg{VIEW_DATA, &data};
    std::unique_ptr<sim::CIec101Outstation> station;
    std::unique_ptr<CPh101Thread> master;
    std::vector<test::PostedLine> lines;  // output pane and message view, in order of arrival
    std::vector<PointUpdate> points;

private:
    size_t Progress() const {
        return station->ReceivedFrames().size() + station->SentFrames().size() +
               static_cast<size_t>(master->ReceivedBytes());
    }
    void Collect() {
        for (test::RecordingWindow* box : {&out, &view}) {
            const std::vector<test::PostedLine> taken = box->TakeLines();
            lines.insert(lines.end(), taken.begin(), taken.end());
        }
        const std::vector<PointUpdate> taken = data.TakePoints();
        points.insert(points.end(), taken.begin(), taken.end());
    }
};

}  // namespace orvo::ph101test
