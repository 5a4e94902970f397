// A capture read back in the window waits for the message view: while the
// view has more lines waiting than its bound, the reading holds, nothing is
// dropped on the way, and closing the window ends a held reading.

#include "app/capture_files.h"

#include <QTabWidget>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "app/main_frame_fixture.h"
#include "capture/capture_fixture.h"
#include "views/file_dialog.h"
#include "views/logger_view.h"
#include "views/resource_ids.h"

namespace orvo::gui::testing {
namespace {

// A 104 connection whose device sends `frames` I-frames, one segment each.
std::string DeviceFrames(int frames) {
    using namespace capture;
    const Endpoint m = capture::test::Ep("127.0.0.1", 41000);
    const Endpoint d = capture::test::Ep("127.0.0.1", 2404);
    capture::test::CaptureBuilder b;
    uint32_t mseq = 100, dseq = 900;
    b.Add(m, d, mseq++, 0, kTcpSyn, {});
    b.Add(d, m, dseq++, mseq, kTcpSyn | kTcpAck, {});
    b.Add(m, d, mseq, dseq, kTcpPsh | kTcpAck, {0x68, 0x04, 0x07, 0x00, 0x00, 0x00});
    mseq += 6;
    for (int i = 0; i < frames; ++i) {
        const uint16_t ns = static_cast<uint16_t>((i & 0x7FFF) << 1);
        const std::vector<uint8_t> apdu = {0x68,
                                           0x0E,
                                           static_cast<uint8_t>(ns),
                                           static_cast<uint8_t>(ns >> 8),
                                           0x00,
                                           0x00,
                                           0x01,
                                           0x01,
                                           0x03,
                                           0x00,
                                           0x01,
                                           0x00,
                                           0x01,
                                           0x00,
                                           0x00,
                                           0x01};
        b.Add(d, m, dseq, mseq, kTcpPsh | kTcpAck, apdu);
        dseq += static_cast<uint32_t>(apdu.size());
    }
    return b.Write("held-" + std::to_string(frames) + ".pcap");
}

class CaptureFilesTest : public MainFrameTest {
protected:
    void SetUp() override {
        MainFrameTest::SetUp();
        path_ = DeviceFrames(1200);
        files_.onReadingDone = [this] { done_.store(true); };
    }
    void TearDown() override {
        files_.Cancel();
        MainFrameTest::TearDown();
        std::remove(path_.c_str());
    }
    // The view as the reading sees it: `behind` lines waiting; counts the looks.
    std::function<size_t()> View() {
        return [this] {
            looks_.fetch_add(1);
            return behind_.load();
        };
    }

    std::string path_;
    CCaptureFiles files_;
    std::atomic<bool> done_{false};
    std::atomic<size_t> behind_{CCaptureFiles::kMaxPendingLines + 1};
    std::atomic<int> looks_{0};
};

TEST_F(CaptureFilesTest, TheReadingHoldsWhileTheViewIsBehindAndGoesOnAfter) {
    ASSERT_TRUE(files_.Open(path_, View()));
    // Held: it keeps looking at the view and does not finish.
    ASSERT_TRUE(WaitUntil([&] { return looks_.load() >= 3; }));
    EXPECT_FALSE(done_.load());
    EXPECT_TRUE(files_.Reading());
    EXPECT_FALSE(files_.Open(path_, View())) << "one reading at a time";

    behind_.store(CCaptureFiles::kMaxPendingLines);  // at the bound: room again
    EXPECT_TRUE(WaitUntil([&] { return done_.load(); }));
    EXPECT_FALSE(files_.Reading());
}

TEST_F(CaptureFilesTest, CancelEndsAHeldReading) {
    ASSERT_TRUE(files_.Open(path_, View()));
    ASSERT_TRUE(WaitUntil([&] { return looks_.load() >= 1; }));
    files_.Cancel();
    EXPECT_TRUE(WaitUntil([&] { return done_.load(); }));
    EXPECT_FALSE(files_.Reading());
}

// The window's own view: every frame of the file reaches it, none dropped.
TEST_F(CaptureFilesTest, EveryFrameReachesTheMessageView) {
    CMainFrame& frame = Open();
    const FileDialogPresenter previous = SetFileDialogPresenter(
        [&](QWidget*, const FileDialogRequest&) { return QString::fromStdString(path_); });
    frame.Action(ids::ID_FILE_OPEN_CAPTURE)->trigger();
    SetFileDialogPresenter(previous);
    ASSERT_TRUE(WaitUntil([&] { return frame.Action(ids::ID_START_TEST)->isEnabled(); }, 20000));
    auto received = [&] {
        const std::string text = TextOf(frame.DocumentView(DocKind::Messages));
        size_t frames = 0;
        for (size_t at = text.find("接收>> 68 0E"); at != std::string::npos;
             at = text.find("接收>> 68 0E", at + 1)) {
            ++frames;
        }
        return frames;
    };
    EXPECT_TRUE(WaitUntil([&] { return received() == 1200u; })) << received();
    auto* view = qobject_cast<CLoggerView*>(frame.DocumentView(DocKind::Messages));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->LinesDropped(), 0u);
    // The tab and the window name the file while it is shown.
    const std::string name = std::filesystem::path(path_).filename().string();
    EXPECT_EQ(view->windowTitle().toStdString(), "报文窗口 - " + name);
    EXPECT_TRUE(WaitUntil([&] {
        return frame.windowTitle().toStdString().find("[报文窗口 - " + name + "]") !=
               std::string::npos;
    })) << frame.windowTitle().toStdString();
    EXPECT_NE(
        frame.Documents()->tabText(frame.Documents()->currentIndex()).toStdString().find(name),
        std::string::npos);
    view->OnClear();
    EXPECT_EQ(view->windowTitle().toStdString(), "报文窗口");
}

}  // namespace
}  // namespace orvo::gui::testing
