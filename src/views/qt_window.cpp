/*
 * Carries messages from posting threads to one handler on the context's thread. A post triggers
 * the wake-up, which queues a Drain, and DrainNow hands everything taken from the mailbox to
 * onBatch_. Queued calls reach the shared WakeTarget through a weak pointer, so one that runs
 * after the window is gone ends without touching it.
 */
#include "views/qt_window.h"

#include <QMetaObject>

namespace orvo::gui {

QtWindow::QtWindow(QObject* context, BatchHandler onBatch, size_t maxPendingLines)
    : mailbox_(std::make_shared<Mailbox>(maxPendingLines)),
      wake_(std::make_shared<WakeTarget>()),
      onBatch_(std::move(onBatch)) {
    wake_->context = context;
    // The wake-up runs on the posting thread. It holds the target's lock while
    // it queues the call, so the widget cannot go away in between; one drain
    // is queued at a time however many posts arrive before it runs.
    std::weak_ptr<WakeTarget> weakTarget = wake_;
    QtWindow* self = this;
    mailbox_->SetWakeup([weakTarget, self] {
        auto target = weakTarget.lock();
        if (!target) return;
        std::lock_guard<std::mutex> lock(target->lock);
        if (!target->context || target->drainQueued) return;
        target->drainQueued = true;
        QMetaObject::invokeMethod(
            target->context.data(),
            [weakTarget, self] {
                auto alive = weakTarget.lock();
                if (!alive) return;
                {
                    std::lock_guard<std::mutex> inner(alive->lock);
                    if (!alive->context) return;
                    // Cleared before the batch is taken, so a post arriving during the drain
                    // queues another one. The lock is released before Drain because a handler that
                    // posts would need the same mutex.
                    alive->drainQueued = false;
                }
                self->Drain();
            },
            Qt::QueuedConnection);
    });
}

QtWindow::~QtWindow() {
    mailbox_->SetWakeup(nullptr);
    mailbox_->SetSendHandler(nullptr);
    std::lock_guard<std::mutex> lock(wake_->lock);
    // A call already queued finds a null context, or no target at all, and returns before using
    // self.
    wake_->context = nullptr;
}

void QtWindow::SetSendHandler(SendHandler handler) {
    mailbox_->SetSendHandler(std::move(handler));
}

void QtWindow::Drain() {
    DrainNow();
}

size_t QtWindow::DrainNow() {
    auto batch = mailbox_->TakeBatch();
    if (batch.empty()) return 0;
    if (onBatch_) onBatch_(batch);
    return batch.size();
}

QtRegisteredWindow::QtRegisteredWindow(int32_t viewType, QObject* context, BatchHandler onBatch,
                                       size_t maxPendingLines)
    : QtWindow(context, std::move(onBatch), maxPendingLines), registration_(viewType, Window()) {}

QtRegisteredWindow::~QtRegisteredWindow() {
    // Runs before the base destructor, so the window is unregistered while its mailbox still
    // exists.
    registration_.Unregister();
}

bool QtRegisteredWindow::IsRegistered() const {
    return registration_.ViewTypeOf() != VIEW_NONE &&
           CWndInfo::IsRegistered(registration_.ViewTypeOf());
}

}  // namespace orvo::gui
