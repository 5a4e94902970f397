#pragma once
// A main frame over a configuration folder of its own (the shipped catalogue
// and point files, a parameter file the test writes), with message boxes
// recorded and the layout file in the same folder.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/main_frame.h"
#include "runtime/config_mgr.h"
#include "sim/iec104/iec104_outstation.h"
#include "support/gui_test_env.h"
#include "support/message_box_recorder.h"
#include "support/temp_config.h"
#include "views/line_view.h"

namespace orvo::gui::testing {

namespace fs = std::filesystem;

// Runs the event loop until `done` holds or `timeoutMs` passes.
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

inline void Settle() {
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// All text a pane or view shows in its line views.
inline std::string TextOf(const QWidget* widget) {
    if (widget == nullptr) return {};
    std::string text;
    for (const CLineView* lines : widget->findChildren<CLineView*>()) text += lines->AllText();
    return text;
}

inline bool Shows(const QWidget* widget, const std::string& text) {
    return TextOf(widget).find(text) != std::string::npos;
}

// Rows in every table of a widget.
inline int TableRows(const QWidget* widget) {
    int rows = 0;
    for (auto* view : widget->findChildren<QAbstractItemView*>()) {
        if (view->model() != nullptr) rows += view->model()->rowCount();
    }
    return rows;
}

class MainFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        config_ = std::make_unique<test::TempConfig>(test::TempConfig::Shipped);
        dir_ = config_->Root();
        recorder_ = std::make_unique<test::MessageBoxRecorder>();
    }

    void TearDown() override {
        frame_.reset();
        Settle();
        recorder_.reset();
        config_.reset();
    }

    void WriteParams(const std::string& json) { config_->WriteParams(json); }
    std::string LayoutPath() const { return (dir_ / "orvo.xml").string(); }

    // A frame as the program makes it, with its posted start-up handled.
    CMainFrame& Open() {
        MainFrameOptions options;
        options.layoutPath = LayoutPath();
        frame_ = std::make_unique<CMainFrame>(options);
        // The offscreen screen is smaller than the frame's first size.
        if (!frame_->LayoutRestored()) frame_->resize(1280, 800);
        frame_->show();
        Settle();
        return *frame_;
    }
    void CloseFrame() {
        frame_->close();
        frame_.reset();
        Settle();
    }

    std::unique_ptr<test::TempConfig> config_;
    fs::path dir_;
    std::unique_ptr<CMainFrame> frame_;
    std::unique_ptr<test::MessageBoxRecorder> recorder_;
    const std::vector<test::RecordedBox>& Boxes() const { return recorder_->boxes; }
};

// A frame whose parameter file points the 104 master at a simulator on loopback.
class StationFrameTest : public MainFrameTest {
protected:
    void StartStation(sim::Iec104OutstationConfig config) {
        station_ = std::make_unique<sim::CIec104Outstation>(std::move(config));
        ASSERT_TRUE(station_->Start());
        WriteParams(R"({"iec104_master": {"remote_addr": "127.0.0.1", "remote_port": )" +
                    std::to_string(station_->Port()) + "}}");
    }
    void TearDown() override {
        MainFrameTest::TearDown();
        if (station_) station_->Stop();
    }
    std::unique_ptr<sim::CIec104Outstation> station_;
};

}  // namespace orvo::gui::testing
