/*
 * Shows, scrolls and selects text over the lines kept in a CLineStore. The vertical scroll bar
 * holds a row offset from the store's first held line, and TopLine turns it into the absolute line
 * number that painting, hit testing and match search start from. Positions pair an absolute line
 * with a UTF-8 byte column, while Qt measures and draws UTF-16, so two index helpers convert
 * between them. Mouse input ends in SetSelection, and movement keys drive the scroll bar. After
 * the store grows, LinesAppended must run so that the scroll range, the picture and screen readers
 * follow.
 */
#include "views/line_view.h"

#include <QClipboard>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <algorithm>
#include <limits>

#include "views/line_view_accessible.h"

namespace orvo::gui {
namespace {

// Blank pixels beside the text. TextLeft, the horizontal range and EnsureVisible must all count
// it, or scrolling and clicks drift apart from the painting.
constexpr int kMargin = 3;

// UTF-16 index in `text` of byte offset `column` of its UTF-8 form.
qsizetype Utf16Index(std::string_view utf8, uint32_t column) {
    // A column past the end counts as the end. With "a品b", byte column 4 covers one byte of "a"
    // and three of "品", which gives UTF-16 index 2.
    column = std::min<uint32_t>(column, static_cast<uint32_t>(utf8.size()));
    return QString::fromUtf8(utf8.data(), column).size();
}

// The way back from Utf16Index: the text before the index is encoded again and its bytes counted,
// so index 2 in "a品b" gives column 4.
uint32_t Utf8Column(const QString& text, qsizetype index) {
    return static_cast<uint32_t>(text.left(index).toUtf8().size());
}

// Bytes of multi-byte characters count as word bytes, so a word search that moves byte by byte
// never stops inside a character.
bool IsWordByte(char c) {
    return c != ' ' && c != '\t';
}

}  // namespace

QColor ColorOfRef(uint32_t colorref) {
    // The lowest byte is red: 0x0000FFFF gives red 255, green 255, blue 0, which is yellow.
    return QColor(static_cast<int>(colorref & 0xFF), static_cast<int>((colorref >> 8) & 0xFF),
                  static_cast<int>((colorref >> 16) & 0xFF));
}

CLineView::CLineView(size_t maxLines, size_t maxBytes, QWidget* parent)
    : QAbstractScrollArea(parent), store_(maxLines, maxBytes) {
    // Without a focus policy the view would get no key presses, and copy and select-all would not
    // reach it.
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    // paintEvent fills the whole viewport itself, so a background fill by Qt would be wasted.
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(1);
    // Sets narrowest_, by which paintEvent divides, to the width for the current font.
    MeasureFont();
    UpdateScrollBars();
    InstallLineViewAccessibility();
}

void CLineView::SetBackground(const QColor& color) {
    background_ = color;
    viewport()->update();
}

int CLineView::LineHeight() const {
    // At least 1, because the height is used as a divisor for rows and pages.
    return std::max(1, fontMetrics().lineSpacing());
}

int CLineView::VisibleLines() const {
    // Counts whole lines only, and at least one even when the viewport is lower than a line, so a
    // page step still moves.
    return std::max(1, viewport()->height() / LineHeight());
}

uint64_t CLineView::TopLine() const {
    // The bar's value is relative to the first held line. When the store sheds lines at the front,
    // the same value therefore names a later line.
    return store_.FirstLine() + static_cast<uint64_t>(verticalScrollBar()->value());
}

int CLineView::TextLeft() const {
    return kMargin - horizontalScrollBar()->value();
}

void CLineView::UpdateScrollBars() {
    // The bar counts in int, so the line count is capped before the cast.
    const int count = static_cast<int>(std::min<size_t>(store_.LineCount(), INT32_MAX));
    const int page = VisibleLines();
    verticalScrollBar()->setPageStep(page);
    // The last value puts the last line at the bottom: 100 lines with 30 on a page give a range of
    // 0 to 70.
    verticalScrollBar()->setRange(0, std::max(0, count - page));
    // The widest line is estimated from its bytes, so no line off screen is measured.
    const QFontMetrics fm = fontMetrics();
    // Computed in 64 bits, since bytes times pixels can exceed an int; the result is clamped again
    // when the range is set.
    const qint64 width =
        static_cast<qint64>(store_.MaxLineBytes()) * fm.horizontalAdvance(QLatin1Char('0')) +
        2 * kMargin;
    const int pageWidth = viewport()->width();
    horizontalScrollBar()->setPageStep(pageWidth);
    horizontalScrollBar()->setSingleStep(std::max(1, fm.horizontalAdvance(QLatin1Char('0')) * 4));
    horizontalScrollBar()->setRange(
        0, static_cast<int>(std::clamp<qint64>(width - pageWidth, 0, INT32_MAX)));
}

void CLineView::LinesAppended() {
    // The range must grow first, because the next step scrolls to its maximum.
    UpdateScrollBars();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    viewport()->update();
    // announced_ still holds the end of the previous call here, so only the lines after it are
    // read out. It moves on afterwards.
    AnnounceLines(this, announced_);
    announced_ = store_.EndLine();
}

void CLineView::SetHighlight(const std::string& needle) {
    std::string folded = needle;
    for (char& ch : folded) {
        // Folding changes ASCII letters one byte for one, so lengths and columns stay the same as
        // in the unfolded text.
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    if (folded == highlight_) return;
    highlight_ = std::move(folded);
    viewport()->update();
}

std::vector<LineMatch> CLineView::VisibleMatches() const {
    std::vector<LineMatch> matches;
    if (highlight_.empty()) return matches;
    const uint64_t top = TopLine();
    // One row more than fits, so a line cut off by the lower edge is searched too.
    const int rows = viewport()->height() / LineHeight() + 1;
    std::string folded;
    for (int r = 0; r < rows; ++r) {
        const uint64_t line = top + static_cast<uint64_t>(r);
        if (!store_.Holds(line)) break;
        folded.assign(store_.Line(line));
        for (char& ch : folded) {
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        }
        // The search resumes behind each hit, so matches do not overlap: "aa" in "aaaa" is found
        // at columns 0 and 2. The empty needle was turned away above, as it would never advance.
        for (size_t at = folded.find(highlight_); at != std::string::npos;
             at = folded.find(highlight_, at + highlight_.size())) {
            const auto column = static_cast<uint32_t>(at);
            matches.push_back(
                {{line, column}, {line, column + static_cast<uint32_t>(highlight_.size())}});
        }
    }
    return matches;
}

void CLineView::ClearText() {
    store_.Clear();
    // The old positions belong to lines that are gone, so both ends go to the store's start and
    // nothing stays selected.
    anchor_ = cursor_ = store_.Begin();
    UpdateScrollBars();
    viewport()->update();
}

LinePos CLineView::SelectionStart() const {
    // Anchor and cursor are kept in the order of the drag, so the smaller one is the start.
    // Clamping happens on each read because the store may have shed lines since they were set.
    return store_.Clamp(std::min(anchor_, cursor_));
}

LinePos CLineView::SelectionEnd() const {
    return store_.Clamp(std::max(anchor_, cursor_));
}

void CLineView::SetSelection(LinePos anchor, LinePos cursor) {
    anchor_ = store_.Clamp(anchor);
    cursor_ = store_.Clamp(cursor);
    viewport()->update();
}

void CLineView::SelectAll() {
    SetSelection(store_.Begin(), store_.End());
}

std::string CLineView::SelectedText() const {
    return store_.Text(SelectionStart(), SelectionEnd(), "\n");
}

std::string CLineView::AllText() const {
    return store_.Text(store_.Begin(), store_.End(), "\n");
}

void CLineView::CopySelection() const {
    if (!HasSelection()) return;
    // The early return above keeps an empty selection from wiping what the clipboard holds.
    QGuiApplication::clipboard()->setText(QString::fromStdString(SelectedText()));
}

void CLineView::ScrollToLine(uint64_t line) {
    // A line already shed becomes the first held one; otherwise the unsigned subtraction below
    // would wrap to a huge value.
    if (line < store_.FirstLine()) line = store_.FirstLine();
    // The bar limits the value to its range, so a line on the last page ends up lower in the view,
    // not at the top.
    verticalScrollBar()->setValue(
        static_cast<int>(std::min<uint64_t>(line - store_.FirstLine(), INT32_MAX)));
}

void CLineView::EnsureVisible(LinePos pos) {
    pos = store_.Clamp(pos);
    const uint64_t top = TopLine();
    const int page = VisibleLines();
    if (pos.line < top) {
        ScrollToLine(pos.line);
    } else if (pos.line >= top + static_cast<uint64_t>(page)) {
        ScrollToLine(pos.line - static_cast<uint64_t>(page) + 1);
    }
    const std::string_view text = store_.Line(pos.line);
    const QString line = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // Measured from the left end of the content, not of the viewport, so it compares directly with
    // the horizontal bar's value.
    const int x =
        kMargin + fontMetrics().horizontalAdvance(line.left(Utf16Index(text, pos.column)));
    QScrollBar* h = horizontalScrollBar();
    if (x < h->value()) {
        h->setValue(std::max(0, x - kMargin));
    } else if (x > h->value() + viewport()->width() - kMargin) {
        // Going right puts the position in the middle, so text after it is visible as well; going
        // left puts it just inside the margin.
        h->setValue(x - viewport()->width() / 2);
    }
}

LinePos CLineView::HitTest(const QPoint& p) const {
    if (store_.Empty()) return store_.Begin();
    // Division rounds towards zero, so y = -5 would give row 0. Points above the viewport get row
    // -1 instead, which lets an upward drag reach the line above the top.
    const int row = p.y() < 0 ? -1 : p.y() / LineHeight();
    if (row < 0 && TopLine() == store_.FirstLine()) return store_.Begin();
    // Signed, because the row may be -1 and the sum is compared with the first held line.
    const int64_t target = static_cast<int64_t>(TopLine()) + row;
    if (target < static_cast<int64_t>(store_.FirstLine())) return store_.Begin();
    if (target >= static_cast<int64_t>(store_.EndLine())) return store_.End();
    const uint64_t line = static_cast<uint64_t>(target);
    const std::string_view utf8 = store_.Line(line);
    const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    const int x = p.x() - TextLeft();
    if (x <= 0) return {line, 0};
    // One layout of the line finds the nearest character boundary; measuring
    // every prefix instead made a drag over long lines quadratic.
    QTextLayout layout(text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine textLine = layout.createLine();
    // A width no line reaches, so the whole text stays in this single layout line.
    if (textLine.isValid()) textLine.setLineWidth(std::numeric_limits<int>::max() / 2);
    layout.endLayout();
    if (!textLine.isValid()) return {line, 0};
    const int index = textLine.xToCursor(x, QTextLine::CursorBetweenCharacters);
    if (index >= text.size()) return {line, static_cast<uint32_t>(utf8.size())};
    return {line, Utf8Column(text, index)};
}

QRect CLineView::CharacterRect(LinePos pos) const {
    pos = store_.Clamp(pos);
    const std::string_view utf8 = store_.Line(pos.line);
    const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    const qsizetype at = Utf16Index(utf8, pos.column);
    const QFontMetrics fm = fontMetrics();
    const int x = TextLeft() + fm.horizontalAdvance(text.left(at));
    // A character beyond the BMP is two UTF-16 units, and both must be measured together to get
    // its width.
    const int width = at < text.size()
                          ? fm.horizontalAdvance(text.mid(at, text[at].isHighSurrogate() ? 2 : 1))
                          : fm.horizontalAdvance(QLatin1Char(' '));
    const int64_t row = static_cast<int64_t>(pos.line) - static_cast<int64_t>(TopLine());
    // Lines far off screen would overflow an int in pixels. Limiting to half the int range leaves
    // room for callers to add an offset.
    return QRect(
        x, static_cast<int>(std::clamp<int64_t>(row * LineHeight(), INT32_MIN / 2, INT32_MAX / 2)),
        width, LineHeight());
}

void CLineView::SelectWordAt(LinePos pos) {
    // Widens from the click in both directions until a blank or tab: column 4 in "ab 12:3 x"
    // selects bytes 3 to 7, "12:3". With blanks on both sides nothing is selected.
    const std::string_view text = store_.Line(pos.line);
    uint32_t begin = std::min<uint32_t>(pos.column, static_cast<uint32_t>(text.size()));
    uint32_t end = begin;
    while (begin > 0 && IsWordByte(text[begin - 1])) --begin;
    while (end < text.size() && IsWordByte(text[end])) ++end;
    SetSelection({pos.line, begin}, {pos.line, end});
}

bool CLineView::event(QEvent* e) {
    // Select-all and copy belong to this view while it has the focus, even
    // when a window around it has the same shortcuts.
    if (e->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(e);
        if (key == QKeySequence::SelectAll || key == QKeySequence::Copy) {
            // Accepting the override makes Qt deliver the key as an ordinary key press, which
            // keyPressEvent then handles.
            e->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(e);
}

void CLineView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), background_);
    if (store_.Empty()) return;
    painter.setFont(font());
    const QFontMetrics fm = fontMetrics();
    const int height = LineHeight();
    const int ascent = fm.ascent();
    const int left = TextLeft();
    const LinePos selBegin = SelectionStart();
    const LinePos selEnd = SelectionEnd();
    const bool selecting = selBegin < selEnd;
    const QPalette pal = palette();
    // Taken from the active group whatever the focus, so a selection keeps its colours when the
    // focus moves elsewhere.
    const QColor highlight = pal.color(QPalette::Active, QPalette::Highlight);
    const QColor highlightedText = pal.color(QPalette::Active, QPalette::HighlightedText);
    const int rows = viewport()->height() / height + 1;
    // Only what can reach the right edge is laid out: a frame line of 255
    // bytes is some 800 characters, most of them off screen.
    const qsizetype fits = (horizontalScrollBar()->value() + viewport()->width()) / narrowest_ + 2;

    // Matches of the find field behind the text, the selection above them.
    const QColor marked(255, 230, 90);
    for (const LineMatch& m : VisibleMatches()) {
        const std::string_view whole = store_.Line(m.begin.line);
        const QString line = QString::fromUtf8(whole.data(), static_cast<qsizetype>(whole.size()));
        // Measured on the whole line, because a match may start far beyond the part that gets laid
        // out below.
        const int x0 = left + fm.horizontalAdvance(line.left(Utf16Index(whole, m.begin.column)));
        const int x1 = left + fm.horizontalAdvance(line.left(Utf16Index(whole, m.end.column)));
        const int y = static_cast<int>(m.begin.line - TopLine()) * height;
        painter.fillRect(QRect(x0, y, x1 - x0, height), marked);
    }

    const uint64_t top = TopLine();
    for (int r = 0; r < rows; ++r) {
        const uint64_t line = top + static_cast<uint64_t>(r);
        if (!store_.Holds(line)) break;
        const std::string_view whole = store_.Line(line);
        // A UTF-16 unit takes at least one byte and a character at most four.
        const std::string_view utf8 =
            whole.substr(0, static_cast<size_t>(std::min<qsizetype>(
                                static_cast<qsizetype>(whole.size()), fits * 4)));
        QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
        // Does not cut a surrogate pair in half: when the last kept unit is a high surrogate, its
        // partner is kept too.
        if (text.size() > fits) text.truncate(text[fits - 1].isHighSurrogate() ? fits + 1 : fits);
        const int y = r * height;
        const QColor colour = ColorOfRef(store_.ColourOf(line));
        if (!selecting || line < selBegin.line || line > selEnd.line) {
            painter.setPen(colour);
            painter.drawText(left, y + ascent, text);
            continue;
        }
        // The text may have been cut at the right edge while the selection runs on, so both ends
        // are limited to what is laid out. Lines between the first and last are selected in full.
        const qsizetype from = std::min(
            text.size(), line == selBegin.line ? Utf16Index(utf8, selBegin.column) : qsizetype(0));
        const qsizetype to = std::min(
            text.size(), line == selEnd.line ? Utf16Index(utf8, selEnd.column) : text.size());
        const int x0 = left + fm.horizontalAdvance(text.left(from));
        const int x1 = left + fm.horizontalAdvance(text.left(to));
        // A selected line end shows as a blank's width.
        const int extra = line < selEnd.line ? fm.horizontalAdvance(QLatin1Char(' ')) : 0;
        // The fill comes before the text, or it would cover it. The line is then drawn in three
        // pieces: in "abcdef" with 2 to 4 selected, "ab" goes at left, "ef" at x1 and "cd" at x0.
        painter.fillRect(QRect(x0, y, x1 - x0 + extra, height), highlight);
        painter.setPen(colour);
        painter.drawText(left, y + ascent, text.left(from));
        painter.drawText(x1, y + ascent, text.mid(to));
        painter.setPen(highlightedText);
        painter.drawText(x0, y + ascent, text.mid(from, to - from));
    }
}

void CLineView::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    // Read before the range changes, since the old maximum tells whether the view was at the
    // bottom. At 70 of 70, shrinking the page from 30 to 20 lines moves the maximum to 80, and the
    // view follows.
    const bool atBottom = verticalScrollBar()->value() == verticalScrollBar()->maximum();
    UpdateScrollBars();
    if (atBottom) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void CLineView::changeEvent(QEvent* e) {
    QAbstractScrollArea::changeEvent(e);
    if (e->type() == QEvent::FontChange) {
        // Line height, page size and the narrowest width all come from the font, so each has to be
        // worked out again.
        MeasureFont();
        UpdateScrollBars();
    }
}

void CLineView::MeasureFont() {
    const QFontMetrics fm = fontMetrics();
    int narrowest = fm.horizontalAdvance(QLatin1Char(' '));
    for (QChar c : QStringLiteral(".,:;'|!ilIj1()[]"))
        narrowest = std::min(narrowest, fm.horizontalAdvance(c));
    // paintEvent divides by this to bound how many characters can fit, so too large a value would
    // cut text off before the right edge, and zero must not occur.
    narrowest_ = std::max(1, narrowest);
}

void CLineView::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(e);
        return;
    }
    const LinePos pos = HitTest(e->position().toPoint());
    if (e->modifiers() & Qt::ShiftModifier) {
        // Shift keeps the old anchor, so the selection stretches to the click; a plain press
        // starts an empty selection there.
        SetSelection(anchor_, pos);
    } else {
        SetSelection(pos, pos);
    }
}

void CLineView::mouseMoveEvent(QMouseEvent* e) {
    if (!(e->buttons() & Qt::LeftButton)) return;
    const QPoint p = e->position().toPoint();
    // Dragging past an edge scrolls on.
    if (p.y() < 0) {
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    } else if (p.y() > viewport()->height()) {
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    }
    // Comes after the scrolling, so HitTest works with the new top line and the selection takes in
    // the line just revealed.
    SetSelection(anchor_, HitTest(p));
}

void CLineView::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    SelectWordAt(HitTest(e->position().toPoint()));
}

void CLineView::keyPressEvent(QKeyEvent* e) {
    // The movement keys scroll the view and leave anchor and cursor alone, so a selection survives
    // paging.
    QScrollBar* v = verticalScrollBar();
    if (e == QKeySequence::SelectAll) {
        SelectAll();
    } else if (e == QKeySequence::Copy) {
        CopySelection();
    } else if (e->key() == Qt::Key_PageUp) {
        v->triggerAction(QAbstractSlider::SliderPageStepSub);
    } else if (e->key() == Qt::Key_PageDown) {
        v->triggerAction(QAbstractSlider::SliderPageStepAdd);
    } else if (e->key() == Qt::Key_Up) {
        v->triggerAction(QAbstractSlider::SliderSingleStepSub);
    } else if (e->key() == Qt::Key_Down) {
        v->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    } else if (e->key() == Qt::Key_Home && (e->modifiers() & Qt::ControlModifier)) {
        v->triggerAction(QAbstractSlider::SliderToMinimum);
    } else if (e->key() == Qt::Key_End && (e->modifiers() & Qt::ControlModifier)) {
        v->triggerAction(QAbstractSlider::SliderToMaximum);
    } else {
        // Keys not used here go to the base class and must not be accepted below.
        QAbstractScrollArea::keyPressEvent(e);
        return;
    }
    e->accept();
}

void CLineView::focusInEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusInEvent(e);
    viewport()->update();
}

void CLineView::focusOutEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusOutEvent(e);
    viewport()->update();
}

}  // namespace orvo::gui
