// What a run talks to, as the parameter file gives it, and the demo
// outstation that serves there: each protocol position against its own
// parameter object, and a demo a headless run reaches without a window.

#include "session/run_target.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "runtime/config_mgr.h"
#include "session/demo_outstation.h"
#include "session/headless_run.h"
#include "sim/iec104/iec104_outstation.h"
#include "support/temp_config.h"

namespace orvo::test {
namespace {

namespace fs = std::filesystem;

// Each test gets a configuration folder of its own. temp_ is a pointer so that the folder is made
// in SetUp and given up in TearDown; dir_ is only a path into it and means nothing afterwards.
class RunTargetTest : public ::testing::Test {
protected:
    void SetUp() override {
        temp_ = std::make_unique<TempConfig>();
        dir_ = temp_->Dir();
        CHeadlessRun::ClearStopRequest();
    }
    void TearDown() override { temp_.reset(); }
    void WriteParams(const std::string& json) { temp_->WriteParams(json); }

    std::unique_ptr<TempConfig> temp_;
    fs::path dir_;
};

TEST_F(RunTargetTest, EachPositionReadsItsOwnObject) {
    // fileRead says that the file parsed to an object, not that it held the position's own object.
    // A balanced run with only "iec101_master" in the file therefore reads true and still gets the
    // default /dev/ttyS0. An array or a cut-off text reads false, with the same defaults as no
    // file. A port number counts from 1, so 3 becomes /dev/ttyS2.
    const struct {
        Protocol protocol;
        const char* params;  // nullptr: no parameter file
        bool fileRead;
        const char* where;
    } cases[] = {
        {Protocol::Iec104,
         R"({"iec104_master": {"remote_addr": "127.0.0.1", "remote_port": 2410}})", true,
         "127.0.0.1:2410"},
        // The built-in device, checked as a value only.
        {Protocol::Iec104, nullptr, false, "192.168.17.1:2404"},
        {Protocol::Iec104, "[1, 2]", false, "192.168.17.1:2404"},
        {Protocol::Iec104, R"({"iec104_master": {"remote_addr": "127.0.0.1", "remote_port": 9)",
         false, "192.168.17.1:2404"},
        {Protocol::Iec101Balanced, R"({"ph101_master": {"device": "/tmp/tty-a"}})", true,
         "/tmp/tty-a"},
        {Protocol::Iec101Balanced, R"({"iec101_master": {"device": "/tmp/tty-a"}})", true,
         "/dev/ttyS0"},
        {Protocol::Iec101Unbalanced, R"({"iec101_master": {"port": 3}})", true, "/dev/ttyS2"},
        {Protocol::Iec101Unbalanced, R"({"ph101_master": {"device": "/tmp/tty-a"}})", true,
         "/dev/ttyS0"},
    };
    for (const auto& c : cases) {
        // Removes what the previous case wrote; without this the case with no parameters would
        // read that file.
        fs::remove(dir_ / "protocals.json");
        if (c.params) WriteParams(c.params);
        const RunTarget target = ReadRunTarget(c.protocol);
        const std::string label =
            std::string(OptionName(c.protocol)) + " " + (c.params ? c.params : "-");
        EXPECT_EQ(target.fileRead, c.fileRead) << label;
        EXPECT_EQ(target.Where(), c.where) << label;
        // The path is filled in whether or not a file could be read there.
        EXPECT_EQ(target.paramPath, CConfigMgr::Instance().ParamPath()) << label;
    }
}

TEST_F(RunTargetTest, DemoRefusesWhatItCannotServe) {
    const struct {
        Protocol protocol;
        const char* params;
        const char* line;
    } cases[] = {
        // The simulator never serves beyond this machine.
        {Protocol::Iec104, "{}", "演示：设备地址 192.168.17.1 不是本机地址，未启动模拟子站"},
        {Protocol::Iec104, R"({"iec104_master": {"remote_addr": "10.0.0.1"}})",
         "演示：设备地址 10.0.0.1 不是本机地址，未启动模拟子站"},
        {Protocol::Iec101Balanced, "{}",
         "演示：平衡式 IEC 101 模拟子站需要参数“串口设备”指向一个路径，未启动"},
        {Protocol::Iec101Unbalanced, R"({"ph101_master": {"device": "/tmp/tty-a"}})",
         "演示：非平衡式 IEC 101 模拟子站需要参数“串口设备”指向一个路径，未启动"},
    };
    for (const auto& c : cases) {
        WriteParams(c.params);
        CDemoOutstation demo;
        std::string line;
        // `line` carries the text for the user on refusal as well as on success, so one string is
        // checked in both tests.
        EXPECT_FALSE(demo.Start(c.protocol, line)) << OptionName(c.protocol) << " " << c.params;
        EXPECT_EQ(line, c.line);
    }
}

// The demo serves where the parameter file points each master, so a run of
// that position links up and has its interrogation confirmed.
TEST_F(RunTargetTest, HeadlessRunReachesTheDemoOfEachPosition) {
    // A loopback port nothing listens on now.
    sim::CIec104Outstation probe;
    ASSERT_TRUE(probe.Start());
    // The port has to be read while the probe still runs; stopping it then frees the port for the
    // demo.
    const std::string port = std::to_string(probe.Port());
    probe.Stop();
    // Both 101 cases use this same path, one after the other, so each demo must have let go of it
    // before the next starts.
    const std::string device = (dir_ / "tty101").string();
    // The raw strings are cut around the device path: the first ends with the opening quote of the
    // JSON text and the next begins with the closing one.
    const struct {
        Protocol protocol;
        std::string params;
        std::string line;
    } cases[] = {
        {Protocol::Iec104,
         R"({"iec104_master": {"remote_addr": "127.0.0.1", "remote_port": )" + port + "}}",
         "演示：IEC 104 模拟子站已在 127.0.0.1:" + port + " 运行，点击“启动测试”即可建立链路"},
        {Protocol::Iec101Balanced,
         R"({"ph101_master": {"device": ")" + device + R"(", "polling_interval": 200}})",
         "演示：平衡式 IEC 101 模拟子站已在串口 " + device + " 上运行，点击“启动测试”即可建立链路"},
        {Protocol::Iec101Unbalanced,
         R"({"iec101_master": {"device": ")" + device + R"(", "polling_interval": 200}})",
         "演示：非平衡式 IEC 101 模拟子站已在串口 " + device +
             " 上运行，点击“启动测试”即可建立链路"},
    };
    for (const auto& c : cases) {
        WriteParams(c.params);
        CDemoOutstation demo;
        std::string line;
        // Demo and run find each other only through the parameter file, so it is written first,
        // and the demo must be serving before the run tries to link.
        ASSERT_TRUE(demo.Start(c.protocol, line)) << line;
        EXPECT_EQ(line, c.line);

        HeadlessOptions options;
        options.protocol = c.protocol;
        options.seconds = 3;
        HeadlessAction gi;
        std::string error;
        // The interrogation is what gives the exit code its weight: the run has to have an action
        // answered, not just a link.
        ASSERT_TRUE(ParseHeadlessAction("gi", gi, error));
        options.actions.push_back(gi);
        std::ostringstream out;
        CHeadlessRun run(options, out);
        std::string reason;
        EXPECT_EQ(run.Run(reason), CHeadlessRun::kExitOk)
            << OptionName(c.protocol) << ": " << reason;
        // Stopped only after the run has returned, so the station does not vanish under a master
        // that still talks to it.
        demo.Stop();
    }
}

}  // namespace
}  // namespace orvo::test
