#pragma once
// The one seam through which the views ask for a file name. The GUI shows a
// QFileDialog; tests install a presenter that answers for the operator.

#include <QString>
#include <functional>

class QFileDialog;
class QWidget;

namespace orvo::gui {

struct FileDialogRequest {
    bool save = false;
    // The filter as the command defines it: "描述|模式|描述|模式||".
    const char* filter = "";
    QString defaultSuffix;
    QString fileName;  // initial name, may be empty
    // A folder is chosen instead of a file (save and filter do not apply);
    // fileName is the folder to start in.
    bool folder = false;
};

// The chosen path; empty when the operator cancelled.
using FileDialogPresenter =
    std::function<QString(QWidget* owner, const FileDialogRequest& request)>;

QString AskFileName(QWidget* owner, const FileDialogRequest& request);
// Installs a presenter; an empty one restores the QFileDialog. Returns the previous one.
FileDialogPresenter SetFileDialogPresenter(FileDialogPresenter presenter);

// Makes a file dialog that never reads the files it lists: Qt's own dialog
// (not the desktop's), with icons and types told from names alone. Guessing
// a type by content would open every file shown, and opening /proc/kmsg or a
// FIFO blocks the window for good.
void ConfigureFileDialog(QFileDialog& dialog);

// "CSV文件 (*.csv)|*.csv|所有文件 (*.*)|*.*||" as Qt name filters.
// Qt separates patterns with spaces and reads "*" as every file.
QStringList NameFiltersOf(const char* filter);

}  // namespace orvo::gui
