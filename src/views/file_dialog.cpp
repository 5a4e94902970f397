#include "views/file_dialog.h"

#include <QFileDialog>
#include <QStringList>

namespace orvo::gui {
namespace {

QString ShowQtDialog(QWidget* owner, const FileDialogRequest& request) {
    QFileDialog dialog(owner);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilters(NameFiltersOf(request.filter));
    dialog.setDefaultSuffix(request.defaultSuffix);
    if (!request.fileName.isEmpty()) dialog.selectFile(request.fileName);
    if (dialog.exec() != QDialog::Accepted) return {};
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? QString() : files.front();
}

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
    FileDialogPresenter previous = std::move(Presenter());
    Presenter() = std::move(presenter);
    return previous;
}

QStringList NameFiltersOf(const char* filter) {
    // Pairs of a description and its pattern; the description already names
    // the pattern in parentheses, which is all Qt needs.
    const QStringList parts = QString::fromUtf8(filter).split('|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty()) break;
        filters << parts[i];
    }
    return filters;
}

}  // namespace orvo::gui
