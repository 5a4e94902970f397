#pragma once
// A private configuration folder per test, the output pane as a mailbox, and
// message boxes answered by a recorder.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/message_box.h"
#include "runtime/config_mgr.h"
#include "runtime/mailbox.h"
#include "runtime/records.h"
#include "runtime/wnd_info.h"

namespace orvo::test {

struct OutputLine {
    std::string text;  // without the CR LF
    int32_t colour;
};

class ConfigFixture : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/orvo_cfg_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        dir_ = root_ + "/config/";
        std::filesystem::create_directories(dir_);
        CConfigMgr::Instance().SetConfigDir(dir_);
        CConfigMgr::Instance().ResetState();
        previousBoxes_ = platform::SetMessageBoxPresenter(
            [this](const std::string& text, const std::string&, platform::MessageBoxIcon,
                   platform::MessageBoxButtons) {
                boxes_.push_back(text);
                return platform::MessageBoxResult::Ok;
            });
        outputReg_ = std::make_unique<CWndInfo>(VIEW_OUTPUT, &output_);
    }

    void TearDown() override {
        outputReg_->Unregister();
        outputReg_.reset();
        platform::SetMessageBoxPresenter(previousBoxes_);
        CConfigMgr::Instance().ResetState();
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    std::string Path(const std::string& name) const { return dir_ + name; }

    void WriteFile(const std::string& name, const std::string& bytes) const {
        std::ofstream out(Path(name), std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream buf;
        buf << in.rdbuf();
        return buf.str();
    }

    std::vector<OutputLine> TakeOutput() {
        std::vector<OutputLine> lines;
        for (WindowMessage& m : output_.TakeBatch()) {
            if (m.msg != WM_OUTPUT_TEXT) continue;
            const auto& b = std::get<TextBuffer>(m.payload);
            std::string text = b.text;
            if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
                text.resize(text.size() - 2);
            lines.push_back({text, b.colour});
        }
        return lines;
    }

    std::string root_;
    std::string dir_;
    std::vector<std::string> boxes_;
    Mailbox output_;

private:
    std::unique_ptr<CWndInfo> outputReg_;
    platform::MessageBoxPresenter previousBoxes_;
};

}  // namespace orvo::test
