/*
 * Presents a CLineView to assistive technology as one read-only text with character offsets. A
 * factory, installed once, makes the accessible object when Qt asks for one. Queries first call
 * Sync to bring a table of line starts up to the store, then turn offsets into line and byte
 * column or back, and leave selection, scrolling and geometry to the view. When lines arrive, the
 * view calls AnnounceLines, which sends the new text as an insertion event.
 */
#include "views/line_view_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <deque>

#include "views/line_view.h"

namespace orvo::gui {

// Offsets count UTF-16 units over the held lines joined by "\n". Where each
// line starts is kept as the store grows and sheds lines, so a reader asking
// about one line costs a look-up, not a pass over a million lines.
class CLineViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit CLineViewAccessible(CLineView* view)
        : QAccessibleWidget(view, QAccessible::EditableText), view_(view) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast to the text interface must come before the conversion to void*, because with
        // two base classes its address differs from that of the object itself.
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // The text is the view itself: its viewport, a bare filler, is left
    // out; the scroll bars stay.
    int childCount() const override { return static_cast<int>(Children().size()); }
    QAccessibleInterface* child(int index) const override {
        // Uses the same list as childCount and indexOfChild, so the indexes agree as long as no
        // child is shown or hidden in between.
        const QList<QWidget*> children = Children();
        if (index < 0 || index >= children.size()) return nullptr;
        return QAccessible::queryAccessibleInterface(children[index]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child == nullptr) return -1;
        // A child that is no widget casts to null, which is not in the list, so the answer is -1.
        return static_cast<int>(Children().indexOf(qobject_cast<QWidget*>(child->object())));
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        // The role is editable text, so this state is what tells a reader that typing has no
        // effect.
        s.readOnly = true;
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }

    // ---- text ----
    int characterCount() const override {
        // Line ends between lines count as one character each: "ab" and "c" give 4.
        Sync();
        return ToInt(Total());
    }

    QString text(int startOffset, int endOffset) const override {
        Sync();
        const int64_t from = std::clamp<int64_t>(startOffset, 0, Total());
        // A negative end means the end of the text. The end is also kept from falling before the
        // start, so a reversed range is empty.
        const int64_t to = std::clamp<int64_t>(endOffset < 0 ? Total() : endOffset, from, Total());
        QString out;
        if (from == to) return out;
        // With "ab" and "cd" the starts are 0 and 3. text(1, 4) takes "b" from the first line,
        // then the line end, then "c" from the second, which gives "b\nc".
        for (size_t i = IndexAt(from); i < starts_.size(); ++i) {
            const int64_t start = Start(i);
            if (start > to) break;
            // The line end sits at start - 1, so it belongs to the range only when the range
            // begins before this line and reaches its start.
            if (start > from && start <= to) out += QLatin1Char('\n');  // the previous line's end
            const QString line = LineText(i);
            const int64_t a = std::max<int64_t>(from - start, 0);
            const int64_t b = std::min<int64_t>(to - start, line.size());
            if (b > a) out += line.mid(a, b - a);
        }
        return out;
    }

    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                         int* endOffset) const override {
        Sync();
        int64_t a = 0, b = 0;
        Segment(std::clamp<int64_t>(offset, 0, Total()), boundary, a, b);
        return Span(a, b, startOffset, endOffset);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                             int* endOffset) const override {
        Sync();
        int64_t a = 0, b = 0;
        Segment(std::clamp<int64_t>(offset, 0, Total()), boundary, a, b);
        // Nothing comes before the first segment, so the answer is an empty span at 0. Otherwise
        // the unit just before this segment leads to the previous one.
        if (a == 0) return Span(0, 0, startOffset, endOffset);
        Segment(a - 1, boundary, a, b);
        return Span(a, b, startOffset, endOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                            int* endOffset) const override {
        Sync();
        int64_t a = 0, b = 0;
        Segment(std::clamp<int64_t>(offset, 0, Total()), boundary, a, b);
        // At the end of the text there is no next segment; otherwise the next one is looked up
        // from where this one stops.
        if (b >= Total()) return Span(Total(), Total(), startOffset, endOffset);
        Segment(b, boundary, a, b);
        return Span(a, b, startOffset, endOffset);
    }

    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        // The line's colour: red lines are errors.
        Sync();
        *startOffset = *endOffset = 0;
        if (starts_.empty()) return {};
        // The colour belongs to the whole line, so the range returned runs over the line without
        // its line end.
        const size_t i = IndexAt(std::clamp<int64_t>(offset, 0, Total()));
        *startOffset = ToInt(Start(i));
        *endOffset = ToInt(End(i));
        const QColor c = ColorOfRef(view_->Store().ColourOf(firstLine_ + i));
        return QStringLiteral("color:rgb(%1,%2,%3);").arg(c.red()).arg(c.green()).arg(c.blue());
    }

    // ---- selection and caret ----
    int selectionCount() const override { return view_->HasSelection() ? 1 : 0; }
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
        // The view has a single selection, so only index 0 exists; other indexes get the empty
        // range set above.
        if (selectionIndex != 0 || !view_->HasSelection()) return;
        *startOffset = ToInt(OffsetOf(view_->SelectionStart()));
        *endOffset = ToInt(OffsetOf(view_->SelectionEnd()));
    }
    void addSelection(int startOffset, int endOffset) override {
        // With only one selection to offer, adding one replaces the present one.
        setSelection(0, startOffset, endOffset);
    }
    void removeSelection(int selectionIndex) override {
        if (selectionIndex != 0) return;
        // Collapses the selection onto the cursor, so the caret keeps its place.
        const LinePos caret = view_->cursor_;
        view_->SetSelection(caret, caret);
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override {
        if (selectionIndex != 0) return;
        // The start becomes the anchor and the end the cursor, so the caret lands at the end
        // offset.
        view_->SetSelection(PosOf(startOffset), PosOf(endOffset));
    }
    int cursorPosition() const override {
        return ToInt(OffsetOf(view_->Store().Clamp(view_->cursor_)));
    }
    void setCursorPosition(int position) override {
        const LinePos pos = PosOf(position);
        view_->SetSelection(pos, pos);
        view_->EnsureVisible(pos);
    }

    // ---- geometry ----
    QRect characterRect(int offset) const override {
        const LinePos pos = PosOf(offset);
        const QRect r = view_->CharacterRect(pos);
        // The view answers in viewport coordinates, while readers expect screen coordinates.
        return QRect(view_->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        const QPoint local = view_->viewport()->mapFromGlobal(point);
        // HitTest maps a point outside the text to the nearest position, so points off the
        // viewport are turned away first.
        if (!view_->viewport()->rect().contains(local)) return -1;
        return ToInt(OffsetOf(view_->HitTest(local)));
    }
    void scrollToSubstring(int startIndex, int endIndex) override {
        // The end goes first and the start last, so that the start is in view when the range is
        // larger than the viewport.
        view_->EnsureVisible(PosOf(endIndex));
        view_->EnsureVisible(PosOf(startIndex));
    }

    // The offset where line `line` starts; -1 when it is not held.
    int64_t OffsetOfLine(uint64_t line) const {
        Sync();
        if (line < firstLine_ || line >= firstLine_ + starts_.size()) return -1;
        return Start(static_cast<size_t>(line - firstLine_));
    }

private:
    QList<QWidget*> Children() const {
        QList<QWidget*> out;
        for (QObject* o : view_->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            // Separate windows such as dialogs and hidden widgets are no part of what the view
            // shows, so they are left out too.
            if (w != nullptr && w != view_->viewport() && !w->isWindow() && !w->isHidden()) {
                out.push_back(w);
            }
        }
        return out;
    }

    // Offsets are 64-bit inside, but the Qt interface takes int; larger ones stop at the maximum
    // and do not wrap to negative.
    static int ToInt(int64_t v) { return static_cast<int>(std::min<int64_t>(v, INT32_MAX)); }

    // UTF-16 units of a UTF-8 text: one per character, two beyond the BMP.
    static int64_t Utf16Length(std::string_view utf8) {
        int64_t n = 0;
        for (unsigned char c : utf8) {
            // Continuation bytes have the form 10xxxxxx and are skipped, so each character counts
            // once by its first byte. A first byte of 0xF0 or more starts a four-byte character,
            // which needs a surrogate pair and counts twice.
            if ((c & 0xC0) != 0x80) ++n;
            if (c >= 0xF0) ++n;
        }
        return n;
    }

    // Brings the line starts up to the store: lines shed at the front go,
    // lines appended are measured.
    void Sync() const {
        const CLineStore& store = view_->Store();
        // Dropping an entry does not renumber the rest. Lines "abc", "de" and "f" have starts 0, 4
        // and 7; once the first is shed, 4 and 7 stay, and Start subtracts the front to give 0 and
        // 3.
        while (!starts_.empty() && firstLine_ < store.FirstLine()) {
            starts_.pop_front();
            ++firstLine_;
        }
        // With no line left in the table, counting resumes at the store's first line, even if
        // lines passed through without being measured.
        if (starts_.empty()) firstLine_ = store.FirstLine();
        // Each line is measured once, when first met, so the offsets rely on a held line's text
        // staying unchanged.
        for (uint64_t line = firstLine_ + starts_.size(); line < store.EndLine(); ++line) {
            // One more than the previous end, for the line end between them. After an empty table
            // there is no such line end, and the new start becomes the front, which is offset 0.
            const int64_t start = starts_.empty() ? end_ : end_ + 1;
            starts_.push_back(start);
            end_ = start + Utf16Length(store.Line(line));
        }
    }
    int64_t Start(size_t i) const { return starts_[i] - starts_.front(); }
    int64_t End(size_t i) const {
        // The next line's start less its line end; the last line has no successor, so end_ serves.
        return (i + 1 < starts_.size() ? starts_[i + 1] - 1 : end_) - starts_.front();
    }
    int64_t Total() const { return starts_.empty() ? 0 : end_ - starts_.front(); }
    // The line holding `offset` (a line's end counts to that line).
    size_t IndexAt(int64_t offset) const {
        if (starts_.empty()) return 0;
        const int64_t abs = offset + starts_.front();
        auto it = std::upper_bound(starts_.begin(), starts_.end(), abs);
        return static_cast<size_t>(std::max<std::ptrdiff_t>(it - starts_.begin() - 1, 0));
    }
    QString LineText(size_t i) const {
        const std::string_view utf8 = view_->Store().Line(firstLine_ + i);
        return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    }

    int64_t OffsetOf(LinePos pos) const {
        Sync();
        if (starts_.empty()) return 0;
        // Clamped to the held lines first, so the subtraction below cannot go under zero.
        pos = view_->Store().Clamp(pos);
        const size_t i = static_cast<size_t>(pos.line - firstLine_);
        const std::string_view utf8 = view_->Store().Line(pos.line);
        return Start(i) + Utf16Length(utf8.substr(0, std::min<size_t>(pos.column, utf8.size())));
    }
    LinePos PosOf(int64_t offset) const {
        Sync();
        if (starts_.empty()) return view_->Store().Begin();
        offset = std::clamp<int64_t>(offset, 0, Total());
        const size_t i = IndexAt(offset);
        const QString line = LineText(i);
        // The reverse of OffsetOf: the offset within the line is in UTF-16 units and is re-encoded
        // to get bytes. In "品a", offset 1 becomes byte column 3.
        const qsizetype column = std::min<qsizetype>(offset - Start(i), line.size());
        return {firstLine_ + i, static_cast<uint32_t>(line.left(column).toUtf8().size())};
    }

    // The segment of kind `boundary` that holds `offset`.
    void Segment(int64_t offset, QAccessible::TextBoundaryType boundary, int64_t& a,
                 int64_t& b) const {
        a = b = 0;
        if (starts_.empty()) return;
        if (boundary == QAccessible::NoBoundary) {
            b = Total();
            return;
        }
        const size_t i = IndexAt(offset);
        const int64_t start = Start(i);
        const int64_t end = End(i);
        if (boundary == QAccessible::LineBoundary || boundary == QAccessible::ParagraphBoundary ||
            boundary == QAccessible::SentenceBoundary) {
            // A line with its line end, as readers expect.
            a = start;
            // The last line has no line end, so its segment stops with its text.
            b = i + 1 < starts_.size() ? end + 1 : end;
            return;
        }
        const QString line = LineText(i);
        const int at = static_cast<int>(std::min<int64_t>(offset - start, line.size()));
        if (boundary == QAccessible::CharBoundary) {
            if (at >= line.size()) {
                a = start + at;  // the line end itself
                // On the last line there is nothing behind the text, so the segment is empty.
                b = i + 1 < starts_.size() ? a + 1 : a;
                return;
            }
            const int n = line[at].isHighSurrogate() && at + 1 < line.size() ? 2 : 1;
            a = start + at;
            b = a + n;
            return;
        }
        // Words, within the line.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Word, line);
        finder.setPosition(at);
        // An offset already on a boundary starts its segment there. In "ab cd", offset 1 gives 0
        // to 2, and offset 2 gives the blank from 2 to 3.
        int from = finder.isAtBoundary() ? at : finder.toPreviousBoundary();
        // Looking backwards may have moved the finder, so it is set back before looking ahead.
        finder.setPosition(at);
        int to = finder.toNextBoundary();
        // The finder answers -1 when there is no further boundary; the ends of the line stand in
        // for it.
        if (from < 0) from = 0;
        if (to < 0) to = static_cast<int>(line.size());
        a = start + from;
        b = start + to;
    }

    QString Span(int64_t a, int64_t b, int* startOffset, int* endOffset) const {
        *startOffset = ToInt(a);
        *endOffset = ToInt(b);
        return text(ToInt(a), ToInt(b));
    }

    CLineView* view_;
    // Mutable, as are the next two, because const queries call Sync, which refreshes this table.
    mutable std::deque<int64_t> starts_;  // of the held lines, from an origin that stays
    mutable int64_t end_ = 0;             // where the last line ends
    // Absolute number of the line that starts_ begins with; both must change together.
    mutable uint64_t firstLine_ = 0;
};

namespace {

QAccessibleInterface* LineViewFactory(const QString& className, QObject* object) {
    // Qt may ask with the names of other classes as well; null leaves those to other factories.
    if (className != QLatin1String(CLineView::staticMetaObject.className())) return nullptr;
    auto* view = qobject_cast<CLineView*>(object);
    return view != nullptr ? new CLineViewAccessible(view) : nullptr;
}

}  // namespace

void InstallLineViewAccessibility() {
    // Every CLineView constructor calls this, and the static initialiser makes sure that the
    // factory is registered only once.
    static const bool installed = [] {
        QAccessible::installFactory(&LineViewFactory);
        return true;
    }();
    (void)installed;
}

void AnnounceLines(CLineView* view, uint64_t fromLine) {
    // Without a reader listening, the line table is not built, so appending stays cheap.
    if (!QAccessible::isActive()) return;
    auto* iface = dynamic_cast<CLineViewAccessible*>(QAccessible::queryAccessibleInterface(view));
    if (iface == nullptr) return;
    const CLineStore& store = view->Store();
    // New lines may already have been shed in a large burst, so the announcement begins at the
    // first one still held.
    fromLine = std::max(fromLine, store.FirstLine());
    if (fromLine >= store.EndLine()) return;
    // The text from the line end before the first new line to the end.
    const int64_t start = iface->OffsetOfLine(fromLine);
    // If the first new line starts at 4, the insertion begins at 3 and its text opens with the
    // line end. At start 0 no line end comes before it.
    const int64_t position = start > 0 ? start - 1 : 0;
    QAccessibleTextInsertEvent event(view, static_cast<int>(std::min<int64_t>(position, INT32_MAX)),
                                     iface->text(static_cast<int>(position), -1));
    QAccessible::updateAccessibility(&event);
}

}  // namespace orvo::gui
