#pragma once
// What the view tests share: a private configuration folder, message boxes
// and file dialogs answered by recorders, and an optional stand-in output
// pane that keeps the lines posted to it.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QString>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/local_time.h"
#include "runtime/records.h"
#include "runtime/wnd_info.h"
#include "support/gui_test_env.h"
#include "support/message_box_recorder.h"
#include "support/recording_window.h"
#include "support/temp_config.h"
#include "views/file_dialog.h"

namespace orvo::gui::testing {

using test::PostedLine;

class ViewsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        config_ = std::make_unique<test::TempConfig>();
        root_ = config_->Root().string();
        dir_ = config_->Dir().string() + "/";
        recorder_ = std::make_unique<test::MessageBoxRecorder>();
        previousDialogs_ =
            SetFileDialogPresenter([this](QWidget*, const FileDialogRequest& request) {
                requests_.push_back(request);
                if (answers_.empty()) return QString();
                QString answer = answers_.front();
                answers_.pop_front();
                return answer;
            });
    }

    void TearDown() override {
        if (outputReg_) outputReg_->Unregister();
        SetFileDialogPresenter(previousDialogs_);
        recorder_.reset();
        platform::SetLocalTimeSource({});
        config_.reset();
    }

    // Runs the queued drains of every mailbox window.
    static void Process() {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    std::string Path(const std::string& name) const { return dir_ + name; }

    void WriteFile(const std::string& path, const std::string& bytes) const {
        test::TempConfig::WriteFile(path, bytes);
    }
    static std::string ReadFile(const std::string& path) {
        return test::TempConfig::ReadFile(path);
    }

    // Stands in for the output pane from now on.
    void CaptureOutput() {
        if (!outputReg_) outputReg_ = std::make_unique<CWndInfo>(VIEW_OUTPUT, &output_);
    }

    std::vector<PostedLine> TakeOutput() { return output_.TakeLines(WM_OUTPUT_TEXT); }
    // The texts of the message boxes shown so far.
    std::vector<std::string> Boxes() const { return recorder_->Texts(); }

    std::string root_;
    std::string dir_;
    std::deque<QString> answers_;  // what the file dialogs answer, in turn; none: cancel
    std::vector<FileDialogRequest> requests_;

private:
    std::unique_ptr<test::TempConfig> config_;
    std::unique_ptr<test::MessageBoxRecorder> recorder_;
    test::RecordingWindow output_;
    std::unique_ptr<CWndInfo> outputReg_;
    FileDialogPresenter previousDialogs_;
};

}  // namespace orvo::gui::testing
