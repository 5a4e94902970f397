#pragma once
// The message view: every frame the running master sends or receives, and its
// decoded reading, as coloured lines. Registered under VIEW_MESSAGES while it
// lives. The operator can pause the display, clear it, save it, search it and
// copy from it; the view never formats or decodes anything itself.

#include <QWidget>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "views/qt_window.h"

class QAction;
class QMenu;
class QToolBar;

namespace orvo::gui {

class CLineView;

class CLoggerView : public QWidget {
    Q_OBJECT
public:
    // At least the last million lines are kept; a line bound and a byte bound
    // drop the oldest first (average lines up to 536 bytes all stay).
    static constexpr size_t kMaxLines = 1'000'000;
    static constexpr size_t kMaxBytes = size_t(512) << 20;
    // Lines shown per turn of the event loop: a burst of a million decoded
    // lines is shown over several turns, so the GUI never stalls on it.
    static constexpr size_t kSliceLines = 20000;
    // Posts taken from the mailbox but not shown yet; beyond this the view
    // drops them and says how many, as the mailbox does.
    static constexpr size_t kMaxBacklog = 2 * Mailbox::kDefaultMaxPendingLines;

    explicit CLoggerView(QWidget* parent = nullptr);
    ~CLoggerView() override;

    bool IsPaused() const { return m_nPause != 0; }
    const std::string& SearchText() const { return m_strSearch; }
    CLineView* TextView() const { return text_; }
    QToolBar* ToolBar() const { return toolBar_; }
    // The toolbar's action for a command number (32802 to 32807), or null.
    QAction* Action(int32_t id) const;
    // The context menu as it would open now; the caller owns it.
    QMenu* CreateContextMenu(QWidget* parent);

    void OnResume();
    void OnPause();
    void OnClear();
    void OnSave();
    void OnFind();
    void OnCopy();

private:
    void HandleBatch(std::vector<WindowMessage>& batch);
    // Shows backlog lines, at most about `limit`; queues the rest for the next turn.
    void ShowBacklog(size_t limit);
    // Everything taken from the mailbox is shown before a command acts.
    void CatchUp();
    void UpdateCommandStates();
    void ShowContextMenu(const QPoint& pos);

    QToolBar* toolBar_ = nullptr;
    CLineView* text_ = nullptr;
    std::map<int32_t, QAction*> actions_;
    int m_nPause = 0;
    std::string m_strSearch;
    std::deque<TextBuffer> backlog_;
    bool sliceQueued_ = false;
    QtRegisteredWindow window_;  // last: gone before what its batches use
};

}  // namespace orvo::gui
