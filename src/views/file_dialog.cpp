/*
 * Turns a request for a file or folder name into a path. AskFileName hands the request to the
 * installed presenter or, without one, runs a modal QFileDialog that ConfigureFileDialog has
 * prepared and whose filters NameFiltersOf has translated. A cancelled dialog gives an empty
 * string. The presenter is one shared slot that SetFileDialogPresenter swaps, handing back the old
 * one so that a caller can restore it.
 */
#include "views/file_dialog.h"

#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>
#include <QStyle>

namespace orvo::gui {
namespace {

// Icons and type names from what the directory entry says (folder, file,
// name suffix), never from the file's bytes.
class NameOnlyIconProvider : public QAbstractFileIconProvider {
public:
    QIcon icon(IconType type) const override { return style().standardIcon(Pixmap(type)); }
    QIcon icon(const QFileInfo& info) const override {
        // Tested before isDir(), as a root is a directory too and would get the folder icon.
        if (info.isRoot()) return icon(Drive);
        return icon(info.isDir() ? Folder : File);
    }
    QString type(const QFileInfo& info) const override {
        if (info.isRoot()) return QStringLiteral("Drive");
        if (info.isDir()) return QStringLiteral("Folder");
        const QString suffix = info.suffix();
        return suffix.isEmpty() ? QStringLiteral("File")
                                : suffix.toUpper() + QStringLiteral(" File");
    }

private:
    static QStyle& style() { return *QApplication::style(); }
    static QStyle::StandardPixmap Pixmap(IconType type) {
        switch (type) {
            case Drive:
                return QStyle::SP_DriveHDIcon;
            case Folder:
                return QStyle::SP_DirIcon;
            case Computer:
                return QStyle::SP_ComputerIcon;
            case Desktop:
                return QStyle::SP_DesktopIcon;
            case Trashcan:
                return QStyle::SP_TrashIcon;
            case Network:
                return QStyle::SP_DriveNetIcon;
            default:
                return QStyle::SP_FileIcon;
        }
    }
};

QString ShowQtDialog(QWidget* owner, const FileDialogRequest& request) {
    QFileDialog dialog(owner);
    // Comes first because Qt wants the native-dialog option set before other properties.
    ConfigureFileDialog(dialog);
    // A folder request returns from inside this block, so save, filter and suffix stay unread.
    if (request.folder) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        if (!request.fileName.isEmpty()) dialog.setDirectory(request.fileName);
        if (dialog.exec() != QDialog::Accepted) return {};
        const QStringList folders = dialog.selectedFiles();
        return folders.isEmpty() ? QString() : folders.front();
    }
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilters(NameFiltersOf(request.filter));
    dialog.setDefaultSuffix(request.defaultSuffix);
    if (!request.fileName.isEmpty()) dialog.selectFile(request.fileName);
    if (dialog.exec() != QDialog::Accepted) return {};
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? QString() : files.front();
}

// Returns a reference so that the setter can replace the stored function; it starts empty, which
// selects the Qt dialog.
FileDialogPresenter& Presenter() {
    static FileDialogPresenter presenter;
    return presenter;
}

}  // namespace

QString AskFileName(QWidget* owner, const FileDialogRequest& request) {
    if (Presenter()) return Presenter()(owner, request);
    return ShowQtDialog(owner, request);
}

FileDialogPresenter SetFileDialogPresenter(FileDialogPresenter presenter) {
    // The old function is moved out before the slot is assigned, since a moved-from std::function
    // holds an unspecified value until then.
    FileDialogPresenter previous = std::move(Presenter());
    Presenter() = std::move(presenter);
    return previous;
}

void ConfigureFileDialog(QFileDialog& dialog) {
    // Static, so that it outlives the dialogs that keep the bare pointer.
    static NameOnlyIconProvider provider;  // the dialog does not own it
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setIconProvider(&provider);
}

QStringList NameFiltersOf(const char* filter) {
    // Pairs of a description and its patterns. Qt reads a filter's patterns
    // from the parentheses and separates them with spaces, so the ';' of a
    // pattern list would make one pattern that matches nothing, and "*.*"
    // would hide every file without a dot: both are rewritten here.
    const QStringList parts = QString::fromUtf8(filter).split('|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        // The closing "||" yields empty parts: "A (*.a)|*.a||" splits into four, and the empty
        // third ends the loop.
        if (parts[i].isEmpty()) break;
        QString description = parts[i];
        const qsizetype open = description.lastIndexOf('(');
        // Drops the patterns already shown in the description, as they are added again below:
        // "CSV文件 (*.csv)" becomes "CSV文件 ", trimmed later. A text whose last parenthesis opens at
        // its very start is kept whole.
        if (open > 0 && description.endsWith(')')) description.truncate(open);
        QStringList patterns = parts[i + 1].split(';', Qt::SkipEmptyParts);
        for (QString& p : patterns) {
            p = p.trimmed();
            if (p == QStringLiteral("*.*")) p = QStringLiteral("*");
        }
        filters << description.trimmed() + QStringLiteral(" (") + patterns.join(' ') + ')';
    }
    return filters;
}

}  // namespace orvo::gui
