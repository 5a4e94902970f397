// The file dialog lists files without ever opening them.

#include "views/file_dialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractFileIconProvider>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <filesystem>

#include "support/wait.h"
#include "views/file_filters.h"
#include "views/views_fixture.h"

namespace orvo::gui {
namespace {

using FileDialogTest = testing::ViewsFixture;

TEST_F(FileDialogTest, TheDialogTellsFilesApartByNameAlone) {
    QFileDialog dialog;
    ConfigureFileDialog(dialog);
    EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
    QAbstractFileIconProvider* provider = dialog.iconProvider();
    ASSERT_NE(provider, nullptr);

    // Opening a FIFO to look at its bytes would wait for a writer for ever,
    // as /proc/kmsg does: the provider must answer from the name.
    const std::string fifo = root_ + "/pipe.log";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const QFileInfo info(QString::fromStdString(fifo));
    EXPECT_EQ(provider->type(info).toStdString(), "LOG File");
    EXPECT_FALSE(provider->icon(info).isNull());
    EXPECT_EQ(provider->type(QFileInfo(QString::fromStdString(root_))).toStdString(), "Folder");

    // The dialog itself lists the folder with the FIFO in it.
    dialog.setDirectory(QString::fromStdString(root_));
    dialog.show();
    QCoreApplication::processEvents();
    dialog.close();
    EXPECT_TRUE(std::filesystem::exists(fifo));
}

// The names a file dialog with these filters lists in `folder` under the
// filter chosen, once its model has read the folder.
QStringList Listed(const QString& folder, const char* filter, int chosen, qsizetype expected) {
    QFileDialog dialog;
    ConfigureFileDialog(dialog);
    dialog.setNameFilters(NameFiltersOf(filter));
    dialog.selectNameFilter(dialog.nameFilters().at(chosen));
    dialog.setDirectory(folder);
    dialog.show();
    auto* model = dialog.findChild<QFileSystemModel*>();
    EXPECT_NE(model, nullptr);
    if (model == nullptr) return {};
    QStringList names;
    auto read = [&] {
        QCoreApplication::processEvents();
        names.clear();
        const QModelIndex root = model->index(folder);
        for (int r = 0; r < model->rowCount(root); ++r) {
            names << model->index(r, 0, root).data().toString();
        }
        return names.size() >= expected;
    };
    test::WaitUntil(read, std::chrono::milliseconds(3000));
    dialog.close();
    names.sort();
    return names;
}

TEST_F(FileDialogTest, EveryFilterListsTheFilesItNames) {
    const QString folder = QString::fromStdString(root_ + "/files");
    std::filesystem::create_directories(folder.toStdString());
    for (const char* name : {"a.pcap", "b.pcapng", "c.cap", "d.txt", "e.csv", "f.png", "noext"}) {
        WriteFile(folder.toStdString() + "/" + name, "x");
    }
    const struct {
        const char* filter;
        QStringList first;
    } cases[] = {
        {file_filters::kCapture, {"a.pcap", "b.pcapng", "c.cap"}},
        {file_filters::kText, {"d.txt"}},
        {file_filters::kCsv, {"e.csv"}},
        {file_filters::kPng, {"f.png"}},
    };
    ASSERT_EQ(std::size(cases), std::size(file_filters::kAll));
    const QStringList all = {"a.pcap", "b.pcapng", "c.cap", "d.txt", "e.csv", "f.png", "noext"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        const QStringList filters = NameFiltersOf(c.filter);
        ASSERT_EQ(filters.size(), 2);
        // The operator's description stays, with the patterns as Qt reads them.
        EXPECT_TRUE(filters[0].startsWith(QString::fromUtf8(c.filter).section(" (", 0, 0)));
        EXPECT_EQ(Listed(folder, c.filter, 0, c.first.size()), c.first);
        // 所有文件 lists files without a dot as well.
        EXPECT_EQ(Listed(folder, c.filter, 1, all.size()), all);
    }
}

}  // namespace
}  // namespace orvo::gui
