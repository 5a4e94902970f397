/*
 * Runs CToolSettings against a settings.json in the fixture's folder and checks what its loaders
 * make of good, missing and malformed content. The table tests delete the file, write one row's
 * text unless the row has none, and compare the loaded values. The save tests then store one group
 * of settings and read the others back, since the groups share that single file. SaveSetting and
 * ApplyAtStart also change ParseFlag in the CConfigMgr singleton, so the tests look at the flag as
 * well as the file.
 */
#include "config/tool_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "config_fixture.h"

namespace orvo {
namespace {

using ToolSettingsTest = test::ConfigFixture;

// Only an object whose realtime_parse converts to false turns the setting off: false, 0, 0.0 and
// null do. The string "false" counts as true, as do empty arrays and objects. A missing key, a
// root that is no object and unparsable text fall back to true.
TEST_F(ToolSettingsTest, LoadSettingByFileContent) {
    // The brackets balance, so the nesting depth alone can make this text fail. The string has to
    // outlive the table, which keeps its c_str() pointer.
    const std::string deep = std::string(1200, '[') + std::string(1200, ']');
    const struct {
        const char* file;  // null: no file
        bool setting;
    } cases[] = {
        {nullptr, true},
        {"", true},
        {"{ broken", true},
        {"{}", true},
        {R"({"other":false})", true},
        {R"({"realtime_parse":true})", true},
        {R"({"realtime_parse":false})", false},
        {R"({"realtime_parse":0})", false},
        {R"({"realtime_parse":1})", true},
        {R"({"realtime_parse":-2})", true},
        {R"({"realtime_parse":0.0})", false},
        {R"({"realtime_parse":null})", false},
        {R"({"realtime_parse":"false"})", true},
        {R"({"realtime_parse":[]})", true},
        {R"({"realtime_parse":{}})", true},
        {"[false]", true},
        {"false", true},
        {"{\r\n   \"realtime_parse\" : false\r\n}\r\n", false},
        {"\xEF\xBB\xBF{\"realtime_parse\":false}", false},
        {deep.c_str(), true},  // past the reader's nesting limit: unparsable, not a crash
    };
    for (const auto& c : cases) {
        std::filesystem::remove(Path("settings.json"));
        if (c.file != nullptr) WriteFile("settings.json", c.file);
        EXPECT_EQ(CToolSettings::LoadSetting(), c.setting) << (c.file ? c.file : "(no file)");
    }
}

TEST_F(ToolSettingsTest, SaveWritesAFreshStyledFileAndSetsTheFlag) {
    // The extra key "old" is there to be dropped: the exact text expected after the save holds
    // realtime_parse alone.
    WriteFile("settings.json", R"({"realtime_parse":true,"old":1})");
    EXPECT_TRUE(CToolSettings::SaveSetting(false));
    EXPECT_FALSE(CConfigMgr::Instance().ParseFlag);
    // Compared byte for byte, so CRLF line ends, the three-space indent and the blanks around the
    // colon are part of the format.
    EXPECT_EQ(ReadFile(Path("settings.json")), "{\r\n   \"realtime_parse\" : false\r\n}\r\n");
    EXPECT_FALSE(CToolSettings::LoadSetting());

    // Saving the opposite value shows that both flag and file follow the argument.
    EXPECT_TRUE(CToolSettings::SaveSetting(true));
    EXPECT_TRUE(CConfigMgr::Instance().ParseFlag);
    EXPECT_EQ(ReadFile(Path("settings.json")), "{\r\n   \"realtime_parse\" : true\r\n}\r\n");
}

TEST_F(ToolSettingsTest, TheStoredSettingTakesEffectAtStart) {
    const struct {
        const char* file;  // null: no file
        bool forced;
        bool flag;
    } cases[] = {
        {R"({"realtime_parse":true})", false, true},
        {R"({"realtime_parse":false})", false, false},
        {R"({"realtime_parse":false})", true, true},  // --parse
        {nullptr, false, true},                       // what the dialog shows for a missing file
    };
    for (const auto& c : cases) {
        // The row without a file comes last here. Without this removal it would read the previous
        // row's false and, not being forced, give false where true is expected.
        std::filesystem::remove(Path("settings.json"));
        if (c.file != nullptr) WriteFile("settings.json", c.file);
        // Starts from the opposite of the expected flag, so the row passes only if ApplyAtStart
        // really sets it and does not just return the right value.
        CConfigMgr::Instance().ParseFlag = !c.flag;
        EXPECT_EQ(CToolSettings::ApplyAtStart(c.forced), c.flag) << (c.file ? c.file : "none");
        EXPECT_EQ(CConfigMgr::Instance().ParseFlag, c.flag) << (c.file ? c.file : "none");
    }
}

// Column lists come back sorted and without duplicates: [3,1,3] gives {1,3}. From [0,8,"2",-1,7]
// only 7 is kept, so one bad entry does not discard the list. A stale_values text other than
// "clear", or a value that is no text, gives Grey.
TEST_F(ToolSettingsTest, HiddenColumnsAndStaleValuesReadTheirKeysAndSurviveASave) {
    const struct {
        const char* file;
        std::vector<int> hidden;
        StaleValues stale;
    } cases[] = {
        {nullptr, {}, StaleValues::Grey},
        {R"({"data_hidden_columns":[3,1,3],"stale_values":"clear"})", {1, 3}, StaleValues::Clear},
        // The point number stays; what is no column number is passed over.
        {R"({"data_hidden_columns":[0,8,"2",-1,7],"stale_values":"red"})", {7}, StaleValues::Grey},
        {R"({"data_hidden_columns":5,"stale_values":1})", {}, StaleValues::Grey},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(Path("settings.json"));
        if (c.file != nullptr) WriteFile("settings.json", c.file);
        EXPECT_EQ(CToolSettings::LoadHiddenColumns(), c.hidden) << (c.file ? c.file : "none");
        EXPECT_EQ(CToolSettings::LoadStaleValues(), c.stale) << (c.file ? c.file : "none");
    }
    // The file still holds the last row's mistyped values, 5 and 1, which these saves have to
    // replace. The columns are stored first and so must survive two later saves.
    ASSERT_TRUE(CToolSettings::SaveHiddenColumns({4, 6}));
    ASSERT_TRUE(CToolSettings::SaveStaleValues(StaleValues::Clear));
    // The settings dialog's save writes a fresh file and keeps them.
    ASSERT_TRUE(CToolSettings::SaveSetting(true));
    EXPECT_EQ(CToolSettings::LoadHiddenColumns(), (std::vector<int>{4, 6}));
    EXPECT_EQ(CToolSettings::LoadStaleValues(), StaleValues::Clear);
}

// Unusable limits are replaced by the defaults and not clamped to the nearest allowed value: 10
// lines, 0 MiB, a text and the fraction 1.5 all end there.
TEST_F(ToolSettingsTest, MessageViewLimitReadsItsKeysAndSurvivesASave) {
    const struct {
        const char* file;
        size_t lines;
        size_t mib;
    } cases[] = {
        {nullptr, MessageViewLimit::kDefaultLines, MessageViewLimit::kDefaultMiB},
        {R"({"message_view_max_lines":5000,"message_view_max_mib":64})", 5000, 64},
        {R"({"message_view_max_lines":10,"message_view_max_mib":0})",
         MessageViewLimit::kDefaultLines, MessageViewLimit::kDefaultMiB},
        {R"({"message_view_max_lines":"many","message_view_max_mib":1.5})",
         MessageViewLimit::kDefaultLines, MessageViewLimit::kDefaultMiB},
        {"not json", MessageViewLimit::kDefaultLines, MessageViewLimit::kDefaultMiB},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(Path("settings.json"));
        if (c.file != nullptr) WriteFile("settings.json", c.file);
        const MessageViewLimit limit = CToolSettings::LoadMessageViewLimit();
        EXPECT_EQ(limit.lines, c.lines) << (c.file ? c.file : "(no file)");
        EXPECT_EQ(limit.mib, c.mib) << (c.file ? c.file : "(no file)");
    }
    // The limits differ from the defaults and realtime_parse is absent. The values read below
    // therefore show both that the limits were carried over and that the save stored its own
    // false.
    WriteFile("settings.json", R"({"message_view_max_lines":5000,"message_view_max_mib":64})");
    ASSERT_TRUE(CToolSettings::SaveSetting(false));
    EXPECT_EQ(CToolSettings::LoadMessageViewLimit().lines, 5000u);
    // 64 MiB shifted left by 20 bits is 67108864 bytes.
    EXPECT_EQ(CToolSettings::LoadMessageViewLimit().Bytes(), size_t(64) << 20);
    EXPECT_FALSE(CToolSettings::LoadSetting());
}

// Types are strict here: save_capture has to be a JSON boolean, so 1 reads as false, although
// realtime_parse takes 1 as true. A folder that is no string reads as empty.
TEST_F(ToolSettingsTest, CaptureSettingReadsItsKeysAndSurvivesTheOtherSave) {
    const struct {
        const char* file;
        bool save;
        const char* folder;
    } cases[] = {
        {nullptr, false, ""},
        {R"({"save_capture":true,"capture_folder":"/var/tmp/抓包"})", true, "/var/tmp/抓包"},
        {R"({"save_capture":1,"capture_folder":7})", false, ""},  // not of their types
        {"not json", false, ""},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(Path("settings.json"));
        if (c.file != nullptr) WriteFile("settings.json", c.file);
        const CaptureSetting setting = CToolSettings::LoadCaptureSetting();
        EXPECT_EQ(setting.save, c.save) << (c.file ? c.file : "(no file)");
        EXPECT_EQ(setting.folder, c.folder) << (c.file ? c.file : "(no file)");
    }
    // Each save keeps what the other one stored.
    WriteFile("settings.json", R"({"realtime_parse":false,"message_view_max_lines":5000})");
    ASSERT_TRUE(CToolSettings::SaveCaptureSetting({true, "/tmp/caps"}));
    // A missing key would read as true, so false can only come from the value the capture save
    // kept.
    EXPECT_FALSE(CToolSettings::LoadSetting());
    EXPECT_EQ(CToolSettings::LoadMessageViewLimit().lines, 5000u);
    ASSERT_TRUE(CToolSettings::SaveSetting(true));
    EXPECT_TRUE(CToolSettings::LoadCaptureSetting().save);
    EXPECT_EQ(CToolSettings::LoadCaptureSetting().folder, "/tmp/caps");
}

// A timeout of 0, of 3601 or given as the string "5" falls back to 10 seconds, while 30 is taken
// as it is. An engineer that is no string becomes empty.
TEST_F(ToolSettingsTest, PointCheckSettingReadsItsKeysAndSurvivesTheOtherSave) {
    const struct {
        const char* file;
        int timeout;
        const char* engineer;
    } cases[] = {
        {nullptr, 10, ""},
        {R"({"feedback_timeout_s":30,"check_engineer":"张工"})", 30, "张工"},
        {R"({"feedback_timeout_s":0})", 10, ""},
        {R"({"feedback_timeout_s":3601,"check_engineer":5})", 10, ""},
        {R"({"feedback_timeout_s":"5"})", 10, ""},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(Path("settings.json"));
        if (c.file != nullptr) WriteFile("settings.json", c.file);
        const PointCheckSetting setting = CToolSettings::LoadPointCheckSetting();
        EXPECT_EQ(setting.feedbackTimeoutS, c.timeout) << (c.file ? c.file : "(no file)");
        EXPECT_EQ(setting.engineer, c.engineer) << (c.file ? c.file : "(no file)");
    }
    // Neither 15 nor this name is a default, so reading them back after the other save proves they
    // were kept.
    ASSERT_TRUE(CToolSettings::SavePointCheckSetting({15, "李工"}));
    ASSERT_TRUE(CToolSettings::SaveSetting(true));
    EXPECT_EQ(CToolSettings::LoadPointCheckSetting().feedbackTimeoutS, 15);
    EXPECT_EQ(CToolSettings::LoadPointCheckSetting().engineer, "李工");
}

TEST_F(ToolSettingsTest, SaveCreatesTheMissingFolder) {
    std::filesystem::remove_all(dir_);
    EXPECT_TRUE(CToolSettings::LoadSetting());
    EXPECT_TRUE(CToolSettings::SaveSetting(true));
    EXPECT_TRUE(CToolSettings::LoadSetting());
    // LoadSetting gives true for a missing file too, so this check is the one that shows the
    // folder and file were created.
    EXPECT_TRUE(std::filesystem::exists(Path("settings.json")));
}

TEST_F(ToolSettingsTest, FailedWriteStillSetsTheFlagAndReportsNothing) {
    // A folder where the file should be: it cannot be opened for writing.
    std::filesystem::create_directories(Path("settings.json"));
    // The result reports the failed write, yet the flag follows the argument. Both values are
    // tried so that a flag already in the right state cannot pass for a set one.
    EXPECT_FALSE(CToolSettings::SaveSetting(true));
    EXPECT_TRUE(CConfigMgr::Instance().ParseFlag);
    EXPECT_FALSE(CToolSettings::SaveSetting(false));
    EXPECT_FALSE(CConfigMgr::Instance().ParseFlag);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(TakeOutput().empty());
}

}  // namespace
}  // namespace orvo
