// The 对点 view: a list imported, values from the data pane's batches, the
// keyboard's marks, filters and counts, the flash of a change, 遥控 from a
// row, the state kept across a restart, and a name for every control.

#include "views/point_check_view.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "iec60870/asdu_types.h"
#include "iec60870/point_format.h"
#include "support/message_box_recorder.h"
#include "views/pane_data.h"
#include "views/point_check_model.h"
#include "views/point_table_model.h"
#include "views/resource_ids.h"
#include "views/views_fixture.h"

namespace orvo::gui {
namespace {

// Imports a small point list into a CPointCheckView, feeds it batches of values and reads the
// result from the shown table, the model, the counts text and the table of unlisted points. The
// fixture answers the mapping and note questions itself, so no dialog waits for an operator. The
// last line of the list is bad on purpose; the other four become rows 0 to 3, two 遥信, one 遥测 and
// one 遥控, and the tests address them by these positions. The check's state outlives its view, so a
// later view in the same test takes it up again.
constexpr const char* kList =
    "类型,点号,名称,范围,反馈点\n"
    "遥信,0,断路器,分/合,\n"
    "遥信,1,刀闸,分/合,\n"
    "遥测,0,电压,0~250,\n"
    "遥控,0,断路器遥控,,0\n"
    "遥测,x,坏行,,\n";

class PointCheckViewTest : public testing::ViewsFixture {
protected:
    // The askers are set before any import, because an import calls the mapping asker. Returning
    // true accepts the proposed mapping untouched, and the call is counted so that a test can tell
    // whether an import took place.
    std::unique_ptr<CPointCheckView> MakeView() {
        auto view = std::make_unique<CPointCheckView>("iec104_master", "IEC 104", kDefaultBases);
        view->SetMappingAsker(
            [this](const QString&, const xlsx::Workbook&, const KindBases&, PointListMapping&) {
                ++mappingAsked_;
                return true;
            });
        // Keeps the text the operator would have seen, then answers with note_. An empty optional
        // stands for a cancelled dialog, which is different from an empty note.
        view->SetNoteAsker([this](const QString& current) -> std::optional<QString> {
            noteShown_ = current;
            return note_;
        });
        return view;
    }

    std::unique_ptr<CPointCheckView> ImportedView() {
        WriteFile(root_ + "/list.csv", kList);
        auto view = MakeView();
        // The import succeeds although the list has a bad line: that line is reported and the good
        // ones are kept.
        EXPECT_TRUE(view->ImportList(QString::fromStdString(root_ + "/list.csv")));
        return view;
    }

    // The batch holds pointers into updates, which lives in this function until ApplyBatch() has
    // returned. Each update is paired with a count of one post.
    static void Apply(CPointCheckView& view, std::vector<PointUpdate> updates) {
        CPointCheckView::Batch batch;
        for (const PointUpdate& u : updates) batch.emplace_back(&u, 1);
        view.ApplyBatch(batch);
    }

    // The point number counts from the base of its kind, as in the list. The table of unlisted
    // points adds the base, so point 5 of kind 2 appears there as 5 + kDefaultBases[2].
    static PointUpdate Update(int32_t kind, int32_t point, double value) {
        return CWndInfo::MakePointUpdate(kind, point, value, PointValueKind::Scaled);
    }
    // A remote control's execute confirmed: the table shows "1(合)".
    static PointUpdate Closed(int32_t point) {
        PointUpdate u = CWndInfo::MakePointUpdate(POINT_CONTROL, point, 1, PointValueKind::Command);
        u.typeId = iec60870::C_SC_NA_1;
        return u;
    }

    // The state column of every row the table shows, in order.
    static std::vector<std::string> ShownStates(const CPointCheckView& view) {
        std::vector<std::string> states;
        // This is the model behind the table, filters applied, so positions in the result match
        // the list's rows only while no filter hides any.
        QAbstractItemModel* shown = view.Table()->model();
        for (int r = 0; r < shown->rowCount(); ++r) {
            states.push_back(
                shown->index(r, CPointCheckModel::COL_STATE).data().toString().toStdString());
        }
        return states;
    }

    // The row is a position in the table as shown, so an active filter changes which point it
    // means.
    static void SelectRow(CPointCheckView& view, int row) {
        view.Table()->setFocus();
        view.Table()->selectRow(row);
    }

    int mappingAsked_ = 0;
    std::optional<QString> note_;
    QString noteShown_;
};

TEST_F(PointCheckViewTest, ImportedListValuesAndTheKeyboard) {
    CaptureOutput();
    auto view = ImportedView();
    EXPECT_EQ(mappingAsked_, 1);
    const std::vector<testing::PostedLine> lines = TakeOutput();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "点表无法读取: 第 6 行: 点号不是非负整数: x");
    EXPECT_EQ(lines.back().text, "已导入点表 " + root_ + "/list.csv，共 4 点");
    EXPECT_EQ(ShownStates(*view), (std::vector<std::string>{"未见", "未见", "未见", "未见"}));

    // Row 0 gets 0 and then 1, which is a change. Row 1 gets a first value, 300 lies outside the
    // range 0~250 of row 2, and row 3 gets nothing. Point 5 of kind 2 is in no row and goes to the
    // table of unlisted points.
    Apply(*view,
          {Update(0, 0, 0), Update(0, 0, 1), Update(1, 0, 300), Update(0, 1, 0), Update(2, 5, 1)});
    EXPECT_EQ(ShownStates(*view), (std::vector<std::string>{"已变化", "已收到", "越限", "未见"}));
    EXPECT_EQ(view->Model()->Text(0, CPointCheckModel::COL_VALUE), "1 合");
    // Two values make one change: the first one received has nothing to differ from.
    EXPECT_EQ(view->Model()->Text(0, CPointCheckModel::COL_CHANGES), "1");
    EXPECT_EQ(view->UnlistedTable()->model()->rowCount(), 1);
    EXPECT_EQ(view->UnlistedTable()->model()->index(0, 2).data().toString(),
              QString::number(5 + kDefaultBases[2]));

    // Space confirms, Delete marks wrong, Enter opens the note.
    SelectRow(*view, 1);
    QTest::keyClick(view->Table(), Qt::Key_Space);
    SelectRow(*view, 2);
    QTest::keyClick(view->Table(), Qt::Key_Delete);
    note_ = QString("量程应为 0~300");
    // The row marked wrong is still selected, so the note goes to it and its state stays 有误.
    QTest::keyClick(view->Table(), Qt::Key_Return);
    EXPECT_EQ(ShownStates(*view), (std::vector<std::string>{"已变化", "已确认", "有误", "未见"}));
    EXPECT_EQ(view->Model()->Text(2, CPointCheckModel::COL_NOTE), "量程应为 0~300");
    note_.reset();  // cancelled: the note stays
    QTest::keyClick(view->Table(), Qt::Key_Return);
    EXPECT_EQ(noteShown_, "量程应为 0~300");
    EXPECT_EQ(view->Model()->Text(2, CPointCheckModel::COL_NOTE), "量程应为 0~300");

    // A row counts under its one current state. The value 300 is still out of range, but the row
    // is now marked wrong, so 越限 is 0 and 有误 is 1.
    EXPECT_EQ(
        view->CountsText(),
        "遥信 1/2 已确认  遥测 0/1 已确认  遥控 0/1 已确认  未见 1  有误 1  越限 0  点表外 1");
    // Typed into the search, a blank is text, not a confirmation.
    view->Search()->setFocus();
    view->Search()->setText("断路器");
    QTest::keyClick(view->Search(), Qt::Key_Space);
    EXPECT_EQ(view->Search()->text(), "断路器 ");
    // The blank at the end does not narrow the search: both names containing 断路器 are still found.
    // Row 0 is still 已变化, so the key confirmed nothing.
    EXPECT_EQ(ShownStates(*view), (std::vector<std::string>{"已变化", "未见"}));
    view->Search()->clear();
}

TEST_F(PointCheckViewTest, FiltersByStateAndKind) {
    auto view = ImportedView();
    Apply(*view, {Update(0, 0, 0), Update(1, 0, 3)});
    // The updates leave rows 0 and 2 received and rows 1 and 3 unseen. Index 0 switches a filter
    // off, and with both set a row must pass both, so {2, 2} keeps just the received 遥测 row.
    const struct {
        int state;  // index of the state filter
        int kind;   // index of the kind filter
        std::vector<std::string> shown;
    } cases[] = {
        {0, 0, {"已收到", "未见", "已收到", "未见"}},
        {1, 0, {"未见", "未见"}},      // 未见
        {2, 0, {"已收到", "已收到"}},  // 已收到
        {0, 1, {"已收到", "未见"}},    // 遥信
        {2, 2, {"已收到"}},            // 已收到 遥测
        {4, 4, {}},                    // 已确认 遥控
    };
    for (const auto& c : cases) {
        view->StateFilter()->setCurrentIndex(c.state);
        view->KindFilter()->setCurrentIndex(c.kind);
        EXPECT_EQ(ShownStates(*view), c.shown) << c.state << " " << c.kind;
    }
    // A row whose state changes leaves the state's filter at once.
    view->StateFilter()->setCurrentIndex(1);
    view->KindFilter()->setCurrentIndex(0);
    // Rows 1 and 3 were shown as unseen. The confirmed command gives row 3 a value, so row 1 alone
    // remains without the filter being set again.
    Apply(*view, {Closed(0)});
    EXPECT_EQ(ShownStates(*view), (std::vector<std::string>{"未见"}));
}

TEST_F(PointCheckViewTest, AChangeFlashesTheRowForAWhile) {
    auto view = ImportedView();
    int64_t now = 1000;
    // The clock reads now by reference, so adding to it ages the flash without a real wait.
    view->Model()->SetClock([&now] { return now; });
    Apply(*view, {Update(1, 0, 3)});
    EXPECT_TRUE(view->Model()->IsHighlighted(2));
    EXPECT_FALSE(view->Model()->IsHighlighted(0));
    EXPECT_TRUE(view->Model()->data(view->Model()->index(2, 0), Qt::BackgroundRole).isValid());
    // A mark is no new value: nothing flashes.
    SelectRow(*view, 0);
    view->ConfirmSelected();
    EXPECT_FALSE(view->Model()->IsHighlighted(0));
    // Exactly kHighlightMs later the flash must already be over, so the limit itself counts as
    // expired. ExpireHighlights() is called directly in place of waiting for it.
    now += CPointCheckModel::kHighlightMs;
    view->Model()->ExpireHighlights();
    EXPECT_FALSE(view->Model()->IsHighlighted(2));
    EXPECT_FALSE(view->Model()->data(view->Model()->index(2, 0), Qt::BackgroundRole).isValid());
}

TEST_F(PointCheckViewTest, CheckGoesOnAfterARestart) {
    {
        auto view = ImportedView();
        Apply(*view, {Update(0, 0, 0), Update(0, 0, 1), Update(7, 3, 1)});
        SelectRow(*view, 0);
        view->ConfirmSelected();
    }  // closed with the state not yet written: written as it goes
    auto again = MakeView();
    EXPECT_EQ(mappingAsked_, 1);  // nothing imported again
    // MakeView() imports nothing, so the rows, their names, the confirmation and the unlisted
    // point below can only come from the stored state.
    EXPECT_EQ(ShownStates(*again), (std::vector<std::string>{"已确认", "未见", "未见", "未见"}));
    EXPECT_EQ(again->Model()->Text(0, CPointCheckModel::COL_NAME), "断路器");
    EXPECT_EQ(again->UnlistedTable()->model()->rowCount(), 1);
}

TEST_F(PointCheckViewTest, RemoteControlFromItsRow) {
    auto view = ImportedView();
    std::vector<int32_t> asked;
    view->SetControlRequester([&asked](int32_t point) { asked.push_back(point); });
    // Gives the feedback point a first value, so that the 1 which follows the command is a change
    // and not a first sighting.
    Apply(*view, {Update(0, 0, 0)});
    SelectRow(*view, 3);
    view->ControlSelected();
    EXPECT_EQ(asked, (std::vector<int32_t>{0}));
    // The device reports the feedback before the master tells of the confirmation.
    Apply(*view, {Update(0, 0, 1), Closed(0)});
    // The list's last column ties the control in row 3 to 遥信 point 0. The note must name the
    // change even though the feedback stands before the confirmation in the batch.
    EXPECT_EQ(view->Model()->Text(3, CPointCheckModel::COL_NOTE), "遥控已执行，反馈点变位: 合");
    EXPECT_EQ(view->Model()->Text(3, CPointCheckModel::COL_STATE), "已变化");

    SelectRow(*view, 0);
    view->ControlSelected();
    // Still one request: asking from a 遥信 row opens a message box and sends nothing on.
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(Boxes().back(), "所选的点不是遥控点");
}

TEST_F(PointCheckViewTest, EveryControlHasAName) {
    auto view = ImportedView();
    view->show();
    for (QWidget* w : view->findChildren<QWidget*>()) {
        const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) ||
                             qobject_cast<QLineEdit*>(w) || qobject_cast<QTableView*>(w) ||
                             qobject_cast<QToolBar*>(w);
        if (!control || !w->isVisibleTo(view.get())) continue;
        // A line edit inside a combo box is part of that control, and the combo box carries the
        // name for both.
        if (qobject_cast<QLineEdit*>(w) && qobject_cast<QComboBox*>(w->parentWidget())) continue;
        EXPECT_FALSE(w->accessibleName().isEmpty())
            << w->metaObject()->className() << " " << w->objectName().toStdString();
    }
    for (int32_t id :
         {ids::ID_CHECK_IMPORT, ids::ID_CHECK_EXPORT, ids::ID_CHECK_CONFIRM, ids::ID_CHECK_WRONG,
          ids::ID_CHECK_NOTE, ids::ID_CHECK_CONTROL, ids::ID_CHECK_RESTART}) {
        ASSERT_NE(view->Action(id), nullptr) << id;
        EXPECT_FALSE(view->Action(id)->text().isEmpty()) << id;
    }
}

TEST_F(PointCheckViewTest, RecordExportedByExtension) {
    CaptureOutput();
    auto view = ImportedView();
    TakeOutput();
    Apply(*view, {Update(0, 0, 0)});
    const std::string path = root_ + "/record.csv";
    ASSERT_TRUE(view->ExportRecord(QString::fromStdString(path)));
    EXPECT_NE(ReadFile(path).find("遥信,0,1,断路器,已收到,0,"), std::string::npos);
    EXPECT_EQ(TakeOutput().back().text, "对点记录已导出: " + path);
    EXPECT_FALSE(view->ExportRecord("/nonexistent-folder/r.xlsx"));
    EXPECT_NE(Boxes().back().find("/nonexistent-folder/r.xlsx"), std::string::npos);
}

// The data pane hands every batch on in posting order, and the list's
// names fill its 描述 column where the description files have none.
TEST_F(PointCheckViewTest, DataPaneFeedsTheCheckAndShowsTheListNames) {
    // The description file names point 1 but not point 0. Point 0 must therefore take the list's
    // 断路器, while point 1 keeps the file's name over the list's 刀闸.
    WriteFile(Path("yx.csv"), "点号,描述\n1,描述文件的名字\n");
    CPaneData pane;
    auto view = ImportedView();
    // The list is already imported when the listener is set, so the names have to be passed on
    // even to a listener that comes late.
    view->SetNamesListener([&pane](const std::array<DescriptionMap, kPointKindCount>& names) {
        pane.SetListNames(names);
    });
    std::vector<std::pair<int32_t, std::string>> seen;
    pane.SetPointSink([&](const std::vector<std::pair<const PointUpdate*, uint64_t>>& batch) {
        for (const auto& [u, posts] : batch) seen.emplace_back(u->kind, PointValueText(*u));
        view->ApplyBatch(batch);
    });
    // The kinds are posted as 3, 0, 1 on purpose: a pane that sorted or grouped the batch by kind
    // would hand them on in another order.
    const PointUpdate updates[] = {Closed(0), Update(0, 0, 1), Update(1, 0, 2)};
    CWndInfo::PostPointUpdates(updates, 3);
    Process();
    EXPECT_EQ(seen,
              (std::vector<std::pair<int32_t, std::string>>{{3, "1(合)"}, {0, "1"}, {1, "2"}}));
    EXPECT_EQ(view->Model()->Text(0, CPointCheckModel::COL_VALUE), "1 合");
    const CPointTableModel* status = pane.Model(0);
    EXPECT_EQ(status->Text(status->RowOf(0), CPointTableModel::COL_DESCRIPTION), "断路器");
    EXPECT_EQ(status->Text(status->RowOf(1), CPointTableModel::COL_DESCRIPTION), "描述文件的名字");
}

}  // namespace
}  // namespace orvo::gui
