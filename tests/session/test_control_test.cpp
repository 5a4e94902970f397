// Start and Stop of a test run: parameter file, texts, command flags, the
// master table, and the 3000 ms rule for a master that does not stop.

#include "session/test_control.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "iec101/iec101_master_factory.h"
#include "iec104/iec104_master_factory.h"
#include "iec104/iec104_thread.h"
#include "runtime/config_mgr.h"
#include "runtime/wnd_info.h"
#include "sim/iec101/iec101_outstation.h"
#include "sim/iec104/iec104_outstation.h"
#include "support/null_master.h"
#include "support/recording_window.h"
#include "support/temp_config.h"
#include "support/wait.h"

namespace orvo::test {
namespace {

// Filled by position in three places below, so the order of these members must match the order in
// CurrentFlags and in both constants. The defaulted comparison checks all seven at once.
struct Flags {
    bool selectProtocol, start, stop, gi, clock, control, setpoint;
    bool operator==(const Flags&) const = default;
};

// The flags live in the one configuration object of the process, not in CTestControl, so they can
// be read after a control has stopped or gone.
Flags CurrentFlags() {
    CConfigMgr& c = CConfigMgr::Instance();
    return {c.EnableSelectProtocol, c.EnableStart,         c.EnableStop,    c.EnableInterrogation,
            c.EnableClockSync,      c.EnableRemoteControl, c.EnableSetpoint};
}
// The two sets are exact opposites: either a protocol can be chosen and started, or the run can be
// stopped and commanded.
constexpr Flags kIdle{true, true, false, false, false, false, false};
constexpr Flags kRunning{false, false, true, true, true, true, true};

class TestControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        config_ = std::make_unique<TempConfig>();
        // Registers the recording window as the output view, so the lines a run writes there land
        // in out_ for the tests to take.
        reg_ = std::make_unique<CWndInfo>(VIEW_OUTPUT, &out_);
        ASSERT_TRUE(station_.Start());
    }
    void TearDown() override {
        // The control goes first, because its destructor stops a running master and writes a last
        // line, for which the window must still be registered and the station still serving. The
        // configuration folder goes last.
        control_.reset();
        reg_->Unregister();
        station_.Stop();
        config_.reset();
    }
    void WriteParams(const std::string& json) { config_->WriteParams(json); }
    // The master object pointing at the in-process station, plus `extra` keys.
    std::string Params(const std::string& extra = "") {
        // `extra` follows the port number directly, so it has to begin with a comma when it is not
        // empty.
        return R"({"iec104_master": {"remote_addr": "127.0.0.1", "remote_port": )" +
               std::to_string(station_.Port()) + extra + "}}";
    }
    std::vector<PostedLine> Take() { return out_.TakeLines(); }

    std::unique_ptr<TempConfig> config_;
    RecordingWindow out_;
    std::unique_ptr<CWndInfo> reg_;
    sim::CIec104Outstation station_;
    std::unique_ptr<CTestControl> control_ = std::make_unique<CTestControl>();
};

TEST_F(TestControlTest, StartRestartAndStopWriteTheirLinesAndFlags) {
    WriteParams(Params());
    ASSERT_TRUE(control_->Start(Protocol::Iec104));
    EXPECT_TRUE(control_->IsRunning());
    ASSERT_NE(control_->Master(), nullptr);
    EXPECT_EQ(CurrentFlags(), kRunning);
    // The master thread's own lines may interleave with these two.
    auto first = Take();
    ASSERT_GE(first.size(), 2u);
    EXPECT_EQ(first[0].text, "已从 protocals.json 加载配置");
    EXPECT_EQ(first[0].colour, COLOR_BLUE);
    auto started = std::find_if(first.begin(), first.end(),
                                [](const PostedLine& l) { return l.text == "104 模拟主站已启动"; });
    ASSERT_NE(started, first.end());
    EXPECT_EQ(started->colour, COLOR_BLUE);

    // Start while running stops the old master first.
    ASSERT_TRUE(control_->Start(Protocol::Iec104));
    auto texts = Texts(Take());
    // Gives a line's index, or the size of the vector when the line is missing. The comparison
    // with the size below therefore proves that no time-out line was written.
    auto at = [&](const std::string& t) {
        return std::find(texts.begin(), texts.end(), t) - texts.begin();
    };
    ASSERT_LT(at("模拟主站已停止"), static_cast<long>(texts.size()));
    EXPECT_LT(at("模拟主站已停止"), at("已从 protocals.json 加载配置"));
    EXPECT_LT(at("已从 protocals.json 加载配置"), at("104 模拟主站已启动"));
    EXPECT_EQ(at("线程退出超时，已强制终止"), static_cast<long>(texts.size()));

    control_->StopTest();
    EXPECT_FALSE(control_->IsRunning());
    EXPECT_EQ(control_->Master(), nullptr);
    EXPECT_EQ(CurrentFlags(), kIdle);
    auto stopped = Texts(Take());
    ASSERT_FALSE(stopped.empty());
    // The stop line comes last, after whatever the master's thread still wrote while it ended.
    EXPECT_EQ(stopped.back(), "模拟主站已停止");

    // Nothing runs: Stop, the manual interrogation and clock sync write nothing.
    control_->Stop();
    control_->ManualInterrogation();
    control_->ManualClockSync();
    EXPECT_TRUE(Take().empty());
}

TEST_F(TestControlTest, PositionsWithoutAMasterAreRefusedAndChangeNothing) {
    WriteParams(Params());
    // Neither 3 nor -1 has a master behind it. The parameter file is read before that is noticed,
    // so the loaded line still comes first and the refusal last.
    for (int index : {3, -1}) {
        EXPECT_FALSE(control_->Start(ProtocolAt(index))) << index;
        auto lines = Take();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front().text, "已从 protocals.json 加载配置");
        EXPECT_EQ(lines.back().text,
                  "该协议暂未实现模拟主站功能，请选择 104 / 平衡101 / 非平衡101");
        EXPECT_EQ(lines.back().colour, COLOR_RED);
        EXPECT_EQ(CurrentFlags(), kIdle);
        EXPECT_FALSE(control_->IsRunning());
    }
    // Nesting past the JSON reader's limit is a file that does not parse: it
    // is named, and never stood in for by the defaults.
    WriteParams("{\"a\":" + std::string(1200, '{'));
    EXPECT_FALSE(control_->Start(Protocol::Iec104));
    auto lines = Texts(Take());
    // A single line: neither the loaded line nor the started line may stand beside the refusal.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines.front(), "参数文件 " + CConfigMgr::Instance().ParamPath() +
                                 " 无法解析（不是有效的参数文件），已取消启动，请修正该文件后重试");
    EXPECT_FALSE(control_->IsRunning());
}

// Positions 1 and 2 run the balanced and unbalanced 101 masters, which open
// the serial device named in their own parameter object.
TEST_F(TestControlTest, Positions1And2RunThe101MastersOnTheirDevice) {
    const struct {
        Protocol protocol;
        bool balanced;
        const char* key;
        const char* started;
    } cases[] = {
        {Protocol::Iec101Balanced, true, "ph101_master", "平衡式 101 模拟主站已启动"},
        {Protocol::Iec101Unbalanced, false, "iec101_master", "非平衡式 101 模拟主站已启动"}};
    for (const auto& c : cases) {
        sim::Iec101SimOptions options;
        options.balanced = c.balanced;
        sim::CIec101Outstation outstation(options);
        std::string error;
        // Opening comes before the parameters are written, since they need the device path the
        // outstation reports.
        ASSERT_TRUE(outstation.Open(error)) << error;
        ASSERT_TRUE(outstation.Start());
        WriteParams(std::string("{\"") + c.key + "\": {\"device\": \"" + outstation.DevicePath() +
                    "\", \"polling_interval\": 200}}");

        ASSERT_TRUE(control_->Start(c.protocol)) << c.key;
        EXPECT_EQ(CurrentFlags(), kRunning);
        // The started line alone does not show that the master opened the right device; a link
        // does, because only this outstation answers there.
        EXPECT_TRUE(WaitUntil([&] { return control_->LinkUp(); })) << c.key;
        control_->StopTest();
        outstation.Stop();
        auto texts = Texts(Take());
        // Searched for anywhere, since the master's own lines may come before or after it.
        EXPECT_NE(std::find(texts.begin(), texts.end(), c.started), texts.end()) << c.key;
        EXPECT_EQ(texts.back(), "模拟主站已停止");
        EXPECT_EQ(CurrentFlags(), kIdle);
    }
}

TEST_F(TestControlTest, OnlyRemotePortGivesEveryOtherDefault) {
    Json::Value root;
    root["iec104_master"]["remote_port"] = 2500;
    // Goes to the factory directly, without a control, and never starts the thread, so nothing
    // connects to the default address.
    CreatedMaster created = CreateIec104Master(root, CRunSink::Registered());
    // `created` keeps ownership and must outlive this pointer. The cast gives null if the factory
    // made some other kind of thread.
    auto* master = dynamic_cast<CIec104Thread*>(created.thread.get());
    ASSERT_NE(master, nullptr);
    Iec104Params defaults;
    Iec104Params expected = defaults;
    expected.remotePort = 2500;
    const Iec104Params& got = master->Params();
    EXPECT_EQ(got.remoteAddr, "192.168.17.1");  // checked as a value, never connected to
    EXPECT_EQ(got.remotePort, 2500);
    // Compares the remaining fields one by one against a default object in which only the port was
    // changed, so a default altered by mistake while reading shows up here.
    EXPECT_EQ(std::tie(got.pubAddr, got.t0, got.t1, got.t2, got.t3, got.k, got.w,
                       got.pollingInterval, got.pollingKwhInterval, got.pollingKwhQoi, got.yxBase,
                       got.ycBase, got.ymBase, got.ykBase, got.ytBase),
              std::tie(expected.pubAddr, expected.t0, expected.t1, expected.t2, expected.t3,
                       expected.k, expected.w, expected.pollingInterval,
                       expected.pollingKwhInterval, expected.pollingKwhQoi, expected.yxBase,
                       expected.ycBase, expected.ymBase, expected.ykBase, expected.ytBase));
    // The base address must also reach the master's own field, not only its parameters.
    EXPECT_EQ(master->YkBase, 24577);
    // Building a master from a file with missing keys writes no line; a default is not a
    // complaint.
    EXPECT_TRUE(Take().empty());
}

// A value read by guesswork ("2404x" as 2404) is not what the file says: the
// window refuses to start on it, as orvo-cli does, naming the file and keys.
TEST_F(TestControlTest, WrongTypedKeysAreNamedAndRefuseTheStart) {
    // A port written as text with junk after it, an object and a Boolean where
    // numbers belong, a timer that is no whole number, null = default.
    WriteParams(
        R"({"iec104_master": {"remote_addr": "127.0.0.1", "remote_port": ")" +
        std::to_string(station_.Port()) +
        R"(x", "t1": {"a": 1}, "w": true, "t2": 2.5, "pub_addr": null, "yx_base_ddr": 7.9}})");
    EXPECT_FALSE(control_->Start(Protocol::Iec104));
    EXPECT_FALSE(control_->IsRunning());
    auto lines = Take();
    // Holds `lines` by reference, so after `lines` is assigned again further down it counts in the
    // new set. A line counts only if it is red and contains the key.
    auto red = [&](const std::string& key) {
        return std::count_if(lines.begin(), lines.end(), [&](const PostedLine& l) {
            return l.colour == COLOR_RED && l.text.find(key) != std::string::npos;
        });
    };
    EXPECT_EQ(red("remote_port"), 2);  // its own line, and the refusal's
    // The word in front and the space behind keep the refusal line out of this count, as it lists
    // the bare names with commas.
    EXPECT_EQ(red("参数 t1 "), 1);
    EXPECT_EQ(red("参数 w "), 1);
    EXPECT_EQ(red("参数 t2 的值 2.5 不是整数，须为整数秒"), 1);
    EXPECT_EQ(red("pub_addr"), 0);
    EXPECT_EQ(red("yx_base_ddr"), 0);  // 7.9 is no timer: read as 7, as before
    auto texts = Texts(lines);
    // All wrong keys are gathered into one refusal, ordered remote_port, t1, t2, w although the
    // file has w before t2. The null and the 7.9 are not among them.
    EXPECT_NE(std::find(texts.begin(), texts.end(),
                        "参数文件 " + CConfigMgr::Instance().ParamPath() +
                            " 中 remote_port, t1, t2, w 的值有误，已取消启动，请修正后重试"),
              texts.end());
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "104 模拟主站已启动"), texts.end());
    EXPECT_EQ(control_->ParameterRefusal(), "wrong JSON type: remote_port, t1, t2, w");
    // The address was good and the station was listening, so no connection means that the refusal
    // came before a master could run.
    EXPECT_EQ(station_.Stats().connections, 0u);

    // Despite its name this holds the defaults: an empty object has nothing to complain about, so
    // no callback is given.
    auto wrongAddr = ReadIec104Params(Json::Value(Json::objectValue), {});
    Json::Value object;
    object["remote_addr"] = 5;
    std::vector<std::string> complaints;
    // A number where the address belongs falls back to the default address and gives one complaint
    // naming the key. Reading itself refuses nothing; it only reports through the callback.
    auto p = ReadIec104Params(object, [&](const std::string& s) { complaints.push_back(s); });
    EXPECT_EQ(p.remoteAddr, wrongAddr.remoteAddr);
    ASSERT_EQ(complaints.size(), 1u);
    EXPECT_NE(complaints[0].find("remote_addr"), std::string::npos);

    // A master object that is no object at all: every default, and a red line.
    Take();
    WriteParams(R"({"iec104_master": "127.0.0.1:2404"})");
    // Unlike a wrong value inside the object, an object of the wrong type does not stop the start:
    // the master runs on the defaults and the red line tells of it.
    ASSERT_TRUE(control_->Start(Protocol::Iec104));
    lines = Take();
    EXPECT_EQ(red("iec104_master"), 1);
    auto* master = dynamic_cast<CIec104Thread*>(control_->Thread());
    ASSERT_NE(master, nullptr);
    EXPECT_EQ(master->Params(), Iec104Params{});
}

// Values a master cannot use as they are: Start names each, starts nothing.
TEST_F(TestControlTest, ValuesOutOfRangeRefuseTheStart) {
    // One start names every bad value, in a fixed order rather than the file's: pub_addr leads
    // although k, w and t1 stand before it. The limit of pub_addr can depend on another key: 104
    // allows up to 65534, while a pub_addr_len of 1 stops at 254, so 256 is refused. The bases end
    // at 16777215, the largest number three bytes hold.
    const struct {
        Protocol protocol;
        std::string json;
        std::vector<std::string> lines;
    } cases[] = {
        {Protocol::Iec104,
         R"({"iec104_master": {"remote_addr": "127.0.0.1", "k": 0, "w": 40000, "t1": 0,)"
         R"( "pub_addr": 70000, "yx_base_ddr": -2147483648, "yt_base_ddr": 16777216}})",
         {"参数 pub_addr 的值 70000 无效，允许值：1~65534", "参数 t1 的值 0 无效，允许值：1~255",
          "参数 k 的值 0 无效，允许值：1~32767", "参数 w 的值 40000 无效，允许值：1~32767",
          "参数 yx_base_ddr 的值 -2147483648 无效，允许值：0~16777215",
          "参数 yt_base_ddr 的值 16777216 无效，允许值：0~16777215"}},
        {Protocol::Iec101Balanced,
         R"({"ph101_master": {"device": "/dev/null", "baud_rate": 0, "data_bits": 9, "parity": 9,)"
         R"( "stop_bits": 3, "link_addr_len": 3, "pub_addr_len": 1, "pub_addr": 256}})",
         {"参数 baud_rate 的值 0 无效，允许值：1200、2400、4800、9600、19200、38400、57600、115200",
          "参数 data_bits 的值 9 无效，允许值：7、8", "参数 parity 的值 9 无效，允许值：0、1、2",
          "参数 stop_bits 的值 3 无效，允许值：0、1、2",
          "参数 link_addr_len 的值 3 无效，允许值：1、2",
          "参数 pub_addr 的值 256 无效，允许值：1~254"}},
        {Protocol::Iec101Unbalanced,
         R"({"iec101_master": {"device": "/dev/null", "polling_interval": 0, "cot_len": 0}})",
         {"参数 cot_len 的值 0 无效，允许值：1、2",
          "参数 polling_interval 的值 0 无效，允许值：1~2147483647"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        WriteParams(c.json);
        EXPECT_FALSE(control_->Start(c.protocol));
        EXPECT_FALSE(control_->IsRunning());
        EXPECT_EQ(CurrentFlags(), kIdle);
        // A value out of range sets the refusal text as well, so a caller can tell it from other
        // failed starts.
        EXPECT_FALSE(control_->ParameterRefusal().empty());
        std::vector<std::string> red;
        for (const PostedLine& l : Take()) {
            if (l.colour == COLOR_RED) red.push_back(l.text);
        }
        // The whole list of red lines is compared, so a complaint about a good key fails the test
        // too. The loaded line is not red and stays out.
        EXPECT_EQ(red, c.lines);
    }
}

// A master whose loop never returns until released.
struct StuckState {
    // Atomic because the test and the stuck thread use them at the same time. `entered` says the
    // loop was reached, `release` lets it end, and `destroyed` is set by the destructor.
    std::atomic<bool> release{false};
    std::atomic<bool> entered{false};
    std::atomic<bool> destroyed{false};
};

// Keeps a share of the state, because the object can outlive the control that made it and its
// destructor still writes there.
class StuckThread : public CThread {
public:
    explicit StuckThread(std::shared_ptr<StuckState> s) : state_(std::move(s)) {}
    ~StuckThread() override { state_->destroyed = true; }
    // Does not look at any stop request, only at `release`, so stopping it must run into the
    // time-out.
    void Poll() override {
        state_->entered = true;
        while (!state_->release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

private:
    std::shared_ptr<StuckState> state_;
};

TEST_F(TestControlTest, MissingFileAndAMasterThatDoesNotStop) {
    auto state = std::make_shared<StuckState>();
    // Static because the table hands it out as a plain pointer that nobody owns; it must stay
    // valid however long the abandoned thread lives.
    static NullMaster nullMaster;
    // Position 1 holds a master whose thread never returns from its loop.
    CTestControl::MasterTable masters = CTestControl::DefaultMasters();
    // Only the way the master is made is replaced. The rest of the entry stays, which is why the
    // usual balanced 101 started line still appears below.
    masters[static_cast<size_t>(Protocol::Iec101Balanced)].create =
        [state](const Json::Value& root, const std::shared_ptr<CRunSink>&) {
            // No parameter file was written in this test, so the factory gets a null root and not
            // an empty object.
            EXPECT_TRUE(root.isNull());
            CreatedMaster m;
            m.thread = std::make_unique<StuckThread>(state);
            m.master = &nullMaster;
            return m;
        };
    control_ = std::make_unique<CTestControl>(masters);
    ASSERT_TRUE(control_->Start(Protocol::Iec101Balanced));
    auto lines = Texts(Take());
    // Exactly two lines can be demanded here, since the stuck thread writes none of its own.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "未找到配置文件 protocals.json，本次使用各协议的默认参数");
    EXPECT_EQ(lines[1], "平衡式 101 模拟主站已启动");
    // Without this wait the stop might arrive before the thread entered its loop, and there would
    // be no time-out to see.
    ASSERT_TRUE(WaitUntil([&] { return state->entered.load(); }));

    // Shortens the wait from its usual 3000 ms; the thread would not end in either time.
    control_->SetStopTimeout(50);
    control_->StopTest();
    auto stopped = Take();
    // The control gives up on the thread, says so in red and still ends in the normal idle state,
    // so a new run can be started.
    ASSERT_EQ(stopped.size(), 2u);
    EXPECT_EQ(stopped[0].text, "线程退出超时，已强制终止");
    EXPECT_EQ(stopped[0].colour, COLOR_RED);
    EXPECT_EQ(stopped[1].text, "模拟主站已停止");
    EXPECT_EQ(CurrentFlags(), kIdle);
    EXPECT_FALSE(control_->IsRunning());

    state->release = true;  // the abandoned thread ends and deletes itself
    // Waits for the destructor so that the thread does not run on into the next test.
    EXPECT_TRUE(WaitUntil([&] { return state->destroyed.load(); }));
}

TEST_F(TestControlTest, ControlObjectStopsItsMasterWhenItGoesAway) {
    WriteParams(Params());
    ASSERT_TRUE(control_->Start(Protocol::Iec104));
    // A share of the sink is taken before the control goes, so that its state can still be asked
    // afterwards.
    const std::shared_ptr<CRunSink> run = control_->Sink();
    ASSERT_NE(run, nullptr);
    EXPECT_FALSE(run->Ended());
    control_.reset();
    EXPECT_TRUE(run->Ended()) << "the run is over: nothing it left behind reports any more";
    auto texts = Texts(Take());
    ASSERT_FALSE(texts.empty());
    // Destroying the control stops the master just as StopTest does, down to the same last line.
    EXPECT_EQ(texts.back(), "模拟主站已停止");
}

}  // namespace
}  // namespace orvo::test
