// The line view under the mouse: what a drag or a double click selects.

#include "views/line_view.h"

#include <QAccessible>
#include <QMouseEvent>
#include <QScrollBar>

#include "views/views_fixture.h"

namespace orvo::gui {
namespace {

class LineViewTest : public testing::ViewsFixture {
protected:
    void SetUp() override {
        ViewsFixture::SetUp();
        view_ = std::make_unique<CLineView>(1000, 1 << 20);
        view_->resize(400, 200);
        view_->Store().AppendText("68 04 07 00\r\n遥测点号[1]=2.5\r\n", 0);
        view_->LinesAppended();
        view_->show();
    }

    // The viewport point just left of the character `index` (UTF-16) of `line`.
    QPoint At(int line, int index) const {
        const std::string_view text = view_->Store().Line(static_cast<uint64_t>(line));
        const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
        const int x = 3 - view_->horizontalScrollBar()->value() +
                      view_->fontMetrics().horizontalAdvance(s.left(index)) + 1;
        return QPoint(x, line * view_->LineHeight() + view_->LineHeight() / 2);
    }

    void Mouse(QEvent::Type type, QPoint p, Qt::MouseButtons buttons = Qt::LeftButton) {
        QMouseEvent e(type, p, view_->viewport()->mapToGlobal(p), Qt::LeftButton, buttons,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(view_->viewport(), &e);
    }

    std::unique_ptr<CLineView> view_;
};

TEST_F(LineViewTest, ADragSelectsFromPressToRelease) {
    ASSERT_EQ(view_->TopLine(), 0u);
    Mouse(QEvent::MouseButtonPress, At(0, 3));
    Mouse(QEvent::MouseMove, At(1, 2));
    Mouse(QEvent::MouseButtonRelease, At(1, 2), Qt::NoButton);
    EXPECT_EQ(view_->SelectedText(), "04 07 00\n遥测");
}

TEST_F(LineViewTest, ADoubleClickSelectsAWord) {
    Mouse(QEvent::MouseButtonDblClick, At(1, 4));
    EXPECT_EQ(view_->SelectedText(), "遥测点号[1]=2.5");
    Mouse(QEvent::MouseButtonDblClick, At(0, 4));
    EXPECT_EQ(view_->SelectedText(), "04");
}

TEST_F(LineViewTest, APressLandsOnTheNearestCharacterBoundaryOfALongLine) {
    // A decoded line of mixed widths, long enough to run far off screen.
    std::string line;
    for (int i = 0; i < 300; ++i) line += "遥测[" + std::to_string(i) + "]=1.5 ";
    view_->Store().AppendLine(line, 0);
    view_->LinesAppended();
    view_->ScrollToLine(0);
    const QString text = QString::fromStdString(line);
    const int row = 2;
    for (int index : {0, 1, 5, 17, 300, 1200, static_cast<int>(text.size()) - 1}) {
        // Just left of the character's start lands before it.
        Mouse(QEvent::MouseButtonPress, At(row, index));
        const uint32_t expected = static_cast<uint32_t>(text.left(index).toUtf8().size());
        EXPECT_EQ(view_->SelectionStart(), (LinePos{2, expected})) << index;
    }
    // Far past the end: the end of the line.
    const QPoint end = At(row, static_cast<int>(text.size())) + QPoint(50, 0);
    Mouse(QEvent::MouseButtonPress, end);
    EXPECT_EQ(view_->SelectionStart(), (LinePos{2, static_cast<uint32_t>(line.size())}));
}

// A screen reader reads the lines as one text, the lines joined by line ends,
// and finds the selection and each line by its offsets.
TEST_F(LineViewTest, ScreenReadersReadTheLinesAsText) {
    view_->setAccessibleName("报文窗口");
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(view_.get());
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->text(QAccessible::Name), "报文窗口");
    EXPECT_TRUE(iface->state().readOnly);
    // The view is the text, not a bare filler (its viewport) beside a scroll bar.
    for (int i = 0; i < iface->childCount(); ++i) {
        EXPECT_NE(iface->child(i)->object(), view_->viewport());
    }
    QAccessibleTextInterface* text = iface->textInterface();
    ASSERT_NE(text, nullptr);
    const QString all = "68 04 07 00\n遥测点号[1]=2.5";
    EXPECT_EQ(text->characterCount(), all.size());
    EXPECT_EQ(text->text(0, text->characterCount()), all);
    int start = -1, end = -1;
    EXPECT_EQ(text->textAtOffset(14, QAccessible::LineBoundary, &start, &end), "遥测点号[1]=2.5");
    EXPECT_EQ(start, 12);
    EXPECT_EQ(text->textBeforeOffset(14, QAccessible::LineBoundary, &start, &end), "68 04 07 00\n");
    EXPECT_EQ(start, 0);
    EXPECT_EQ(text->textAtOffset(3, QAccessible::WordBoundary, &start, &end), "04");
    EXPECT_EQ(text->textAtOffset(13, QAccessible::CharBoundary, &start, &end), "测");

    // The view's selection, in offsets, and a selection made by the reader.
    view_->SetSelection({0, 3}, {1, 6});  // UTF-8 columns: "04 07 00\n遥测"
    ASSERT_EQ(text->selectionCount(), 1);
    text->selection(0, &start, &end);
    EXPECT_EQ(text->text(start, end), "04 07 00\n遥测");
    text->setSelection(0, 12, 16);
    EXPECT_EQ(view_->SelectedText(), "遥测点号");

    // Lines appended and lines shed at the limit: the text follows the store.
    CLineView small(2, 1 << 20);
    small.Store().AppendText("one\r\ntwo\r\n", 0);
    small.LinesAppended();
    QAccessibleTextInterface* t = QAccessible::queryAccessibleInterface(&small)->textInterface();
    EXPECT_EQ(t->text(0, t->characterCount()), "one\ntwo");
    small.Store().AppendText("three\r\n", 0);
    small.LinesAppended();
    EXPECT_EQ(t->text(0, t->characterCount()), "two\nthree");
    EXPECT_EQ(t->textAtOffset(5, QAccessible::LineBoundary, &start, &end), "three");
    small.ClearText();
    EXPECT_EQ(t->characterCount(), 0);
}

}  // namespace
}  // namespace orvo::gui
