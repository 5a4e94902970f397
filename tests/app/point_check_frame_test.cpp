// The 对点 view in the window: opened from its command as a document tab for
// the protocol chosen, fed by a run against the simulator serving the same
// point list, the list's names in the data pane, the check kept on close.

#include <QAction>
#include <QComboBox>
#include <QTabWidget>
#include <filesystem>

#include "app/main_frame.h"
#include "app/main_frame_fixture.h"
#include "config/point_list.h"
#include "runtime/records.h"
#include "sim/iec104/iec104_outstation.h"
#include "sim/sim_objects.h"
#include "views/pane_data.h"
#include "views/point_check_model.h"
#include "views/point_check_view.h"
#include "views/point_table_model.h"
#include "views/resource_ids.h"

namespace orvo::gui::testing {
namespace {

using namespace ids;

ListedPoint Listed(int kind, int32_t point, const char* name) {
    ListedPoint p;
    p.kind = kind;
    p.point = point;
    p.address = point + kDefaultBases[static_cast<size_t>(kind)];
    p.name = name;
    return p;
}

class PointCheckFrameTest : public StationFrameTest {
protected:
    void SetUp() override {
        StationFrameTest::SetUp();
        list_.source = "站点表.xlsx";
        list_.points = {Listed(0, 0, "1号断路器"), Listed(1, 0, "母线电压"),
                        Listed(1, 9, "未接入的电流")};
        list_.Reindex();
        ASSERT_TRUE(SavePointList(PointListPath("iec104_master"), list_));
        sim::Iec104OutstationConfig config;
        config.points = sim::PointListObjects(list_, kDefaultBases).points;
        config.points.erase(config.points.end() - 1);  // 遥测 9 is not served
        sim::SimObject extra;
        extra.ti = 13;
        extra.address = 0x4001 + 20;
        config.points.push_back(extra);
        StartStation(config);
    }
    PointList list_;
};

TEST_F(PointCheckFrameTest, OpenedFromItsCommandAndFedByTheRun) {
    CMainFrame& frame = Open();
    auto* data = qobject_cast<CPaneData*>(frame.PaneWindow(ID_PANE_DATA));
    ASSERT_NE(data, nullptr);
    // The list's names are in the 描述 column before any value came.
    const CPointTableModel* measured = data->Model(POINT_MEASURED);
    ASSERT_GE(measured->RowOf(0), 0);
    EXPECT_EQ(measured->Text(measured->RowOf(0), CPointTableModel::COL_DESCRIPTION), "母线电压");

    // Values that came before the view opened are taken from the tables.
    frame.Action(ID_START_TEST)->trigger();
    ASSERT_TRUE(WaitUntil([&] {
        return !measured->Text(measured->RowOf(0), CPointTableModel::COL_VALUE).isEmpty() &&
               data->Model(POINT_MEASURED)->RowOf(20) >= 0 &&
               !data->Model(POINT_STATUS)->Text(0, CPointTableModel::COL_VALUE).isEmpty();
    }));
    frame.Action(ID_POINT_CHECK)->trigger();
    CPointCheckView* view = frame.PointCheckView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(frame.Documents()->tabText(frame.Documents()->currentIndex()),
              "对点 - " + frame.ProtocolSelector()->itemText(0));
    frame.Action(ID_POINT_CHECK)->trigger();  // one per device
    EXPECT_EQ(frame.PointCheckView(), view);

    EXPECT_EQ(view->Check().Summary().seen, 2);
    EXPECT_EQ(view->Check().Unlisted().size(), 1u);
    EXPECT_GE(data->Model(POINT_MEASURED)->RowOf(20), 0);  // the tables keep their rows
    // And what comes after, through the data pane.
    const uint64_t before = view->Check().Rows()[0].updates;
    frame.Action(ID_MANUAL_INTERROGATION)->trigger();
    ASSERT_TRUE(WaitUntil([&] { return view->Check().Rows()[0].updates > before; }));
    EXPECT_EQ(view->Model()->Text(1, CPointCheckModel::COL_STATE), "已收到");
    EXPECT_EQ(view->Model()->Text(2, CPointCheckModel::COL_STATE), "未见");
    frame.Action(ID_STOP_TEST)->trigger();
    Settle();

    // Closed with the window: the state is kept with the protocol.
    frame.Action(ID_CLOSE_ALL_WINDOWS)->trigger();
    EXPECT_EQ(frame.PointCheckView(), nullptr);
    CPointCheck back(list_, kDefaultBases);
    ASSERT_TRUE(back.Load(CPointCheck::StatePath("iec104_master")));
    EXPECT_TRUE(back.Rows()[0].seen);
    EXPECT_EQ(back.Unlisted().size(), 1u);
}

}  // namespace
}  // namespace orvo::gui::testing
