// The line view under the mouse: what a drag or a double click selects.

#include <QMouseEvent>
#include <QScrollBar>

#include "views/line_view.h"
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

}  // namespace
}  // namespace orvo::gui
