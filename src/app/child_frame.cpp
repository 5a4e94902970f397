/*
 * Two frame widgets each fill themselves with one view and can hand it over alive. Their QPointer
 * turns null if the view is deleted elsewhere.
 */
#include "app/child_frame.h"

#include <QVBoxLayout>

namespace orvo::gui {
namespace {

void Hold(QWidget* frame, QWidget* view) {
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(view);
    view->show();
}

// Leaving the layout does not change the parent; setParent(nullptr) does, and makes the caller the
// owner. A second call returns null.
QWidget* Release(QWidget* frame, QPointer<QWidget>& view) {
    QWidget* taken = view;
    if (taken == nullptr) return nullptr;
    frame->layout()->removeWidget(taken);
    taken->hide();
    taken->setParent(nullptr);
    view = nullptr;
    return taken;
}

}  // namespace

CChildFrame::CChildFrame(QWidget* view, QWidget* parent) : QWidget(parent), view_(view) {
    Hold(this, view);
    setFocusProxy(view);
}

CChildFrame::~CChildFrame() = default;

QWidget* CChildFrame::TakeView() {
    // Stops the frame from passing focus to a view it no longer holds.
    setFocusProxy(nullptr);
    return Release(this, view_);
}

CDockingFrameWnd::CDockingFrameWnd(QWidget* view, QWidget* parent) : QWidget(parent), view_(view) {
    Hold(this, view);
    setFocusProxy(view);
}

QWidget* CDockingFrameWnd::TakeView() {
    setFocusProxy(nullptr);
    return Release(this, view_);
}

}  // namespace orvo::gui
