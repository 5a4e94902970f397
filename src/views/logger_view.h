#pragma once
// The message view: every frame the running master sends or receives, and its
// decoded reading, as coloured lines. Registered under VIEW_MESSAGES while it
// lives. The operator can pause the display, clear it, save it, search it and
// copy from it; the view never formats or decodes anything itself.

#include <QWidget>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/line_store.h"
#include "runtime/paused_lines.h"
#include "views/qt_window.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QToolBar;

namespace orvo::gui {

class CDroppedNotice;
class CLineView;
class CLogExport;

class CLoggerView : public QWidget {
    Q_OBJECT
public:
    // Every line posted is kept up to the limit of the tool's settings (lines
    // and MiB); beyond it the oldest go first, and the toolbar says how many.
    // Lines shown per turn of the event loop: a burst of a million decoded
    // lines is shown over several turns, so the GUI never stalls on it.
    static constexpr size_t kSliceLines = 20000;

    explicit CLoggerView(QWidget* parent = nullptr);
    // With the limit given instead of the tool's setting (tests).
    CLoggerView(size_t maxLines, size_t maxBytes, QWidget* parent = nullptr);
    ~CLoggerView() override;

    bool IsPaused() const { return m_nPause != 0; }
    const std::string& SearchText() const { return m_strSearch; }
    CLineView* TextView() const { return text_; }
    QToolBar* ToolBar() const { return toolBar_; }
    // The window the masters post to while the view is registered.
    platform::Window* Inbox() const { return window_.Window(); }
    // Lines that went at the limit, oldest first, since the view was opened
    // or cleared; the toolbar's label says so while it is not 0.
    uint64_t LinesDropped() const;
    QLabel* DroppedLabel() const;
    // "暂停中，N 行未显示" while paused; hidden otherwise.
    QLabel* PausedLabel() const { return pausedLabel_; }
    // The capture file the view shows ("报文窗口 - run.pcap" as its title,
    // hence its tab's and the window's); empty: a run's frames.
    void SetSource(const QString& fileName);
    // The toolbar's 解析报文 switch: checked while the masters post decoded text.
    QAction* ParseSwitch() const { return parseSwitch_; }
    // Shows the switch as the setting is now (after the settings dialog).
    void SyncParseSwitch();
    // The find field of the toolbar and its count of matches.
    QLineEdit* FindField() const { return findField_; }
    QLabel* FindCountLabel() const { return findCount_; }
    // Counts the lines posted to the view and not yet shown (in its inbox
    // and its own backlog), for a producer on another thread that can wait
    // for the view; 0 once the view is gone.
    std::function<size_t()> PendingLinesProbe() const;
    // The background save or copy (tests wait for it with Finish).
    CLogExport* Export() const { return export_; }
    // The action of a command number (32802 to 32807: 32807 copies, while the
    // toolbar's button of that number is ParseSwitch), or null.
    QAction* Action(int32_t id) const;
    // The context menu as it would open now; the caller owns it.
    QMenu* CreateContextMenu(QWidget* parent);

    void OnResume();
    void OnPause();
    void OnClear();
    void OnSave();
    void OnFind();
    void OnCopy();
    // The find field's text: typed (from the caret), next (Enter, F3), previous (Shift+F3).
    void OnFindEdited();
    void OnFindNext();
    void OnFindPrevious();

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void HandleBatch(std::vector<WindowMessage>& batch);
    // Shows backlog lines, at most about `limit`; queues the rest for the next turn.
    void ShowBacklog(size_t limit);
    // Everything taken from the mailbox is shown before a command acts.
    void CatchUp();
    void UpdateCommandStates();
    void ShowContextMenu(const QPoint& pos);
    // Selects and shows the match, counts them all, marks them on screen.
    void ShowFieldMatch(const std::optional<LineMatch>& match);

    QToolBar* toolBar_ = nullptr;
    CLineView* text_ = nullptr;
    std::map<int32_t, QAction*> actions_;
    int m_nPause = 0;
    std::string m_strSearch;
    std::deque<TextBuffer> backlog_;
    size_t backlogBytes_ = 0;
    // backlog_.size() for other threads.
    std::shared_ptr<std::atomic<size_t>> backlogLines_ = std::make_shared<std::atomic<size_t>>(0);
    bool sliceQueued_ = false;
    CLogExport* export_ = nullptr;
    std::unique_ptr<CDroppedNotice> dropped_;
    // Lines not shown since the pause; told on resume.
    CPausedLines paused_;
    QLabel* pausedLabel_ = nullptr;
    QAction* pausedAction_ = nullptr;
    QAction* parseSwitch_ = nullptr;
    QLineEdit* findField_ = nullptr;
    QLabel* findCount_ = nullptr;
    QtRegisteredWindow window_;  // last: gone before what its batches use
};

}  // namespace orvo::gui
