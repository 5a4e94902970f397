// A run over TLS from the window: the status bar marks the secured link, with
// its version and cipher on hover, and so does the title; a plain link and
// the end of the run take the mark away.

#include <QLabel>
#include <QStatusBar>

#include "app/main_frame.h"
#include "app/main_frame_fixture.h"
#include "support/tls_fixture.h"
#include "views/resource_ids.h"

namespace orvo::gui::testing {
namespace {

using namespace ids;

QLabel* SecuredMark(CMainFrame& frame) {
    for (QLabel* label : frame.statusBar()->findChildren<QLabel*>()) {
        if (label->accessibleName() == QString::fromUtf8("链路加密")) return label;
    }
    return nullptr;
}

TEST_F(StationFrameTest, ASecuredLinkIsMarkedInTheStatusBarAndTheTitle) {
    const test::TlsFiles& f = test::TlsFiles::Get();
    sim::Iec104OutstationConfig config;
    config.tls = test::StationTls(f.station, f.stationKey);
    StartStation(config);
    WriteParams(R"({"iec104_master": {"remote_addr": "127.0.0.1", "remote_port": )" +
                std::to_string(station_->Port()) + R"(, "tls_enabled": 1, "tls_ca": ")" + f.ca +
                R"(", "tls_cert": ")" + f.master + R"(", "tls_key": ")" + f.masterKey + R"("}})");
    CMainFrame& frame = Open();
    frame.Action(ID_START_TEST)->trigger();
    ASSERT_TRUE(WaitUntil([&] {
        return frame.Link() == LinkStatus::Up && SecuredMark(frame) != nullptr &&
               SecuredMark(frame)->isVisible();
    }));
    EXPECT_EQ(SecuredMark(frame)->text(), QString::fromUtf8("TLS 已加密"));
    EXPECT_EQ(SecuredMark(frame)->toolTip(), QString("TLSv1.3 TLS_AES_256_GCM_SHA384"));
    EXPECT_TRUE(frame.windowTitle().endsWith(QString::fromUtf8(" - [TLS 已加密]")))
        << frame.windowTitle().toStdString();

    frame.Action(ID_STOP_TEST)->trigger();
    EXPECT_FALSE(SecuredMark(frame)->isVisible());
    EXPECT_FALSE(frame.windowTitle().contains(QString::fromUtf8("TLS")));
}

TEST_F(StationFrameTest, APlainLinkCarriesNoSecuredMark) {
    StartStation({});
    CMainFrame& frame = Open();
    frame.Action(ID_START_TEST)->trigger();
    ASSERT_TRUE(WaitUntil([&] {
        return frame.Link() == LinkStatus::Up;
    }));
    EXPECT_TRUE(SecuredMark(frame) == nullptr || !SecuredMark(frame)->isVisible());
    EXPECT_FALSE(frame.windowTitle().contains(QString::fromUtf8("TLS")));
}

}  // namespace
}  // namespace orvo::gui::testing
