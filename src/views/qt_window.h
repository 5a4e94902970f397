#pragma once
// The one platform::Window of the widgets: a bounded Mailbox that any thread
// posts into without blocking, and whose wake-up queues a single drain on the
// GUI thread. The drain hands the whole batch to the widget, which then
// repaints once. A widget keeps a QtWindow as a member and registers its
// Window() under its ViewType (QtRegisteredWindow does both).

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "runtime/mailbox.h"
#include "runtime/wnd_info.h"

namespace orvo::gui {

class QtWindow {
public:
    using BatchHandler = std::function<void(std::vector<WindowMessage>& batch)>;
    using SendHandler = std::function<intptr_t(uint32_t msg, intptr_t wParam, intptr_t lParam)>;

    // `context` is the widget whose thread drains the mailbox; batches are
    // delivered to `onBatch` on that thread, never after the QtWindow is gone.
    QtWindow(QObject* context, BatchHandler onBatch,
             size_t maxPendingLines = Mailbox::kDefaultMaxPendingLines);
    ~QtWindow();
    QtWindow(const QtWindow&) = delete;
    QtWindow& operator=(const QtWindow&) = delete;

    platform::Window* Window() const { return mailbox_.get(); }
    // For holders that may outlive the widget (a master's dialog handle): posts
    // to a window whose widget is gone are kept by nobody and harm nothing.
    std::shared_ptr<platform::Window> Shared() const { return mailbox_; }
    Mailbox& GetMailbox() const { return *mailbox_; }

    void SetSendHandler(SendHandler handler);
    // Handles everything pending now, on the owner thread (tests, and widgets
    // that must be current before they act). Returns how many messages.
    size_t DrainNow();

private:
    struct WakeTarget {
        std::mutex lock;
        QPointer<QObject> context;
        bool drainQueued = false;
    };
    void Drain();

    std::shared_ptr<Mailbox> mailbox_;
    std::shared_ptr<WakeTarget> wake_;
    BatchHandler onBatch_;
};

// A QtWindow registered in the window registry under a view type for as long
// as it lives. Declare it after the members its batch handler uses.
class QtRegisteredWindow : public QtWindow {
public:
    QtRegisteredWindow(int32_t viewType, QObject* context, BatchHandler onBatch,
                       size_t maxPendingLines = Mailbox::kDefaultMaxPendingLines);
    ~QtRegisteredWindow();

    bool IsRegistered() const;

private:
    CWndInfo registration_;
};

}  // namespace orvo::gui
