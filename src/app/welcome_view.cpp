/*
 * Paints the start page: a grey ground, the motto near the middle and the hints below it, all
 * placed from MottoOrigin. The view registers itself as VIEW_WELCOME and ignores the messages sent
 * to it.
 */
#include "app/welcome_view.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStringList>

#include "runtime/records.h"
#include "views/fonts.h"

namespace orvo::gui {

CWelcomeView::CWelcomeView(QWidget* parent)
    : QWidget(parent), window_(VIEW_WELCOME, this, [](std::vector<WindowMessage>&) {}) {
    setWindowTitle(kTitle);
    setAccessibleName(kTitle);
    QStringList hints;
    for (const char* line : kHints) hints << QString::fromUtf8(line);
    // Painted text is invisible to a screen reader, so the hints are given here as well.
    setAccessibleDescription(hints.join('\n'));
    // paintEvent fills the whole area itself.
    setAutoFillBackground(false);
}

CWelcomeView::~CWelcomeView() = default;

QPoint CWelcomeView::MottoOrigin(const QSize& client) {
    // A client area of 800 by 600 gives (250, 270).
    return QPoint(client.width() / 2 - 150, client.height() / 2 - 30);
}

void CWelcomeView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(192, 192, 192));
    QFont font = FontFor(FontFace::Kai);
    font.setPixelSize(36);
    font.setWeight(QFont::Normal);
    p.setFont(font);
    p.setPen(QColor(255, 0, 0));
    // The corner is the text's top-left, not its baseline.
    const QPoint origin = MottoOrigin(size());
    p.drawText(QPoint(origin.x(), origin.y() + QFontMetrics(font).ascent()), kMotto);

    // How to begin, under the motto.
    QFont hintFont = FontFor(FontFace::Song);
    hintFont.setPixelSize(16);
    p.setFont(hintFont);
    p.setPen(QColor(32, 32, 32));
    const QFontMetrics hint(hintFont);
    // Leaves one hint line free below the motto; y is the top of a line, and the ascent added
    // below turns it into the baseline.
    int y = origin.y() + QFontMetrics(font).height() + hint.lineSpacing();
    for (const char* line : kHints) {
        p.drawText(QPoint(origin.x(), y + hint.ascent()), QString::fromUtf8(line));
        y += hint.lineSpacing();
    }
}

}  // namespace orvo::gui
