#pragma once
// A read-only view of coloured lines held in a CLineStore. It paints only the
// lines on screen, so a million lines cost nothing until scrolled to. The
// operator selects with the mouse (double click: a word), Ctrl+A selects
// everything, Ctrl+C copies; lines never wrap. Screen readers read the lines
// as accessible text (line_view_accessible.h).

#include <QAbstractScrollArea>
#include <QColor>
#include <string>
#include <vector>

#include "runtime/line_store.h"

namespace orvo::gui {

// A COLORREF (0x00BBGGRR) as a QColor.
QColor ColorOfRef(uint32_t colorref);

class CLineView : public QAbstractScrollArea {
    Q_OBJECT
public:
    CLineView(size_t maxLines, size_t maxBytes, QWidget* parent = nullptr);

    CLineStore& Store() { return store_; }
    const CLineStore& Store() const { return store_; }

    void SetBackground(const QColor& color);
    // After lines were appended to the store: the scroll range follows and
    // the newest line is shown.
    void LinesAppended();
    void ClearText();

    // The selection, start before end, clamped to the lines held.
    LinePos SelectionStart() const;
    LinePos SelectionEnd() const;
    bool HasSelection() const { return SelectionStart() < SelectionEnd(); }
    void SetSelection(LinePos anchor, LinePos cursor);
    void SelectAll();
    std::string SelectedText() const;
    std::string AllText() const;
    // The selection to the clipboard; nothing when there is none.
    void CopySelection() const;

    // Every occurrence of `needle` on screen gets a marked background
    // (ignoring the case of ASCII letters, as the store's search does); an
    // empty needle marks nothing.
    void SetHighlight(const std::string& needle);
    const std::string& Highlight() const { return highlight_; }
    // The marked occurrences on the lines now on screen, top first.
    std::vector<LineMatch> VisibleMatches() const;

    void EnsureVisible(LinePos pos);
    void ScrollToLine(uint64_t line);
    // Absolute number of the line at the top, and how many lines fit.
    uint64_t TopLine() const;
    int VisibleLines() const;
    int LineHeight() const;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    friend class CLineViewAccessible;

    LinePos HitTest(const QPoint& viewportPoint) const;
    // The box of the character at `pos` in the viewport (a line's end: a blank's width).
    QRect CharacterRect(LinePos pos) const;
    int TextLeft() const;
    void UpdateScrollBars();
    void SelectWordAt(LinePos pos);
    void MeasureFont();

    CLineStore store_;
    QColor background_ = Qt::white;
    LinePos anchor_;
    LinePos cursor_;
    std::string highlight_;   // ASCII letters folded to lower case
    int narrowest_ = 1;       // pixels of the font's narrowest character
    uint64_t announced_ = 0;  // lines up to here were announced to assistive technology
};

}  // namespace orvo::gui
