#pragma once
// A private configuration folder per test, the output pane as a recording
// window, and message boxes answered by a recorder.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/records.h"
#include "runtime/wnd_info.h"
#include "support/message_box_recorder.h"
#include "support/recording_window.h"
#include "support/temp_config.h"

namespace orvo::test {

class ConfigFixture : public ::testing::Test {
protected:
    void SetUp() override {
        config_ = std::make_unique<TempConfig>();
        root_ = config_->Root().string();
        dir_ = config_->Dir().string() + "/";
        recorder_ = std::make_unique<MessageBoxRecorder>();
        outputReg_ = std::make_unique<CWndInfo>(VIEW_OUTPUT, &output_);
    }

    void TearDown() override {
        outputReg_->Unregister();
        outputReg_.reset();
        recorder_.reset();
        config_.reset();
    }

    std::string Path(const std::string& name) const { return dir_ + name; }
    void WriteFile(const std::string& name, const std::string& bytes) const {
        config_->Write(name, bytes);
    }
    static std::string ReadFile(const std::string& path) { return TempConfig::ReadFile(path); }

    std::vector<PostedLine> TakeOutput() { return output_.TakeLines(WM_OUTPUT_TEXT); }
    // The texts of the message boxes shown so far.
    std::vector<std::string> Boxes() const { return recorder_->Texts(); }

    std::string root_;
    std::string dir_;
    RecordingWindow output_;

private:
    std::unique_ptr<TempConfig> config_;
    std::unique_ptr<MessageBoxRecorder> recorder_;
    std::unique_ptr<CWndInfo> outputReg_;
};

}  // namespace orvo::test
