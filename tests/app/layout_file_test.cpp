// The layout file: where it lies, and what survives writing and reading it.

#include "app/layout_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace orvo::gui {
namespace {

namespace fs = std::filesystem;

// Checks that the layout path is the program's path with its extension replaced by .xml, and that
// WriteFrameLayout and ReadFrameLayout agree on one file. The file tests share a fixture that
// gives each test an empty folder and deletes it afterwards. They cover a full round trip, files
// that are missing or incomplete, and writes that fail. A failed read must leave the caller's
// layout unchanged, and a failed write must leave the old file unchanged.
TEST(LayoutFileTest, PathBesideTheProgramWithItsExtensionReplaced) {
    const struct {
        const char* program;
        const char* layout;
    } kCases[] = {
        {"/opt/orvo/bin/orvo", "/opt/orvo/bin/orvo.xml"},
        {"/opt/orvo/bin/orvo.exe", "/opt/orvo/bin/orvo.xml"},
        {"/home/op/orvo-1.0.26/orvo", "/home/op/orvo-1.0.26/orvo.xml"},  // a dotted folder
        {"/home/op/.orvo", "/home/op/.orvo.xml"},                        // hidden, no extension
        {"orvo.bin", "orvo.xml"},
    };
    for (const auto& c : kCases) EXPECT_EQ(LayoutPathFor(c.program), c.layout) << c.program;
}

class LayoutFileIoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running at the same time out of each other's folder;
        // within one process, TearDown frees the name for the next test.
        dir_ = fs::temp_directory_path() / ("orvo-layout-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Path() const { return (dir_ / "orvo.xml").string(); }
    fs::path dir_;
};

TEST_F(LayoutFileIoTest, WhatIsWrittenReadsBack) {
    FrameLayout written;
    written.toolbarVisible = false;
    written.statusBarVisible = false;
    // Command 32782 has no keys, and its entry must come back too, since the whole container is
    // compared.
    written.shortcuts = {{32779, "F5"}, {32781, "Shift+F5"}, {32782, ""}, {32806, "Ctrl+F"}};
    written.iconSize = 32;
    written.textUnderIcons = true;
    written.windowState = "AAAA/wAAAAD9AAAAAwAAAAA=";
    written.windowGeometry = "AdnQywADAAA+";
    ASSERT_TRUE(WriteFrameLayout(Path(), written));
    FrameLayout read;
    ASSERT_TRUE(ReadFrameLayout(Path(), read));
    EXPECT_EQ(read.toolbarVisible, written.toolbarVisible);
    EXPECT_EQ(read.statusBarVisible, written.statusBarVisible);
    EXPECT_EQ(read.shortcuts, written.shortcuts);
    EXPECT_EQ(read.iconSize, 32);
    EXPECT_TRUE(read.textUnderIcons);
    EXPECT_EQ(read.windowState, written.windowState);
    EXPECT_EQ(read.windowGeometry, written.windowGeometry);
    // A successful write must not leave its ".tmp" sibling behind.
    EXPECT_FALSE(fs::exists(Path() + ".tmp"));
}

TEST_F(LayoutFileIoTest, FilesThatCannotBeUsed) {
    const struct {
        const char* name;
        const char* content;  // null: no file
        bool reads;
        int iconSize;
    } kCases[] = {
        {"missing", nullptr, false, 24},
        {"empty", "", false, 24},
        {"not xml", "{\"layout\": 1}", false, 24},
        {"no NormalLayout", "<Settings><Other/></Settings>", false, 24},
        {"sections missing", "<Settings><NormalLayout/></Settings>", true, 24},
        {"odd icon size",
         "<Settings><NormalLayout><Options IconSize=\"23\"/></NormalLayout></Settings>", true, 24},
        {"shortcut without command",
         "<Settings><NormalLayout><Shortcuts><Shortcut Keys=\"F9\"/></Shortcuts>"
         "<Options IconSize=\"16\"/></NormalLayout></Settings>",
         true, 16},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        fs::remove(Path());
        // The temporary stream closes at the end of this statement, so the content is written out
        // before the read; an empty string still creates an empty file.
        if (c.content != nullptr) std::ofstream(Path()) << c.content;
        FrameLayout layout;
        layout.iconSize = 99;  // untouched when nothing could be read
        EXPECT_EQ(ReadFrameLayout(Path(), layout), c.reads);
        // A file with size 23 reads but yields 24, while a file that is not XML leaves the 99.
        EXPECT_EQ(layout.iconSize, c.reads ? c.iconSize : 99);
        if (c.reads) {
            EXPECT_TRUE(layout.shortcuts.empty());
        }
    }
}

TEST_F(LayoutFileIoTest, AFailedWriteKeepsTheOldFile) {
    EXPECT_FALSE(WriteFrameLayout((dir_ / "no-such-folder" / "orvo.xml").string(), FrameLayout{}));
    FrameLayout old;
    old.iconSize = 16;
    ASSERT_TRUE(WriteFrameLayout(Path(), old));
    // Nothing can be written beside it: the old layout stays whole.
    fs::create_directories(Path() + ".tmp");
    FrameLayout newer;
    // Differs from the 16 already on disk, so the read below tells which write the file holds.
    newer.iconSize = 32;
    EXPECT_FALSE(WriteFrameLayout(Path(), newer));
    FrameLayout read;
    ASSERT_TRUE(ReadFrameLayout(Path(), read));
    EXPECT_EQ(read.iconSize, 16);
}

}  // namespace
}  // namespace orvo::gui
