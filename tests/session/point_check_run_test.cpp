// The point check of a headless run against the in-process 104 simulator
// serving the same point list: which listed points were seen, changed and
// never seen, the points outside the list, and remote controls with their
// feedback points.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "config/point_list.h"
#include "iec60870/asdu_types.h"
#include "session/headless_run.h"
#include "sim/iec104/iec104_outstation.h"
#include "sim/sim_objects.h"
#include "support/temp_config.h"

namespace orvo::test {
namespace {

// 遥信 0/1 with states, 遥测 0 in 0~250 and 遥测 1 that the station does not
// serve, 遥控 0 whose execute moves 遥信 0, 遥控 1 whose feedback (遥信 1)
// the station never moves, with a time-out of 1 s.
constexpr const char* kList =
    "类型,点号,名称,范围,反馈点,超时\n"
    "遥信,0,断路器,分/合,,\n"
    "遥信,1,刀闸,分/合,,\n"
    "遥测,0,电压,0~250,,\n"
    "遥测,1,电流,0~10,,\n"
    "遥控,0,断路器遥控,,0,\n"
    "遥控,1,刀闸遥控,,1,1\n"
    "遥控,x,坏行,,,\n";

// The station is built from the same list the run reads, then bent away from it in three places:
// one listed point taken out, one unlisted point put in, one feedback link dropped. That gives
// every outcome of the check a point that shows it.
class PointCheckRun : public ::testing::Test {
protected:
    void SetUp() override {
        CHeadlessRun::ClearStopRequest();
        listPath_ = (temp_.Root() / "list.csv").string();
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the import below reads it.
        std::ofstream(listPath_) << kList;
        PointList list;
        std::string error;
        // The import succeeds although the last row of kList has no usable point number; one bad
        // row costs that row, not the list.
        ASSERT_TRUE(ImportPointList(listPath_, kDefaultBases, list, error)) << error;
        // The simulator's objects carry addresses, not point numbers. 遥测 1 is 16385 + 1 = 16386,
        // which is the 0x4002 erased below.
        sim::SimPointListSet set = sim::PointListObjects(list, kDefaultBases);
        // The station serves all but 遥测 1, and one status point not listed.
        std::erase_if(set.points, [](const sim::SimObject& o) { return o.address == 0x4002; });
        sim::SimObject extra;
        extra.ti = iec60870::M_SP_NA_1;
        // Status addresses start at 1, so 101 is point 100 and must be told as "unlisted 0 100
        // 101".
        extra.address = 101;
        set.points.push_back(extra);
        // Only the first control's feedback follows it.
        ASSERT_EQ(set.feedback.size(), 2u);
        // Drops the link of 遥控 1. The size check above keeps this from running on an empty vector.
        set.feedback.pop_back();
        sim::Iec104OutstationConfig c;
        c.points = set.points;
        c.feedback = set.feedback;
        station_ = std::make_unique<sim::CIec104Outstation>(c);
        // The station must run before the parameters are written, because they take the port it
        // reports.
        ASSERT_TRUE(station_->Start());
        temp_.WriteParams(R"({"iec104_master": {"remote_addr": "127.0.0.1", "remote_port": )" +
                          std::to_string(station_->Port()) + "}}");
    }
    void TearDown() override { station_->Stop(); }

    // run_ is a member so that what `check` points to can still be read after this returns. The
    // next call replaces the run, and an earlier pointer must not be used after that.
    int Run(const std::vector<std::string>& forms, std::string& out, std::string& reason,
            const CPointCheck** check = nullptr) {
        HeadlessOptions o;
        o.protocol = Protocol::Iec104;
        // Long enough for the 1 s time-out of 遥控 1 to pass within the run, so its row ends with a
        // verdict.
        o.seconds = 3;
        o.actionTimeoutMs = 5000;
        o.pointList = listPath_;
        for (const std::string& text : forms) {
            HeadlessAction a;
            std::string error;
            // EXPECT, not ASSERT: gtest's ASSERT macros return without a value and do not compile
            // in a function returning int.
            EXPECT_TRUE(ParseHeadlessAction(text, a, error)) << error;
            o.actions.push_back(a);
        }
        std::ostringstream stream;
        run_ = std::make_unique<CHeadlessRun>(o, stream);
        const int status = run_->Run(reason);
        out = stream.str();
        if (check) *check = run_->Check();
        return status;
    }

    static std::vector<std::string> PointLines(const std::string& out) {
        std::vector<std::string> lines;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) {
            // Finding the text at position 0 is a prefix test. It also lets the closing "POINTS"
            // line through, which the test below expects last.
            if (line.rfind("POINT", 0) == 0) lines.push_back(line);
        }
        return lines;
    }

    TempConfig temp_;
    std::string listPath_;
    std::unique_ptr<sim::CIec104Outstation> station_;
    std::unique_ptr<CHeadlessRun> run_;
};

TEST_F(PointCheckRun, SeenChangedUnseenAndUnlisted) {
    std::string out, reason;
    const CPointCheck* check = nullptr;
    ASSERT_EQ(Run({"select:0:1", "execute", "select:1:1", "execute"}, out, reason, &check),
              CHeadlessRun::kExitOk)
        << reason << "\n"
        << out;
    // The row the list could not read is said, and the list's size.
    EXPECT_NE(out.find("OUT red 点表无法读取: 第 8 行: 点号不是非负整数: x\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("OUT green 已导入点表 " + listPath_ + "，共 6 点\n"), std::string::npos);
    // A line gives state, kind, point number, address and name. In the totals a changed row also
    // counts as seen: 3 seen and 2 changed make 5, and 1 unseen makes the 6 listed. The unlisted
    // point stands outside that sum.
    EXPECT_EQ(PointLines(out), (std::vector<std::string>{
                                   "POINT changed 0 0 1 断路器",
                                   "POINT seen 0 1 2 刀闸",
                                   "POINT seen 1 0 16385 电压",
                                   "POINT unseen 1 1 16386 电流",
                                   "POINT changed 3 0 24577 断路器遥控 遥控已执行，反馈点变位: 合",
                                   "POINT seen 3 1 24578 刀闸遥控 执行成功但反馈点未变位",
                                   "POINT unlisted 0 100 101",
                                   "POINTS listed 6 seen 5 changed 2 unseen 1 unlisted 1",
                               }));
    ASSERT_NE(check, nullptr);
    // Unlike the totals line, Count goes by the exact state: the changed 断路器 is not counted again
    // under Seen.
    EXPECT_EQ(check->Count(0, CheckState::Changed), 1);
    EXPECT_EQ(check->Count(0, CheckState::Seen), 1);
    EXPECT_EQ(check->Count(1, CheckState::Seen), 1);  // 125, the middle of 0~250
    EXPECT_EQ(check->Count(1, CheckState::Unseen), 1);
    EXPECT_EQ(check->Count(3, CheckState::Changed), 1);
    EXPECT_EQ(check->Rows()[2].value, "125.000");
}

TEST_F(PointCheckRun, ReportsNeedTheListAndAUsablePath) {
    HeadlessOptions o;
    o.checkReports = {(temp_.Root() / "r.xlsx").string()};
    std::ostringstream stream;
    std::string reason;
    EXPECT_EQ(CHeadlessRun(o, stream).Run(reason), CHeadlessRun::kExitBadUsage);
    EXPECT_EQ(reason, "--check-report goes with --point-list");

    o.pointList = listPath_;
    // Root() took the list without complaint; Dir() is the configuration folder itself, and a
    // report there is refused.
    o.checkReports = {(temp_.Dir() / "r.xlsx").string()};
    EXPECT_EQ(CHeadlessRun(o, stream).Run(reason), CHeadlessRun::kExitBadUsage);
    EXPECT_NE(reason.find("lies in the configuration folder"), std::string::npos) << reason;

    // The refused report path has to go first, or it could be the reason for the next refusal
    // instead of the missing list.
    o.checkReports.clear();
    o.pointList = (temp_.Root() / "missing.xlsx").string();
    EXPECT_EQ(CHeadlessRun(o, stream).Run(reason), CHeadlessRun::kExitBadUsage);
    // Only the start of the reason is fixed, the option and its path; what follows tells why the
    // file could not be read.
    EXPECT_EQ(reason.rfind("--point-list " + o.pointList + ": ", 0), 0u) << reason;
    // The station has been serving since SetUp, so zero connections shows that all three refusals
    // came before any link was opened.
    EXPECT_EQ(station_->Stats().connections, 0u);
}

}  // namespace
}  // namespace orvo::test
