// The data pane driven through the registry as the masters drive it.

#include <QAction>
#include <QColor>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <atomic>
#include <sstream>
#include <thread>

#include "iec60870/asdu_types.h"
#include "runtime/trend_recorder.h"
#include "runtime/trend_series.h"
#include "session/headless_csv.h"
#include "views/frozen_table.h"
#include "views/pane_data.h"
#include "views/point_table_model.h"
#include "views/resource_ids.h"
#include "views/views_fixture.h"

namespace orvo::gui {
namespace {

using testing::PostedLine;
using Model = CPointTableModel;

// Tests post updates through CWndInfo and call Process() before looking at the models, because a
// posted update reaches the pane through the event loop. The helpers turn table cells into plain
// strings so that whole rows can be compared at once.
class DataPaneTest : public testing::ViewsFixture {
protected:
    // The cells of a row as the table shows them.
    static std::vector<std::string> RowText(const Model* model, int row,
                                            int lastColumn = Model::COL_VALUE) {
        std::vector<std::string> cells;
        for (int c = 0; c <= lastColumn; ++c) cells.push_back(model->Text(row, c).toStdString());
        return cells;
    }

    // Takes RowText's default last column, so each row is point number, description and value;
    // counts and times are left out and need their own checks.
    static std::vector<std::vector<std::string>> Rows(const Model* model) {
        std::vector<std::vector<std::string>> rows;
        for (int r = 0; r < model->rowCount(); ++r) rows.push_back(RowText(model, r));
        return rows;
    }

    // Builds an update without posting it, for tests that fill in further fields or send a whole
    // batch.
    static PointUpdate Update(int32_t kind, int32_t point, double value,
                              PointValueKind valueKind = PointValueKind::Scaled) {
        return CWndInfo::MakePointUpdate(kind, point, value, valueKind);
    }
};

// Which signals a model sent.
struct ModelSignals {
    // The lambdas hold this object's address, so a recorder must not be copied or moved, and the
    // model must not signal after it is gone. Attached before the first post, it sees the
    // insertions as well.
    explicit ModelSignals(Model* model) {
        QObject::connect(model, &Model::dataChanged,
                         [this](const QModelIndex& a, const QModelIndex& b, const QList<int>& r) {
                             changes.push_back({a.row(), a.column(), b.row(), b.column()});
                             roles.push_back(r);
                         });
        QObject::connect(model, &Model::rowsInserted,
                         [this](const QModelIndex&, int first, int last) {
                             inserted.push_back({first, last});
                         });
    }
    std::vector<std::array<int, 4>> changes;  // top row, left column, bottom row, right column
    // Entry i belongs to changes[i], since both are appended by the same signal; clear them
    // together.
    std::vector<QList<int>> roles;
    std::vector<std::pair<int, int>> inserted;
};

// Follows one point through insertion, a plain change and a change with tags. The pane lives in an
// inner scope so that the last line can check that its destruction ends the registration of
// VIEW_DATA.
TEST_F(DataPaneTest, AnUpdateAddsARowAndTheNextChangesOnlyItsValueCells) {
    {
        CPaneData pane;
        EXPECT_TRUE(CWndInfo::IsRegistered(VIEW_DATA));
        Model* model = pane.Model(POINT_MEASURED);
        ModelSignals sig(model);

        CWndInfo::PostPointUpdate(POINT_MEASURED, 5, 1.5, PointValueKind::Float);
        Process();
        ASSERT_EQ(model->rowCount(), 1);
        EXPECT_EQ(RowText(model, 0, Model::COL_UPDATES),
                  (std::vector<std::string>{"5", "", "1.500", "1"}));
        EXPECT_EQ(model->Text(0, Model::COL_UPDATED).size(), 12) << "hh:mm:ss.zzz";
        EXPECT_EQ(sig.inserted, (std::vector<std::pair<int, int>>{{0, 0}}));

        CWndInfo::PostPointUpdate(POINT_MEASURED, 5, 2.5, PointValueKind::Float);
        Process();
        ASSERT_EQ(model->rowCount(), 1);
        EXPECT_EQ(RowText(model, 0, Model::COL_UPDATES),
                  (std::vector<std::string>{"5", "", "2.500", "2"}));
        // Still the one insertion from the first post: the second update must find the existing
        // row instead of adding another.
        EXPECT_EQ(sig.inserted.size(), 1u);
        ASSERT_EQ(sig.changes.size(), 1u);
        // The changed range runs from the value to the update time and leaves out quality, cause
        // and time tag, which this update did not alter. The tagged update further down does alter
        // them, so its range reaches COL_TIME.
        EXPECT_EQ(sig.changes[0], (std::array<int, 4>{0, Model::COL_VALUE, 0, Model::COL_UPDATED}));

        // Quality, cause and time tag travel with the value into their columns.
        PointUpdate tagged = Update(POINT_MEASURED, 5, 3, PointValueKind::Float);
        tagged.quality = QUALITY_IV | QUALITY_NT;
        tagged.cause = 3;
        // The second field counts milliseconds within the minute, so 5123 appears as 05.123 in the
        // expected text; 3 and 9 are month and day, 14 and 7 hour and minute. The 6 does not show
        // up in the text, while TIME_SUMMER adds the SU.
        tagged.time = PointTime{2024, 5123, 3, 9, 6, 14, 7, TIME_PRESENT | TIME_SUMMER};
        CWndInfo::PostPointUpdates(&tagged, 1);
        Process();
        EXPECT_EQ(sig.changes.back(),
                  (std::array<int, 4>{0, Model::COL_VALUE, 0, Model::COL_TIME}));
        EXPECT_EQ(model->Text(0, Model::COL_QUALITY), "IV NT");
        EXPECT_EQ(model->Text(0, Model::COL_CAUSE), "3 突发");
        EXPECT_EQ(model->Text(0, Model::COL_TIME), "2024-03-09 14:07:05.123 SU");
        EXPECT_TRUE(model->data(model->index(0, Model::COL_POINT), Qt::ForegroundRole).isValid())
            << "an invalid value's row is greyed";
    }
    EXPECT_FALSE(CWndInfo::IsRegistered(VIEW_DATA));
}

// The point number carries the kind, for example 102 for kind 2, so a row in the wrong table would
// be noticed. Kinds 5, -1 and 1000 have no table; exactly one row per table shows that they were
// not put into a neighbouring one.
TEST_F(DataPaneTest, EachKindFillsItsOwnTableAndOthersAreIgnored) {
    CPaneData pane;
    for (int32_t kind : {0, 1, 2, 3, 4, 5, -1, 1000}) {
        CWndInfo::PostPointUpdate(kind, 100 + kind, 1, PointValueKind::Single);
    }
    Process();
    for (int kind = 0; kind < kPointKindCount; ++kind) {
        ASSERT_EQ(pane.Model(kind)->rowCount(), 1) << kind;
        EXPECT_EQ(pane.Model(kind)->Text(0, Model::COL_POINT).toInt(), 100 + kind);
    }
}

// Pins down the layout a user sees: tab order, column titles, starting widths and toolbar buttons.
// The tab order matters to other tests here, which use the point kind as the tab index.
TEST_F(DataPaneTest, TabsColumnsAndCommands) {
    CPaneData pane;
    std::vector<std::string> tabs;
    for (int i = 0; i < pane.Tabs()->count(); ++i)
        tabs.push_back(pane.Tabs()->tabText(i).toStdString());
    EXPECT_EQ(tabs, (std::vector<std::string>{"遥信", "遥测", "遥脉", "遥控", "遥调"}));

    const QTableView* table = pane.Table(2);
    std::vector<std::string> titles;
    for (int c = 0; c < Model::COL_COUNT; ++c)
        titles.push_back(table->model()->headerData(c, Qt::Horizontal).toString().toStdString());
    EXPECT_EQ(titles, (std::vector<std::string>{"点号", "描述", "值", "次数", "更新时间", "品质",
                                                "原因", "时标"}));
    EXPECT_EQ(table->columnWidth(0), 64);
    // No descriptions: the column is as wide as its title.
    EXPECT_EQ(table->columnWidth(1), table->horizontalHeader()->sectionSizeHint(1));
    EXPECT_LT(table->columnWidth(1), 100);
    EXPECT_EQ(table->columnWidth(2), 100);
    EXPECT_TRUE(table->isSortingEnabled());
    EXPECT_EQ(table->editTriggers(), QAbstractItemView::NoEditTriggers);

    const struct {
        int32_t id;
        const char* tip;
    } commands[] = {{ids::ID_DATA_IMPORT, "导入点表"},
                    {ids::ID_DATA_EXPORT, "导出点表"},
                    {ids::ID_DATA_CLEAR, "清空数据"},
                    {ids::ID_DATA_REFRESH, "刷新数据"}};
    // A hard assertion, because the loop below indexes the actions by position. Order, command id
    // and tooltip are all compared, and the id is read from the action's data.
    ASSERT_EQ(pane.ToolBar()->actions().size(), 4);
    for (size_t i = 0; i < std::size(commands); ++i) {
        QAction* action = pane.ToolBar()->actions()[static_cast<qsizetype>(i)];
        EXPECT_EQ(action->data().toInt(), commands[i].id);
        EXPECT_EQ(action->toolTip().toStdString(), commands[i].tip);
        EXPECT_TRUE(action->isEnabled());
    }
}

// The description file must exist before the pane is built, because the pane reads it on
// construction. The first pane is destroyed at the end of the inner scope, so the second can get
// the column choice only from what was saved.
TEST_F(DataPaneTest, ThePointNumberStaysInSightAndTheColumnChoiceIsRemembered) {
    WriteFile(Path("yc.csv"), "点号,描述\r\n1,Voltage\r\n");
    {
        CPaneData pane;
        // At 300 pixels the columns do not fit, which gives the horizontal scroll bar a range; the
        // later check that its value is above 0 guards against a test that scrolls nowhere.
        pane.resize(300, 300);
        pane.Tabs()->setCurrentIndex(POINT_MEASURED);
        pane.show();
        Process();
        // Only the measured table has a description, so its column gets the wide setting while the
        // status table's stays near its title's width.
        EXPECT_EQ(pane.Table(POINT_MEASURED)->columnWidth(Model::COL_DESCRIPTION), 200);
        EXPECT_LT(pane.Table(POINT_STATUS)->columnWidth(Model::COL_DESCRIPTION), 100);

        // Scrolled to the far right, the point number is still drawn at the left edge.
        auto* table = qobject_cast<CFrozenColumnTable*>(pane.Table(POINT_MEASURED));
        ASSERT_NE(table, nullptr);
        table->horizontalScrollBar()->setValue(table->horizontalScrollBar()->maximum());
        Process();
        ASSERT_GT(table->horizontalScrollBar()->value(), 0);
        QTableView* frozen = table->FrozenView();
        EXPECT_TRUE(frozen->isVisible());
        // Sharing model and selection model is what keeps the frozen column's rows and selection
        // in step with the main table.
        EXPECT_EQ(frozen->model(), table->model());
        EXPECT_EQ(frozen->selectionModel(), table->selectionModel());
        EXPECT_FALSE(frozen->isColumnHidden(Model::COL_POINT));
        for (int c = Model::COL_POINT + 1; c < Model::COL_COUNT; ++c)
            EXPECT_TRUE(frozen->isColumnHidden(c)) << c;
        EXPECT_EQ(frozen->geometry().left(), table->frameWidth());
        EXPECT_EQ(frozen->columnWidth(0), table->columnWidth(0));
        // The point (5, 5) lies inside the first cell of the frozen view, which must still show
        // point 1 although the main table is scrolled away.
        EXPECT_EQ(frozen->indexAt(QPoint(5, 5)).data().toString(), "1");

        // The header's menu: every column but the point number, checked while shown.
        std::vector<std::string> entries;
        for (QAction* a : pane.ColumnMenu()->actions()) {
            entries.push_back(a->text().toStdString());
            EXPECT_TRUE(a->isChecked());
        }
        EXPECT_EQ(entries, (std::vector<std::string>{"描述", "值", "次数", "更新时间", "品质",
                                                     "原因", "时标"}));
        // The menu leaves out the point number, so entry i stands for column i + 1: entry 0 is the
        // description and entry 2 is the update count in column 3.
        pane.ColumnMenu()->actions()[0]->setChecked(false);  // 描述
        pane.ColumnMenu()->actions()[2]->setChecked(false);  // 次数
        // One choice in the menu applies to the tables of all kinds, whichever tab is in front.
        for (int kind = 0; kind < kPointKindCount; ++kind) {
            EXPECT_TRUE(pane.Table(kind)->isColumnHidden(Model::COL_DESCRIPTION)) << kind;
            EXPECT_TRUE(pane.Table(kind)->isColumnHidden(Model::COL_UPDATES)) << kind;
            EXPECT_FALSE(pane.Table(kind)->isColumnHidden(Model::COL_VALUE)) << kind;
        }
    }
    // The next pane (the next start) shows the same columns.
    CPaneData again;
    EXPECT_EQ(again.HiddenColumns(),
              (std::vector<int>{Model::COL_DESCRIPTION, Model::COL_UPDATES}));
    EXPECT_TRUE(again.Table(POINT_STATUS)->isColumnHidden(Model::COL_UPDATES));
    EXPECT_FALSE(again.ColumnMenu()->actions()[2]->isChecked());
}

// Walks through both ways of starting a run. Grey keeps the old values on show but marks them as
// stale until the point is reported again; Clear empties the values and keeps the rows.
TEST_F(DataPaneTest, ARunStartsWithThePreviousValuesGreyUntilRefreshedOrCleared) {
    CPaneData pane;
    Model* model = pane.Model(POINT_MEASURED);
    CWndInfo::PostPointUpdate(POINT_MEASURED, 1, 10, PointValueKind::Scaled);
    CWndInfo::PostPointUpdate(POINT_MEASURED, 2, 20, PointValueKind::Scaled);
    Process();
    // Compares with the exact grey, not merely with the presence of a colour. A cell without a
    // foreground yields an invalid QColor, which is not equal to it.
    auto grey = [&](int row, int column) {
        return model->index(row, column).data(Qt::ForegroundRole).value<QColor>() ==
               QColor(150, 150, 150);
    };
    EXPECT_FALSE(grey(0, Model::COL_VALUE));

    pane.OnRunStarted(StaleValues::Grey);
    for (int row : {0, 1}) {
        EXPECT_TRUE(model->IsStale(row));
        EXPECT_TRUE(grey(row, Model::COL_VALUE));
        EXPECT_TRUE(grey(row, Model::COL_TIME));
        EXPECT_FALSE(grey(row, Model::COL_POINT)) << "the point itself is no value";
    }
    EXPECT_EQ(model->Text(0, Model::COL_VALUE), "10") << "still shown";
    // The device reports point 2 again: its row is current, point 1 stays grey.
    CWndInfo::PostPointUpdate(POINT_MEASURED, 2, 20, PointValueKind::Scaled);
    Process();
    EXPECT_TRUE(grey(0, Model::COL_VALUE));
    // The value posted again was 20, the same as before. A report makes the row current even when
    // the number does not change.
    EXPECT_FALSE(model->IsStale(1));
    EXPECT_FALSE(grey(1, Model::COL_VALUE));

    pane.OnRunStarted(StaleValues::Clear);
    EXPECT_EQ(Rows(model), (std::vector<std::vector<std::string>>{{"1", "", ""}, {"2", "", ""}}));
    EXPECT_FALSE(model->IsStale(0));
    // A row without a value is not stale at the next start.
    pane.OnRunStarted(StaleValues::Grey);
    EXPECT_FALSE(model->IsStale(0));
}

// The description file decides which rows survive a refresh: points 1 and 3 stay with their new
// texts, while point 2, known only from an update, goes.
TEST_F(DataPaneTest, RefreshDropsUndescribedRowsAndKeepsDescribedValues) {
    WriteFile(Path("yc.csv"), "点号,描述\r\n1,Voltage\r\n3,Current\r\n");
    CaptureOutput();
    CPaneData pane;
    Model* model = pane.Model(POINT_MEASURED);
    EXPECT_EQ(Rows(model),
              (std::vector<std::vector<std::string>>{{"1", "Voltage", ""}, {"3", "Current", ""}}));
    CWndInfo::PostPointUpdate(POINT_MEASURED, 1, 10, PointValueKind::Scaled);
    CWndInfo::PostPointUpdate(POINT_MEASURED, 2, 20, PointValueKind::Scaled);
    Process();
    // Described points come first, in file order; point 2 was created by its update and is
    // appended after them.
    EXPECT_EQ(Rows(model), (std::vector<std::vector<std::string>>{
                               {"1", "Voltage", "10"}, {"3", "Current", ""}, {"2", "", "20"}}));

    WriteFile(Path("yc.csv"), "点号,描述\r\n3,Current B\r\n1,Voltage A\r\n");
    pane.Action(ids::ID_DATA_REFRESH)->trigger();
    // The rows remain 1 then 3 although the rewritten file lists 3 first, and point 1 still has
    // its 10.
    EXPECT_EQ(Rows(model), (std::vector<std::vector<std::string>>{{"1", "Voltage A", "10"},
                                                                  {"3", "Current B", ""}}));
    EXPECT_EQ(model->Text(0, Model::COL_UPDATES), "1") << "the row's count survives too";
    EXPECT_EQ(TakeOutput(),
              (std::vector<PostedLine>{{"已从配置文件重新加载点号描述", COLOR_GREEN}}));

    // An update to a point that lost its row brings it back, at the end.
    CWndInfo::PostPointUpdate(POINT_MEASURED, 2, 21, PointValueKind::Scaled);
    Process();
    EXPECT_EQ(RowText(model, 2), (std::vector<std::string>{"2", "", "21"}));
}

// Runs the same sequence on two tabs to show that each command picks its table, its label and its
// file name from the selected tab. The steps build on each other: import fills the rows, export
// reads them, and clear empties their values.
TEST_F(DataPaneTest, ImportExportAndClearActOnTheSelectedTab) {
    const struct {
        int tab;
        const char* label;
        const char* file;
    } cases[] = {{0, "遥信", "yx.csv"}, {3, "遥控", "yk.csv"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CaptureOutput();
        CPaneData pane;
        pane.Tabs()->setCurrentIndex(c.tab);
        Model* model = pane.Model(c.tab);
        // Point 7 has a value before the import, so the test can tell that importing a description
        // adds to the row instead of resetting it.
        CWndInfo::PostPointUpdate(c.tab, 7, 1, PointValueKind::Single);
        Process();

        const std::string import = root_ + "/import.csv";
        // The first line is taken as a header. Point 7 appears twice and the later text wins in
        // the place of the first, so three data lines give two rows and the message reports 2.
        WriteFile(import, "h\r\n7,Breaker\r\n8,Isolator\r\n7,Breaker 7\r\n");
        // The answer must be queued before the trigger, as the file dialog takes it while the
        // action runs. Triggering with no answer queued, as further down, counts as a cancelled
        // dialog.
        answers_.push_back(QString::fromStdString(import));
        pane.Action(ids::ID_DATA_IMPORT)->trigger();
        ASSERT_FALSE(requests_.empty());
        EXPECT_FALSE(requests_.back().save);
        EXPECT_EQ(Rows(model), (std::vector<std::vector<std::string>>{{"7", "Breaker 7", "1"},
                                                                      {"8", "Isolator", ""}}));
        // The import also rewrites the configuration file for this kind, with a byte order mark, a
        // fresh header and the duplicate already resolved.
        EXPECT_EQ(ReadFile(Path(c.file)), "\xEF\xBB\xBF点号,描述\r\n7,Breaker 7\r\n8,Isolator\r\n");
        EXPECT_EQ(TakeOutput(),
                  (std::vector<PostedLine>{
                      {std::string("导入") + c.label + "描述成功，共2条", COLOR_GREEN}}));

        const std::string exported = root_ + "/out.csv";
        answers_.push_back(QString::fromStdString(exported));
        pane.Action(ids::ID_DATA_EXPORT)->trigger();
        EXPECT_TRUE(requests_.back().save);
        EXPECT_EQ(requests_.back().fileName.toStdString(), c.file);
        // Unlike the description file, the export has a value column. Point 8 has had no update,
        // so its line ends in an empty field.
        EXPECT_EQ(ReadFile(exported),
                  "\xEF\xBB\xBF点号,描述,值\r\n7,Breaker 7,1\r\n8,Isolator,\r\n");
        EXPECT_EQ(
            TakeOutput(),
            (std::vector<PostedLine>{{std::string("导出") + c.label + "数据成功", COLOR_GREEN}}));

        pane.Action(ids::ID_DATA_CLEAR)->trigger();
        EXPECT_EQ(Rows(model), (std::vector<std::vector<std::string>>{{"7", "Breaker 7", ""},
                                                                      {"8", "Isolator", ""}}));
        // Clearing resets the count to an empty cell, not to 0, and keeps rows and descriptions.
        EXPECT_EQ(model->Text(0, Model::COL_UPDATES), "");
        EXPECT_EQ(TakeOutput(),
                  (std::vector<PostedLine>{{std::string(c.label) + "的值已清零", COLOR_GREEN}}));

        // Cancelled dialogs change nothing; a file that cannot be opened or
        // created is reported in red.
        pane.Action(ids::ID_DATA_IMPORT)->trigger();
        pane.Action(ids::ID_DATA_EXPORT)->trigger();
        EXPECT_TRUE(TakeOutput().empty());
        answers_.push_back(QString::fromStdString(root_ + "/missing.csv"));
        pane.Action(ids::ID_DATA_IMPORT)->trigger();
        const std::string unwritable = root_ + "/no/such/dir/out.csv";
        answers_.push_back(QString::fromStdString(unwritable));
        pane.Action(ids::ID_DATA_EXPORT)->trigger();
        // The export names the file and the reason, in a box too.
        const std::string said = "无法创建导出文件 " + unwritable + ": No such file or directory";
        EXPECT_EQ(TakeOutput(),
                  (std::vector<PostedLine>{{"无法打开导入文件", COLOR_RED}, {said, COLOR_RED}}));
        // Only the failed export is expected in the most recent box, with the same text as the red
        // output line.
        ASSERT_FALSE(Boxes().empty());
        EXPECT_EQ(Boxes().back(), said);
        EXPECT_EQ(model->rowCount(), 2);
        // The next case builds its pane over the same configuration folder, and it should not find
        // descriptions left by this one.
        std::filesystem::remove(Path(c.file));
    }
}

// The text contains both a comma and quotes, the characters that CSV has to quote. In the file the
// inner quotes are doubled, so \"\"North\"\" is read as \"North\", and the export must write the
// same form again.
TEST_F(DataPaneTest, AnExportedDescriptionWithACommaReadsBackIntact) {
    CaptureOutput();
    CPaneData pane;
    const std::string import = root_ + "/import.csv";
    WriteFile(import, "点号,描述\r\n1,\"Feeder 1, \"\"North\"\"\"\r\n");
    answers_.push_back(QString::fromStdString(import));
    pane.Action(ids::ID_DATA_IMPORT)->trigger();
    CWndInfo::PostPointUpdate(POINT_STATUS, 1, 1, PointValueKind::Single);
    Process();

    const std::string exported = root_ + "/out.csv";
    answers_.push_back(QString::fromStdString(exported));
    pane.Action(ids::ID_DATA_EXPORT)->trigger();
    // Read back as a description file, as an import of it would.
    DescriptionMap back;
    // The exported file has a third column for the value; reading it as descriptions has to take
    // the first two and ignore the rest.
    ReadDescriptions(ReadFile(exported), back);
    EXPECT_EQ(back, (DescriptionMap{{1, "Feeder 1, \"North\""}}));
    EXPECT_NE(ReadFile(exported).find("\"Feeder 1, \"\"North\"\"\",1\r\n"), std::string::npos)
        << "the value follows the quoted description";
}

// New values and appended rows must not move what the user is looking at. Points 0 to 1999 arrive
// in order, so the point number is also the row number and row 500 can be put at the top.
TEST_F(DataPaneTest, TheTopRowStaysWhileUpdatesArrive) {
    CPaneData pane;
    pane.resize(500, 300);
    pane.Tabs()->setCurrentIndex(POINT_MEASURED);
    pane.show();
    std::vector<PointUpdate> batch;
    for (int p = 0; p < 2000; ++p) batch.push_back(Update(POINT_MEASURED, p, 0));
    CWndInfo::PostPointUpdates(batch.data(), batch.size());
    Process();
    QTableView* table = pane.Table(POINT_MEASURED);
    table->scrollTo(table->model()->index(500, 0), QAbstractItemView::PositionAtTop);
    // Confirms the starting position; without it the final check could pass or fail for a reason
    // unrelated to the updates.
    ASSERT_EQ(table->rowAt(0), 500);

    batch.clear();
    // The changed points lie above, at and below the top row, and at the end of the table. The
    // next line adds 100 points that have no row yet, which brings the total to 2100.
    for (int p : {0, 1, 499, 500, 501, 1999}) batch.push_back(Update(POINT_MEASURED, p, 1));
    for (int p = 5000; p < 5100; ++p) batch.push_back(Update(POINT_MEASURED, p, 2));
    CWndInfo::PostPointUpdates(batch.data(), batch.size());
    Process();
    EXPECT_EQ(table->model()->rowCount(), 2100);
    EXPECT_EQ(table->rowAt(0), 500);
}

// A second thread posts 300 × 200 = 60000 updates while this thread handles events. Values of one
// point may be merged on the way, but the last one, 199, must arrive and the count must still
// reach 200.
TEST_F(DataPaneTest, AFloodThroughTheMailboxKeepsTheLastValueAndCountOfEveryPoint) {
    CPaneData pane;
    constexpr int kPoints = 300;
    constexpr int kRounds = 200;
    std::atomic<bool> done{false};
    std::thread master([&] {
        for (int r = 0; r < kRounds; ++r) {
            for (int p = 0; p < kPoints; ++p) {
                CWndInfo::PostPointUpdate(POINT_MEASURED, p, r, PointValueKind::Scaled);
            }
        }
        // Set after the last post, which ends the event loop below. Updates may still be waiting
        // at that moment, so Process() runs once more after the join.
        done = true;
    });
    while (!done) QCoreApplication::processEvents();
    master.join();
    Process();
    Model* model = pane.Model(POINT_MEASURED);
    ASSERT_EQ(model->rowCount(), kPoints);
    for (int p = 0; p < kPoints; ++p) {
        // Rows are looked up by point number, so the test does not depend on the order in which
        // they were created.
        const int row = model->RowOf(p);
        ASSERT_GE(row, 0);
        EXPECT_EQ(model->Text(row, Model::COL_VALUE), QString::number(kRounds - 1)) << p;
        EXPECT_EQ(model->Text(row, Model::COL_UPDATES), QString::number(kRounds)) << p;
    }
}

TEST_F(DataPaneTest, AChangedValueIsHighlightedForFiveSeconds) {
    CPaneData pane;
    Model* model = pane.Model(POINT_STATUS);
    int64_t now = 1000000;
    // The test's own clock replaces real time, so the five seconds pass by raising now, without
    // waiting.
    model->SetClock([&] { return now; });
    ModelSignals sig(model);
    // Each call is processed at once, so every value is seen on its own and no two are merged
    // before the comparison with the previous one.
    auto post = [&](double value) {
        CWndInfo::PostPointUpdate(POINT_STATUS, 9, value, PointValueKind::Single);
        Process();
    };

    post(0);
    EXPECT_FALSE(model->IsHighlighted(0)) << "a first value is no change";
    post(0);
    EXPECT_FALSE(model->IsHighlighted(0)) << "the same value again is no change";
    post(1);
    EXPECT_TRUE(model->IsHighlighted(0));
    EXPECT_TRUE(model->data(model->index(0, Model::COL_VALUE), Qt::BackgroundRole).isValid());
    EXPECT_FALSE(model->data(model->index(0, Model::COL_POINT), Qt::BackgroundRole).isValid());

    now += 3000;
    post(0);  // changed again: five seconds from now
    // The time is now 5500 ms after the first change but only 2500 ms after the second. The
    // highlight must remain, which shows that a new change restarts the period.
    now += 2500;
    // Drops the signals caused by the posts, so that what is recorded next comes from
    // ExpireHighlights alone.
    sig.changes.clear();
    sig.roles.clear();
    model->ExpireHighlights();
    EXPECT_TRUE(model->IsHighlighted(0));
    EXPECT_TRUE(sig.changes.empty());

    // Now 5001 ms have passed since the second change, just over the limit.
    now += 2501;
    model->ExpireHighlights();
    EXPECT_FALSE(model->IsHighlighted(0));
    ASSERT_EQ(sig.changes.size(), 1u) << "the cell is repainted once when its highlight ends";
    EXPECT_EQ(sig.changes[0], (std::array<int, 4>{0, Model::COL_VALUE, 0, Model::COL_VALUE}));
    // Only the background role is announced, as the value itself did not change.
    EXPECT_EQ(sig.roles[0], QList<int>{Qt::BackgroundRole});
}

// Sorting moves rows, so point lookup, selection and later updates must all follow the new
// positions.
TEST_F(DataPaneTest, SortingByAHeaderKeepsUpdatesOnTheirRows) {
    CPaneData pane;
    QTableView* table = pane.Table(POINT_MEASURED);
    Model* model = pane.Model(POINT_MEASURED);
    // The kinds are mixed on purpose of comparison: as text 10 would sort before 9.500, as numbers
    // it comes after. Point 2 has no value and sorts after the numbers, or first when the order is
    // descending.
    const struct {
        int point;
        double value;
        PointValueKind kind;
    } points[] = {{4, 10, PointValueKind::Scaled},
                  {1, 9.5, PointValueKind::Float},
                  {3, -2, PointValueKind::Scaled},
                  {2, 0, PointValueKind::None}};
    for (const auto& p : points)
        CWndInfo::PostPointUpdate(POINT_MEASURED, p.point, p.value, p.kind);
    Process();
    table->selectRow(model->RowOf(3));

    const struct {
        int column;
        Qt::SortOrder order;
        std::vector<std::string> points;
    } cases[] = {
        {Model::COL_VALUE, Qt::AscendingOrder, {"3", "1", "4", "2"}},  // numbers, then no value
        {Model::COL_VALUE, Qt::DescendingOrder, {"2", "4", "1", "3"}},
        {Model::COL_POINT, Qt::AscendingOrder, {"1", "2", "3", "4"}},
    };
    for (const auto& c : cases) {
        table->sortByColumn(c.column, c.order);
        std::vector<std::string> order;
        for (int r = 0; r < model->rowCount(); ++r)
            order.push_back(model->Text(r, Model::COL_POINT).toStdString());
        EXPECT_EQ(order, c.points) << c.column << " " << c.order;
        // Point 3 was selected before the first sort. Its row differs between the cases, so the
        // selection has to move along with it.
        EXPECT_EQ(table->selectionModel()->selectedRows().value(0).row(), model->RowOf(3))
            << "the selection follows its row";
    }
    CWndInfo::PostPointUpdate(POINT_MEASURED, 3, 7, PointValueKind::Scaled);
    Process();
    // The last sort was by point number, which puts point 3 in row 2. Its new value lands there
    // and does not go to the row it had on arrival.
    EXPECT_EQ(RowText(model, 2), (std::vector<std::string>{"3", "", "7"}));
}

// A point travels as the number the device sent and becomes text once, where
// it is shown: the table and the points CSV show the same text, the trend
// keeps the number itself and its CSV the shortest text of that number.
TEST_F(DataPaneTest, TheTableTheTrendAndTheCsvAgreeOnEveryValue) {
    using K = PointValueKind;
    // Both commands display as closed, though one sends 1 and the other 2: the type id tells a
    // single command from a double one. The float 0.1f widens to about 0.1000000015 as a double,
    // which the table shows as 0.100 and the trend CSV as 0.1.
    const struct {
        int32_t kind;
        K valueKind;
        uint8_t ti;
        double value;
        const char* shown;  // the table, the points CSV and the data export
        const char* trend;  // the trend's CSV
    } cases[] = {
        {POINT_CONTROL, K::Command, iec60870::C_SC_NA_1, 1, "1(合)", "1"},
        {POINT_STATUS, K::Double, iec60870::M_DP_NA_1, 2, "2", "2"},
        {POINT_CONTROL, K::Command, iec60870::C_DC_NA_1, 2, "2(合)", "2"},
        {POINT_MEASURED, K::Float, iec60870::M_ME_NC_1, 0.1f, "0.100", "0.1"},
        {POINT_TOTALS, K::Counter, iec60870::M_IT_NA_1, -123456, "-123456", "-123456"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        PointUpdate u = CWndInfo::MakePointUpdate(c.kind, 1, c.value, c.valueKind);
        // MakePointUpdate takes no type id, so it is set here, before the update goes to the table
        // and the CSV writer.
        u.typeId = c.ti;

        Model table;
        table.Apply({{&u, 1}}, 0, DescriptionMap{});
        EXPECT_EQ(table.Text(0, Model::COL_VALUE).toStdString(), c.shown);
        EXPECT_EQ(table.ExportRows().at(0).value, c.shown);

        const std::string csv = root_ + "/points.csv";
        ASSERT_TRUE(WritePointsCsv(csv, {{{c.kind, 1}, u}}));
        // Quality, cause and time were not set on this update, so their three fields are expected
        // to be empty.
        EXPECT_EQ(ReadFile(csv), "kind,point,value,quality,cause,time\n" + std::to_string(c.kind) +
                                     ",1," + c.shown + ",,,\n");

        const std::optional<trend::Sample> sample = trend::MakeSample(u, 0);
        ASSERT_TRUE(sample.has_value());
        // An exact comparison: the sample must hold the unrounded number, not the one read back
        // from the displayed text.
        EXPECT_EQ(sample->value, c.value);
        trend::SampleRing ring(2);
        ring.Push(*sample);
        std::ostringstream out;
        trend::WriteTrendCsv(out, {{"p", &ring}});
        // Searches for the middle of the line, so the time in front of the name does not matter to
        // the check.
        EXPECT_NE(out.str().find(std::string(",p,") + c.trend + ",\r\n"), std::string::npos)
            << out.str();
        // What the table would seed a new trend line with is the same number.
        EXPECT_EQ(table.Update(c.kind, 0).value, c.value);
    }
}

}  // namespace
}  // namespace orvo::gui
