/*
 * Sends each message box to the installed presenter, or prints it to stderr and returns a default
 * answer when there is none.
 */
#include "platform/message_box.h"

#include <cstdio>
#include <mutex>

namespace orvo::platform {
namespace {
std::mutex g_lock;
MessageBoxPresenter g_presenter;
}  // namespace

MessageBoxResult ShowMessageBox(const std::string& text, const std::string& title,
                                MessageBoxIcon icon, MessageBoxButtons buttons) {
    MessageBoxPresenter presenter;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        // Copied so that the presenter runs without the lock and may itself show a box or install
        // another presenter.
        presenter = g_presenter;
    }
    if (presenter) return presenter(text, title, icon, buttons);
    std::fprintf(stderr, "[%s] %s\n", title.c_str(), text.c_str());
    return buttons == MessageBoxButtons::YesNo || buttons == MessageBoxButtons::YesNoCancel
               ? MessageBoxResult::Yes
               : MessageBoxResult::Ok;
}

MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter) {
    std::lock_guard<std::mutex> lock(g_lock);
    // The swap leaves the old presenter in the parameter, ready to be returned.
    std::swap(presenter, g_presenter);
    return presenter;
}

}  // namespace orvo::platform
