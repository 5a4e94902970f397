#pragma once
// A 104 master driven turn by turn on a fake clock against the in-process
// outstation on loopback, with one mailbox standing in for the output pane,
// the message view and the data pane (so posting order is kept across them).

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "iec104/iec104_frame.h"
#include "iec104/iec104_thread.h"
#include "platform/clock.h"
#include "runtime/config_mgr.h"
#include "runtime/wnd_info.h"
#include "sim/iec104/iec104_outstation.h"
#include "support/command_outcomes.h"
#include "support/recording_window.h"

namespace orvo::test {

class MasterFixture : public ::testing::Test {
protected:
    void SetUp() override {
        CConfigMgr::Instance().ParseFlag = true;
        regOut_ = std::make_unique<CWndInfo>(VIEW_OUTPUT, &box_);
        regMsg_ = std::make_unique<CWndInfo>(VIEW_MESSAGES, &box_);
        regData_ = std::make_unique<CWndInfo>(VIEW_DATA, &box_);
    }

    void TearDown() override {
        if (master_) {
            master_->ExitInstance();
            master_.reset();
        }
        if (sim_) sim_->Stop();
        regOut_->Unregister();
        regMsg_->Unregister();
        regData_->Unregister();
        regCommands_.reset();
        CConfigMgr::Instance().ParseFlag = false;
    }

    void StartSim(sim::Iec104OutstationConfig config = {}) {
        sim_ = std::make_unique<sim::CIec104Outstation>(std::move(config));
        std::string error;
        ASSERT_TRUE(sim_->Start(&error)) << error;
    }

    // Parameters pointing at the simulator; `change` adjusts them.
    void StartMaster(std::function<void(Iec104Params&)> change = {}) {
        Iec104Params p;
        p.remoteAddr = "127.0.0.1";
        p.remotePort = sim_ ? sim_->Port() : 1;
        if (change) change(p);
        master_ = std::make_unique<CIec104Thread>();
        master_->SetClock(&clock_);
        master_->SetParams(p);
        ASSERT_TRUE(master_->InitInstance());
    }

    void Turn(int n = 1) {
        for (int i = 0; i < n; ++i) {
            master_->RunOnce(5);
            Collect();
        }
    }

    // Runs loop turns until `done` holds; the bound only keeps a broken run finite.
    bool PumpUntil(const std::function<bool()>& done, int maxTurns = 600) {
        for (int i = 0; i < maxTurns; ++i) {
            Collect();
            if (done()) return true;
            Turn();
        }
        Collect();
        return done();
    }

    bool LinkActive() { return master_->GetLinkState() == LINK_ACTIVE; }

    void BringUp() {
        ASSERT_TRUE(PumpUntil([&] { return LinkActive(); }));
    }

    void Collect() {
        PostedBatch batch = box_.Take();
        turnLines_ += static_cast<int>(batch.lines.size());
        lines_.insert(lines_.end(), batch.lines.begin(), batch.lines.end());
        lineMsgs_.insert(lineMsgs_.end(), batch.lineMsgs.begin(), batch.lineMsgs.end());
        updates_.insert(updates_.end(), batch.points.begin(), batch.points.end());
    }

    bool HasLine(const std::string& text, int32_t colour = -1) const {
        return test::HasLine(lines_, text, colour);
    }
    int CountContaining(const std::string& part) const {
        return test::CountContaining(lines_, part);
    }
    int IndexOf(const std::string& text) const { return test::IndexOf(lines_, text); }

    // Frames the master sent, as seen by the simulator.
    std::vector<std::vector<uint8_t>> SentIFrames(uint8_t ti) const {
        std::vector<std::vector<uint8_t>> out;
        for (auto& f : sim_->ReceivedFrames()) {
            if (f.size() > 6 && iec104::FormatOf(f[2]) == iec104::FRAME_I && f[6] == ti) {
                out.push_back(f);
            }
        }
        return out;
    }
    bool SimGot(const std::function<bool(const std::vector<uint8_t>&)>& match) const {
        for (auto& f : sim_->ReceivedFrames()) {
            if (match(f)) return true;
        }
        return false;
    }
    bool PumpUntilSimGot(const std::function<bool(const std::vector<uint8_t>&)>& match) {
        return PumpUntil([&] { return SimGot(match); });
    }

    // From now on the command events are collected for Outcomes.
    void FollowCommands() { regCommands_ = std::make_unique<CWndInfo>(VIEW_COMMANDS, &commands_); }
    // The command events posted since the last call (support/command_outcomes.h).
    std::vector<std::string> Outcomes() { return OutcomesOf(commands_.TakeBatch()); }

    platform::FakeClock clock_{100000};
    RecordingWindow box_{1000000};
    RecordingWindow commands_{1000000};
    std::unique_ptr<CWndInfo> regOut_, regMsg_, regData_, regCommands_;
    std::unique_ptr<sim::CIec104Outstation> sim_;
    std::unique_ptr<CIec104Thread> master_;
    std::vector<PostedLine> lines_;
    std::vector<uint32_t> lineMsgs_;  // beside lines_: the message of each
    std::vector<PointUpdate> updates_;
    int turnLines_ = 0;
};

inline std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
    std::vector<uint8_t> v;
    for (int b : list) v.push_back(static_cast<uint8_t>(b));
    return v;
}

}  // namespace orvo::test
