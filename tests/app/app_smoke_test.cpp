// The program under a real X server (CTest runs this under xvfb-run with
// ORVO_SMOKE_PROGRAM naming the built orvo): it starts a run against its
// in-process simulator, grabs its window, and the picture is a window full of
// coloured text drawn in fonts that cover the operator texts.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QImage>
#include <QProcess>
#include <QSet>
#include <filesystem>
#include <fstream>

#include "support/gui_test_env.h"
#include "views/fonts.h"

namespace orvo::gui {
namespace {

namespace fs = std::filesystem;

// A loopback port nobody listens on right now.
int FreePort() {
    // The port in the zeroed address is 0, which makes the kernel pick a free one at bind;
    // getsockname then reads back which it was. The socket is closed before returning so that the
    // program under test can listen on that port.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
        ::close(fd);
        // No real port is 0, so the caller can tell failure by it.
        return 0;
    }
    ::close(fd);
    return ntohs(addr.sin_port);
}

TEST(AppSmokeTest, OrvoRunsAgainstTheSimulatorUnderX) {
    const char* program = std::getenv("ORVO_SMOKE_PROGRAM");
    // Without the variable, as when the test binary is run by hand, the test is skipped rather
    // than failed.
    if (program == nullptr) GTEST_SKIP() << "run by CTest under xvfb-run (orvo_xvfb_smoke)";
    testing::App();
    // The process id keeps runs at the same time apart; remove_all clears what an earlier process
    // with the same id may have left.
    const fs::path dir = fs::temp_directory_path() / ("orvo-smoke-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "config");
    // The program gets a copy of the shipped configuration, so the edits below leave the source
    // tree untouched.
    for (const auto& entry : fs::directory_iterator(fs::path(ORVO_SOURCE_DIR) / "config")) {
        fs::copy_file(entry.path(), dir / "config" / entry.path().filename());
    }
    Json::Value params;
    std::ifstream(dir / "config" / "protocals.json") >> params;
    const int port = FreePort();
    ASSERT_NE(port, 0);
    params["iec104_master"]["remote_addr"] = "127.0.0.1";
    params["iec104_master"]["remote_port"] = port;
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before the program starts and reads it.
    std::ofstream(dir / "config" / "protocals.json", std::ios::trunc) << params;

    const QString png = QString::fromStdString((dir / "window.png").string());
    QProcess orvo;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");  // the X server, not the offscreen plugin
    orvo.setProcessEnvironment(env);
    // The program's own output goes to the test's output, where it helps to explain a failure.
    orvo.setProcessChannelMode(QProcess::ForwardedChannels);
    orvo.start(program, {"--simulator", "--start", "--config",
                         QString::fromStdString((dir / "config").string()), "--layout",
                         QString::fromStdString((dir / "orvo.xml").string()), "--grab", png,
                         "--grab-delay", "1500"});
    ASSERT_TRUE(orvo.waitForStarted(10000));
    // Allows 90 seconds for start, link, the 1500 ms grab delay and the close. The picture and the
    // layout file are looked at only after the process has ended.
    ASSERT_TRUE(orvo.waitForFinished(90000));
    EXPECT_EQ(orvo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(orvo.exitCode(), 0) << "0: the link came up and the window was grabbed";
    EXPECT_TRUE(fs::exists(dir / "orvo.xml")) << "the layout is saved on close";

    QImage image(png);
    ASSERT_FALSE(image.isNull());
    EXPECT_GE(image.width(), 640);
    EXPECT_GE(image.height(), 480);
    // With 32 bits per pixel guaranteed, each scan line can be read as an array of QRgb.
    image = image.convertToFormat(QImage::Format_RGB32);
    QSet<QRgb> colours;
    qint64 reddish = 0, bluish = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = line[x];
            colours.insert(c);
            // The limits ask for a strong colour, so grey and white text or background does not
            // count: (200, 40, 40) is reddish, (255, 255, 255) is neither. No pixel can be both,
            // as each test needs the other's main channel below 90.
            if (qRed(c) > 180 && qGreen(c) < 90 && qBlue(c) < 90) ++reddish;  // received frames
            if (qBlue(c) > 180 && qRed(c) < 90 && qGreen(c) < 90) ++bluish;   // sent frames
        }
    }
    EXPECT_GT(colours.size(), 64) << "a blank or single-colour window";
    EXPECT_GT(reddish, 200);
    EXPECT_GT(bluish, 200);

    for (const char* text :
         {"输出窗口已就绪。", "选择协议：", "报文窗口", "遥信遥测遥脉遥控遥调"}) {
        // Checks the fonts themselves, since the pixel counts above would also be met by coloured
        // boxes drawn in place of missing glyphs.
        EXPECT_TRUE(FaceRenders(FontFace::Song, QString::fromUtf8(text))) << text;
    }
    EXPECT_TRUE(FaceRenders(FontFace::Kai, "科技永无止境"));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace orvo::gui
