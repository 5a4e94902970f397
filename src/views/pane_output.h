#pragma once
// The output pane: the program's status lines, each prefixed with the local
// time at which the pane shows it and drawn in its sender's colour.
// Registered under VIEW_OUTPUT while it lives.

#include <QWidget>
#include <memory>
#include <vector>

#include "views/qt_window.h"

class QAction;
class QLabel;
class QToolBar;

namespace orvo::gui {

class CDroppedNotice;
class CLineView;

class CPaneOutput : public QWidget {
    Q_OBJECT
public:
    // Beyond this many lines (or bytes) the oldest go first, and the toolbar
    // says how many went.
    static constexpr size_t kMaxLines = 100'000;
    static constexpr size_t kMaxBytes = size_t(64) << 20;

    explicit CPaneOutput(QWidget* parent = nullptr);
    ~CPaneOutput() override;

    CLineView* TextView() const { return text_; }
    QToolBar* ToolBar() const { return toolBar_; }
    QAction* ClearAction() const { return clear_; }
    // Lines that went at the limit since the pane was opened or cleared, and
    // the toolbar's note that says so.
    uint64_t LinesDropped() const;
    QLabel* DroppedLabel() const;

    void OnClear();

private:
    void HandleBatch(std::vector<WindowMessage>& batch);
    void AppendLines(const std::vector<const TextBuffer*>& lines);
    void UpdateCommandStates();

    QToolBar* toolBar_ = nullptr;
    QAction* clear_ = nullptr;
    CLineView* text_ = nullptr;
    std::unique_ptr<CDroppedNotice> dropped_;
    QtRegisteredWindow window_;  // last: gone before what its batches use
};

}  // namespace orvo::gui
