// The file dialog lists files without ever opening them.

#include "views/file_dialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractFileIconProvider>
#include <QFileDialog>
#include <QFileInfo>
#include <filesystem>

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

}  // namespace
}  // namespace orvo::gui
