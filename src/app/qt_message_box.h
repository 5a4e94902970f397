#pragma once
// The window's presenter behind platform::ShowMessageBox: a modal QMessageBox
// over the active window.

#include "platform/message_box.h"

namespace orvo::gui {

platform::MessageBoxResult ShowQtMessageBox(const std::string& text, const std::string& title,
                                            platform::MessageBoxIcon icon,
                                            platform::MessageBoxButtons buttons);
void InstallQtMessageBoxes();

}  // namespace orvo::gui
