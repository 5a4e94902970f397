#pragma once
// The one seam through which every message box is shown. The GUI installs a
// QMessageBox presenter; tests install a recorder that answers for the user;
// headless programs write the box to stderr and answer OK.

#include <functional>
#include <string>

namespace orvo::platform {

enum class MessageBoxIcon { None, Information, Warning, Error, Question };
enum class MessageBoxButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MessageBoxResult { Ok, Cancel, Yes, No };

using MessageBoxPresenter = std::function<MessageBoxResult(
    const std::string& text, const std::string& title, MessageBoxIcon, MessageBoxButtons)>;

MessageBoxResult ShowMessageBox(const std::string& text, const std::string& title = "",
                                MessageBoxIcon icon = MessageBoxIcon::None,
                                MessageBoxButtons buttons = MessageBoxButtons::Ok);

// Installs a presenter; an empty one restores the stderr presenter. Returns the previous one.
MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter);

}  // namespace orvo::platform
