/*
 * Checks how the configuration manager derives its paths, which switches it starts with, and how
 * it reads and writes configuration text. The path and switch tests work on the one shared
 * instance, so what they set stays visible to later tests unless it is put back. The file tests
 * use static calls on files in a temporary folder, comparing raw bytes on disk with the text
 * handed back.
 */
#include "runtime/config_mgr.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/debug_output.h"
#include "support/message_box_recorder.h"

namespace orvo {
namespace {

namespace fs = std::filesystem;

// Gives each test a fresh folder and deletes it with its contents afterwards. Write and Bytes go
// around the manager, so its line-end handling can be checked from both sides.
class ConfigFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("orvo_cfg_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Write(const std::string& name, const std::string& bytes) {
        std::string path = (dir_ / name).string();
        // The stream is a temporary that closes at the end of this statement, so the bytes are in
        // the file before the path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string Bytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path dir_;
};

TEST(ConfigMgr, PathsDeriveFromTheProgramFolder) {
    CConfigMgr& c = CConfigMgr::Instance();
    // The instance outlives the test, so the program folder is kept here and set again at the end.
    const std::string saved = c.ModuleDir();
    c.SetModuleDir("/opt/tools/sim");
    EXPECT_EQ(c.ModuleDir(), "/opt/tools/sim");
    EXPECT_EQ(c.ConfigDir(), "/opt/tools/sim/config/");
    EXPECT_EQ(c.CatalogPath(), "/opt/tools/sim/config/protocals.xml");
    EXPECT_EQ(c.ParamPath(), "/opt/tools/sim/config/protocals.json");
    // Moves the catalog and parameter files only, and gains its closing slash just as the derived
    // folder does.
    c.SetConfigDir("/tmp/other");  // --config: the program folder stays
    EXPECT_EQ(c.ConfigDir(), "/tmp/other/");
    EXPECT_EQ(c.ParamPath(), "/tmp/other/protocals.json");
    EXPECT_EQ(c.ModuleDir(), "/opt/tools/sim");
    c.SetModuleDir(saved);
}

TEST(ConfigMgr, StartsWithTheInitialSwitches) {
    CConfigMgr& c = CConfigMgr::Instance();
    c.ResetState();
    // Right after a reset only choosing a protocol and starting are possible; every switch checked
    // below is off.
    EXPECT_TRUE(c.EnableSelectProtocol && c.EnableStart);
    EXPECT_FALSE(c.EnablePing || c.EnableStop || c.EnableInterrogation || c.EnableClockSync ||
                 c.EnableRemoteControl || c.EnableSetpoint || c.ParseFlag);
    EXPECT_EQ(c.DeviceAddress(), "");
}

TEST_F(ConfigFiles, WriteUsesCrLfAndReadsBackUnchanged) {
    const std::string text = "{\n   \"名称\" : \"104 主站\",\n   \"k\" : 12\n}\n";
    std::string path = (dir_ / "a.json").string();
    ASSERT_TRUE(CConfigMgr::WriteConfigText(path, text));
    EXPECT_EQ(Bytes(path), "{\r\n   \"名称\" : \"104 主站\",\r\n   \"k\" : 12\r\n}\r\n");
    EXPECT_EQ(CConfigMgr::ReadConfigText(path), text);
    // Text that already carries CR LF is not doubled.
    ASSERT_TRUE(CConfigMgr::WriteConfigText(path, "a\r\nb\n"));
    EXPECT_EQ(Bytes(path), "a\r\nb\r\n");
}

TEST_F(ConfigFiles, CrLfLfAndBomFilesReadTheSame) {
    const std::string expected = "line one\nline 二\n";
    EXPECT_EQ(CConfigMgr::ReadConfigText(Write("lf", "line one\nline 二\n")), expected);
    EXPECT_EQ(CConfigMgr::ReadConfigText(Write("crlf", "line one\r\nline 二\r\n")), expected);
    EXPECT_EQ(CConfigMgr::ReadConfigText(Write("bom", "\xEF\xBB\xBFline one\r\nline 二\n")),
              expected);
    // An absent file reads as empty text, so the result alone cannot tell it from an empty file.
    EXPECT_EQ(CConfigMgr::ReadConfigText((dir_ / "absent").string()), "");
}

TEST_F(ConfigFiles, WriteIntoMissingFolderFailsWithTraceAndTwoBoxes) {
    // Recorder and capture must exist before the write, since they have to catch what happens
    // during it.
    test::MessageBoxRecorder boxes;
    platform::CaptureDebugOutput capture;
    std::string path = (dir_ / "no_such_folder" / "protocals.json").string();
    EXPECT_FALSE(CConfigMgr::WriteConfigText(path, "{}"));

    // Two separate boxes in this order: first the path, then the system's text for the error.
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{path, std::strerror(ENOENT)}));
    bool traced = false;
    for (const auto& line : capture.Lines())
        traced |= line.find("INFO:  path:" + path + ", err:" + std::strerror(ENOENT)) !=
                  std::string::npos;
    EXPECT_TRUE(traced);
    // The write must not create the missing folder on its own.
    EXPECT_FALSE(fs::exists(dir_ / "no_such_folder"));
}

}  // namespace
}  // namespace orvo
