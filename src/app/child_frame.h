#pragma once
// The frame of a document window in the tabbed document area: it holds the
// document's view, always maximised in its tab.

#include <QPointer>
#include <QWidget>

namespace orvo::gui {

class CChildFrame : public QWidget {
    Q_OBJECT
public:
    // Takes `view` as its child.
    explicit CChildFrame(QWidget* view, QWidget* parent = nullptr);
    ~CChildFrame() override;

    QWidget* View() const { return view_; }
    // Gives the view up (unparented, still alive) so another frame can take it.
    QWidget* TakeView();

private:
    QPointer<QWidget> view_;
};

// The empty frame that hosts a document's view inside a docking pane.
class CDockingFrameWnd : public QWidget {
    Q_OBJECT
public:
    explicit CDockingFrameWnd(QWidget* view, QWidget* parent = nullptr);

    QWidget* View() const { return view_; }
    QWidget* TakeView();

private:
    QPointer<QWidget> view_;
};

}  // namespace orvo::gui
