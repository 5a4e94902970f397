// The line view under the mouse: what a drag or a double click selects.

#include <QMouseEvent>
#include <QScrollBar>

#include "views/line_view.h"
#include "views_fixture.h"

namespace orvo::gui {
namespace {

// Sends mouse events to a line view's viewport and checks the text they select. SetUp fills the
// view with two lines, At turns a line and a character index into a viewport point, and Mouse
// delivers one event there before the test reads SelectedText.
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
    // The stored \r\n comes back as a single \n.
    EXPECT_EQ(view_->SelectedText(), "04 07 00\n遥测");
}

TEST_F(LineViewTest, ADoubleClickSelectsAWord) {
    Mouse(QEvent::MouseButtonDblClick, At(1, 4));
    // Index 4 is the opening bracket: brackets, = and the dot do not end a word, a space does.
    EXPECT_EQ(view_->SelectedText(), "遥测点号[1]=2.5");
    Mouse(QEvent::MouseButtonDblClick, At(0, 4));
    EXPECT_EQ(view_->SelectedText(), "04");
}

}  // namespace
}  // namespace orvo::gui
