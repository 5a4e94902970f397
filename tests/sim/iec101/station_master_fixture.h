#pragma once
// The simulator and the unbalanced master on one pty, both on a fake clock and
// driven from the test thread: each Run step advances the clock and lets both
// sides take turns until neither hears anything more.

#include <gtest/gtest.h>
#include <poll.h>

#include <memory>
#include <vector>

#include "iec101/iec101_params.h"
#include "iec101/iec101_thread.h"
#include "platform/clock.h"
#include "runtime/mailbox.h"
#include "runtime/records.h"
#include "runtime/wnd_info.h"
#include "sim/iec101/iec101_outstation.h"

namespace orvo::sim::testing {

class StationAndMaster : public ::testing::Test {
protected:
    // The station with `options` (made unbalanced) and the master on its device.
    void Start(Iec101SimOptions options) {
        options.balanced = false;
        station = std::make_unique<CIec101Outstation>(options);
        station->SetClock(&clock);
        std::string error;
        ASSERT_TRUE(station->Open(error)) << error;
        Json::Value params;
        params["device"] = station->DevicePath();
        params["is_polling_kwh"] = 1;
        master = std::make_unique<CIec101Thread>();
        master->SetParams(ReadIec101Params(params, false));
        master->SetClock(&clock);
        ASSERT_TRUE(master->InitInstance());
    }

    void TearDown() override {
        if (master) master->ExitInstance();
        dataReg.Unregister();
        outReg.Unregister();
    }

    // Fake time in steps of 100 ms; after each, both sides settle and the
    // point updates are collected in `points`.
    void Run(int ms) {
        for (int t = 0; t < ms; t += 100) {
            clock.Advance(100);
            Settle();
            for (WindowMessage& m : data.TakeBatch())
                if (auto* u = std::get_if<PointUpdate>(&m.payload)) points.push_back(*u);
        }
    }

    // Both sides take turns until two turns pass with nothing heard.
    void Settle() {
        for (int quiet = 0; quiet < 2;) {
            const size_t before = Heard();
            pollfd p{station->ControllerFd(), POLLIN, 0};
            ::poll(&p, 1, 3);
            station->Step();
            master->RunOnce(3);
            quiet = Heard() == before ? quiet + 1 : 0;
        }
    }

    Mailbox out, data;
    CWndInfo outReg{VIEW_OUTPUT, &out}, dataReg{VIEW_DATA, &data};
    platform::FakeClock clock;
    std::unique_ptr<CIec101Outstation> station;
    std::unique_ptr<CIec101Thread> master;
    std::vector<PointUpdate> points;

private:
    size_t Heard() const { return station->ReceivedFrames().size() + master->ReceivedBytes(); }
};

}  // namespace orvo::sim::testing
