#pragma once
// What the view tests share: a private configuration folder, message boxes
// and file dialogs answered by recorders, and an optional stand-in output
// pane that keeps the lines posted to it.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QString>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/gui_test_env.h"
#include "platform/local_time.h"
#include "platform/message_box.h"
#include "runtime/config_mgr.h"
#include "runtime/mailbox.h"
#include "runtime/records.h"
#include "runtime/wnd_info.h"
#include "views/file_dialog.h"

namespace orvo::gui::testing {

struct PostedLine {
    std::string text;  // without the CR LF
    int32_t colour;
    bool operator==(const PostedLine&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const PostedLine& l) {
    return os << "{" << l.text << ", 0x" << std::hex << l.colour << std::dec << "}";
}

class ViewsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        char pattern[] = "/tmp/orvo_views_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        dir_ = root_ + "/config/";
        std::filesystem::create_directories(dir_);
        CConfigMgr::Instance().SetConfigDir(dir_);
        previousBoxes_ = platform::SetMessageBoxPresenter(
            [this](const std::string& text, const std::string&, platform::MessageBoxIcon,
                   platform::MessageBoxButtons) {
                boxes_.push_back(text);
                return platform::MessageBoxResult::Ok;
            });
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
        platform::SetMessageBoxPresenter(previousBoxes_);
        platform::SetLocalTimeSource({});
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    // Runs the queued drains of every mailbox window.
    static void Process() {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    std::string Path(const std::string& name) const { return dir_ + name; }

    void WriteFile(const std::string& path, const std::string& bytes) const {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream buf;
        buf << in.rdbuf();
        return buf.str();
    }

    // Stands in for the output pane from now on.
    void CaptureOutput() {
        if (!outputReg_) outputReg_ = std::make_unique<CWndInfo>(VIEW_OUTPUT, &output_);
    }

    std::vector<PostedLine> TakeOutput() {
        std::vector<PostedLine> lines;
        for (WindowMessage& m : output_.TakeBatch()) {
            const auto* b = std::get_if<TextBuffer>(&m.payload);
            if (m.msg != WM_OUTPUT_TEXT || b == nullptr) continue;
            std::string text = b->text;
            if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
                text.resize(text.size() - 2);
            lines.push_back({text, b->colour});
        }
        return lines;
    }

    std::string root_;
    std::string dir_;
    std::vector<std::string> boxes_;
    std::deque<QString> answers_;  // what the file dialogs answer, in turn; none: cancel
    std::vector<FileDialogRequest> requests_;

private:
    Mailbox output_;
    std::unique_ptr<CWndInfo> outputReg_;
    platform::MessageBoxPresenter previousBoxes_;
    FileDialogPresenter previousDialogs_;
};

}  // namespace orvo::gui::testing
