/*
 * Shows the platform layer's message boxes as modal Qt boxes. InstallQtMessageBoxes registers
 * ShowQtMessageBox as the presenter; it translates the icon and buttons to Qt's, waits for the
 * answer and translates that back. It needs a running QApplication, as any widget does.
 */
#include "app/qt_message_box.h"

#include <QApplication>
#include <QMessageBox>

namespace orvo::gui {

platform::MessageBoxResult ShowQtMessageBox(const std::string& text, const std::string& title,
                                            platform::MessageBoxIcon icon,
                                            platform::MessageBoxButtons buttons) {
    using platform::MessageBoxButtons;
    using platform::MessageBoxIcon;
    using platform::MessageBoxResult;
    // Without an active window the parent is null and the box stands alone.
    QMessageBox box(QApplication::activeWindow());
    // A box without a caption bears the program's name.
    box.setWindowTitle(title.empty() ? QString("Orvo") : QString::fromStdString(title));
    box.setText(QString::fromStdString(text));
    switch (icon) {
        case MessageBoxIcon::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case MessageBoxIcon::Warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case MessageBoxIcon::Error:
            box.setIcon(QMessageBox::Critical);
            break;
        case MessageBoxIcon::Question:
            box.setIcon(QMessageBox::Question);
            break;
        // A new QMessageBox has no icon, so there is nothing to set.
        case MessageBoxIcon::None:
            break;
    }
    // The set of buttons also decides what Escape means to Qt: Cancel where there is one, No in a
    // Yes/No box, and Ok when it is the only button.
    switch (buttons) {
        case MessageBoxButtons::Ok:
            box.setStandardButtons(QMessageBox::Ok);
            break;
        case MessageBoxButtons::OkCancel:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            break;
        case MessageBoxButtons::YesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            break;
        case MessageBoxButtons::YesNoCancel:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            break;
    }
    // exec() blocks until the box is answered, running its own event loop, so other events of the
    // program are handled meanwhile.
    switch (box.exec()) {
        case QMessageBox::Cancel:
            return MessageBoxResult::Cancel;
        case QMessageBox::Yes:
            return MessageBoxResult::Yes;
        case QMessageBox::No:
            return MessageBoxResult::No;
        default:
            // Closing an OK/Cancel box with Escape is its Cancel; Qt answers that already.
            return MessageBoxResult::Ok;
    }
}

void InstallQtMessageBoxes() {
    platform::SetMessageBoxPresenter(ShowQtMessageBox);
}

}  // namespace orvo::gui
