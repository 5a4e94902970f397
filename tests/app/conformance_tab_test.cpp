// The conformance test in the window: 一致性测试 opens a document tab that
// runs the plan against the device on a worker thread, lists the verdicts as
// they come, shows a case's frames and observation, and stops on request.

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

#include "app/conformance_view.h"
#include "conformance/conformance_cases.h"
#include "conformance/conformance_plan.h"
#include "main_frame_fixture.h"
#include "views/resource_ids.h"

namespace orvo::gui::testing {
namespace {

// Sets up a simulated device and the configuration pointing at it, then opens the conformance tab
// in the main window. Both tests call StartDevice before OpenTab, so the files are written before
// the window exists.
class ConformanceTabTest : public StationFrameTest {
protected:
    void StartDevice() {
        sim::Iec104OutstationConfig config;
        sim::KeepDeviceRules(config);
        config.points = sim::DefaultPointSet(8);
        config.t1Seconds = 2;
        config.t3Seconds = 2;
        station_ = std::make_unique<sim::CIec104Outstation>(std::move(config));
        // The device must be running before the parameters are written, since its port is asked
        // for only then and goes into the JSON text.
        ASSERT_TRUE(station_->Start());
        WriteParams(R"({"iec104_master": {"remote_addr": "127.0.0.1", "t1": 3, "t3": 2, )"
                    R"("remote_port": )" +
                    std::to_string(station_->Port()) + "}}");
        // The shipped plan with short watches.
        conformance::ConformancePlan plan;
        std::string error;
        ASSERT_TRUE(conformance::ReadPlanFile(conformance::PlanPath(), plan, error)) << error;
        // Only this watch time is changed; the rest of the plan stays as shipped, so the test
        // still runs the default cases. The result is written to the test's configuration, not
        // over the shipped plan.
        plan.iec104.quietMs = 300;
        config_->Write("conformance.json", conformance::WritePlan(plan));
    }

    CConformanceView* OpenTab() {
        CMainFrame& frame = Open();
        frame.Action(ids::ID_CONFORMANCE)->trigger();
        Settle();
        return frame.Conformance();
    }
};

TEST_F(ConformanceTabTest, RunsTheDefaultPlanOnAWorkerAndShowsEachCase) {
    StartDevice();
    CConformanceView* view = OpenTab();
    ASSERT_NE(view, nullptr);
    // The tab may hold the view itself or a container around it; either way it must be the current
    // tab.
    EXPECT_TRUE(frame_->findChild<QTabWidget*>()->currentWidget()->isAncestorOf(view) ||
                frame_->findChild<QTabWidget*>()->currentWidget() == view);
    for (QWidget* control : view->findChildren<QWidget*>()) {
        // Only controls of these kinds, subclasses included, need an accessible name; plain
        // containers and other helper widgets are passed over.
        const bool named = qobject_cast<QPushButton*>(control) ||
                           qobject_cast<QTreeWidget*>(control) ||
                           qobject_cast<QPlainTextEdit*>(control) ||
                           qobject_cast<QProgressBar*>(control) || qobject_cast<QLabel*>(control);
        if (named) {
            EXPECT_FALSE(control->accessibleName().isEmpty()) << control->metaObject()->className();
        }
    }

    ASSERT_TRUE(view->Start());
    // Start returns at once: the run is still going on its own thread.
    EXPECT_TRUE(view->Running());
    // No summary exists until the run ends, and the two buttons are enabled in opposite states, so
    // a second start is not offered meanwhile.
    EXPECT_FALSE(view->Summary().has_value());
    EXPECT_FALSE(view->StartButton()->isEnabled());
    EXPECT_TRUE(view->StopButton()->isEnabled());
    ASSERT_TRUE(WaitUntil([view] { return !view->Running(); }, 120000));

    ASSERT_TRUE(view->Summary().has_value());
    EXPECT_TRUE(view->Summary()->Passed());
    QTreeWidget* cases = view->Cases();
    // One row per result. The count is compared before the loop, so a case missing from the list
    // cannot go unnoticed.
    ASSERT_EQ(cases->topLevelItemCount(), static_cast<int>(view->Summary()->results.size()));
    for (int i = 0; i < cases->topLevelItemCount(); ++i) {
        const QString verdict = cases->topLevelItem(i)->text(2);
        // Column 2 holds the verdict. A case that does not apply to this device is accepted next
        // to a passed one; anything else fails and names the case from column 0.
        EXPECT_TRUE(verdict == "通过" || verdict == "不适用")
            << cases->topLevelItem(i)->text(0).toStdString() << " " << verdict.toStdString();
    }
    EXPECT_EQ(view->Progress()->value(), view->Progress()->maximum());

    // Selecting a row fills the details pane before the call returns, so its text can be read at
    // once. It must hold the case's id and a frame that was sent.
    cases->setCurrentItem(cases->topLevelItem(0));
    const QString details = view->Details()->toPlainText();
    EXPECT_TRUE(details.contains("T104-01")) << details.toStdString();
    EXPECT_TRUE(details.contains("发送>> 68 04 07 00 00 00")) << details.toStdString();
}

TEST_F(ConformanceTabTest, StopEndsTheRunEarly) {
    StartDevice();
    CConformanceView* view = OpenTab();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->Start());
    // Pressed right after the start, while cases are still to come. Stopping is a request: the
    // worker needs time to wind down, hence the wait for up to 60 seconds.
    view->StopButton()->click();
    ASSERT_TRUE(WaitUntil([view] { return !view->Running(); }, 60000));
    // A stopped run still leaves a summary, marked as stopped and holding fewer results than there
    // are cases in the table. The start button is enabled again, so another run can follow.
    ASSERT_TRUE(view->Summary().has_value());
    EXPECT_TRUE(view->Summary()->stopped);
    EXPECT_LT(view->Summary()->results.size(), conformance::Iec104CaseTable().size());
    EXPECT_TRUE(view->StartButton()->isEnabled());
    EXPECT_TRUE(view->Status()->text().contains("已停止")) << view->Status()->text().toStdString();
}

}  // namespace
}  // namespace orvo::gui::testing
