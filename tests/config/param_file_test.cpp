// The parameter file as runs, captures' read-back and the simulator read it:
// an object or nothing, never a half-built document.

#include "config/param_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_config.h"

namespace orvo {
namespace {

TEST(ParamFile, ReadParamObjectTakesAnObjectOrGivesNull) {
    test::TempConfig config;
    const struct {
        const char* name;
        const char* text;  // null: no file
        bool read;
    } cases[] = {
        {"object", R"({"iec104_master": {"remote_port": 2405}})", true},
        {"BOM and CR LF", "\xEF\xBB\xBF{\r\n\"iec104_master\": {\"remote_port\": 2405}\r\n}\r\n",
         true},
        {"array", "[1, 2]", false},
        {"number", "7", false},
        {"cut short", R"({"iec104_master": {"remote_port": 24)", false},
        {"empty", "", false},
        {"missing", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(config.Path("protocals.json"));
        if (c.text != nullptr) config.WriteParams(c.text);
        Json::Value root(Json::arrayValue);  // whatever the caller held before
        root.append(1);
        EXPECT_EQ(ReadParamObject(root), c.read);
        if (c.read) {
            EXPECT_EQ(root["iec104_master"]["remote_port"].asInt(), 2405);
        } else {
            EXPECT_TRUE(root.isNull());
        }
    }

    // A path of its own is read in place of the configuration's file.
    config.WriteParams(R"({"iec104_master": {"remote_port": 1}})");
    const std::string other = (config.Root() / "other.json").string();
    test::TempConfig::WriteFile(other, R"({"iec104_master": {"remote_port": 2405}})");
    Json::Value root;
    ASSERT_TRUE(ReadParamObject(root, other));
    EXPECT_EQ(root["iec104_master"]["remote_port"].asInt(), 2405);
}

}  // namespace
}  // namespace orvo
