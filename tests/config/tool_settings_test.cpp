#include "config/tool_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "config_fixture.h"

namespace orvo {
namespace {

using ToolSettingsTest = test::ConfigFixture;

TEST_F(ToolSettingsTest, LoadSettingByFileContent) {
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
    WriteFile("settings.json", R"({"realtime_parse":true,"old":1})");
    EXPECT_TRUE(CToolSettings::SaveSetting(false));
    EXPECT_FALSE(CConfigMgr::Instance().ParseFlag);
    EXPECT_EQ(ReadFile(Path("settings.json")), "{\r\n   \"realtime_parse\" : false\r\n}\r\n");
    EXPECT_FALSE(CToolSettings::LoadSetting());

    EXPECT_TRUE(CToolSettings::SaveSetting(true));
    EXPECT_TRUE(CConfigMgr::Instance().ParseFlag);
    EXPECT_EQ(ReadFile(Path("settings.json")), "{\r\n   \"realtime_parse\" : true\r\n}\r\n");
}

TEST_F(ToolSettingsTest, SaveCreatesTheMissingFolder) {
    std::filesystem::remove_all(dir_);
    EXPECT_TRUE(CToolSettings::LoadSetting());
    EXPECT_TRUE(CToolSettings::SaveSetting(true));
    EXPECT_TRUE(CToolSettings::LoadSetting());
    EXPECT_TRUE(std::filesystem::exists(Path("settings.json")));
}

TEST_F(ToolSettingsTest, FailedWriteStillSetsTheFlagAndReportsNothing) {
    // A folder where the file should be: it cannot be opened for writing.
    std::filesystem::create_directories(Path("settings.json"));
    EXPECT_FALSE(CToolSettings::SaveSetting(true));
    EXPECT_TRUE(CConfigMgr::Instance().ParseFlag);
    EXPECT_FALSE(CToolSettings::SaveSetting(false));
    EXPECT_FALSE(CConfigMgr::Instance().ParseFlag);
    EXPECT_TRUE(boxes_.empty());
    EXPECT_TRUE(TakeOutput().empty());
}

}  // namespace
}  // namespace orvo
