// orvo-cli --conformance: a CASE line per case, the exit status, and report
// files that their readers open: the HTML by a strict XML parser (the markup
// is XHTML-clean, so a parser that refuses anything malformed reads it) and by
// a headless browser, the PDF by pdftotext, the JUnit file by its element and
// attribute structure and by junitparser, the reader CI servers' plugins use.

#include "cli/conformance_cli.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/outstation_options.h"
#include "conformance/conformance_plan.h"
#include "support/command_output.h"
#include "support/temp_config.h"

namespace orvo::cli {
namespace {

// Runs RunConformanceCli in the test's own process against a simulated IEC 104 station and checks
// its exit status, its printed lines and its report files. StartDevice comes first: it starts the
// station, then writes the parameters and plan.json into a temporary directory, which Run names as
// --config. What a run prints gathers in out_ and err_, and a test that calls Run repeatedly has
// to empty them in between. The reader tests take the printed CASE lines as the reference and
// compare them with what a browser or a JUnit reader finds in the reports.
std::string ReadAll(const std::string& path) {
    // Binary mode keeps the bytes as written. A file that cannot be opened gives an empty string,
    // which the XML parser then rejects as an empty document.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// GoogleTest builds a new fixture object for each test, so streams, station and directory start
// fresh.
class ConformanceCliTest : public ::testing::Test {
protected:
    // A simulator with its default rules (and short timers) and a parameter
    // file and plan pointing at it.
    void StartDevice(const std::vector<std::string>& faults = {}) {
        // Port 0 lets the system pick a free port, so tests running side by side do not collide.
        // The fault options go after these defaults.
        std::vector<std::string> args{"--protocol", "104", "--listen", "127.0.0.1:0",
                                      "--t1",       "2",   "--t3",     "2"};
        args.insert(args.end(), faults.begin(), faults.end());
        std::string problem;
        // A failed ASSERT here leaves StartDevice only, not the test that called it.
        ASSERT_EQ(ReadIec104SimOptions(args, sim_, problem), platform::ArgResult::Ok) << problem;
        station_ = std::make_unique<sim::CIec104Outstation>(sim_.config);
        ASSERT_TRUE(station_->Start(&problem)) << problem;
        // Written after Start because the real port is known only then. The raw string stops after
        // "remote_port": and the number and the two closing braces complete it, one for
        // iec104_master and one for the whole object.
        config_.WriteParams(R"({"iec104_master": {"remote_addr": "127.0.0.1", "t1": 3, "t3": 2, )"
                            R"("remote_port": )" +
                            std::to_string(station_->Port()) + "}}");
        conformance::ConformancePlan plan;
        ASSERT_TRUE(conformance::ReadPlanFile(
            std::string(ORVO_SOURCE_DIR) + "/config/conformance.json", plan, problem));
        // The shipped plan is used with only its quiet time shortened to 300 ms, then saved as
        // plan.json for the run to read like any other plan.
        plan.iec104.quietMs = 300;
        config_.Write("plan.json", conformance::WritePlan(plan));
    }
    void TearDown() override {
        // The pointer is null when a test is skipped before StartDevice, since TearDown runs after
        // a skip too, or when the simulator's options were refused.
        if (station_) station_->Stop();
    }

    int Run(const std::vector<std::string>& args) {
        // The fixed options go first, so each test lists only what it is about.
        std::vector<std::string> all{"--protocol", "104", "--config", config_.Dir().string()};
        all.insert(all.end(), args.begin(), args.end());
        CliOptions options;
        std::string problem;
        // Refused options give status 2 with the problem in err_, the same shape as a plan
        // RunConformanceCli refuses, so a test can check both kinds alike.
        if (ReadCliOptions(all, options, problem) != platform::ArgResult::Ok) {
            err_ << problem;
            return 2;
        }
        return RunConformanceCli(options, out_, err_);
    }

    test::TempConfig config_;
    Iec104SimOptions sim_;
    // Declared after config_ and sim_, so it is destroyed before them.
    std::unique_ptr<sim::CIec104Outstation> station_;
    std::ostringstream out_;
    std::ostringstream err_;
};

TEST_F(ConformanceCliTest, PrintsACaseLineEachAndWritesReportsTheirReadersOpen) {
    StartDevice();
    const std::string html = config_.Path("r.html");
    const std::string pdf = config_.Path("r.pdf");
    const std::string xml = config_.Path("r.xml");
    // Status 0 although T104-22 is not applicable: only the verdicts that fail a run change the
    // status.
    ASSERT_EQ(Run({"--conformance", config_.Path("plan.json"), "--cases",
                   "T104-01,T104-13,T104-22,T104-24", "--report", html, "--report", pdf, "--report",
                   xml}),
              0)
        << err_.str();
    // The whole output is compared, so an extra line or a different order fails too.
    EXPECT_EQ(out_.str(),
              "CASE T104-01 PASS 连接与 STARTDT\n"
              "CASE T104-13 PASS 总召唤\n"
              "CASE T104-22 NA 未选择的执行\n"
              "CASE T104-24 PASS 未知类型\n");

    tinyxml2::XMLDocument page;
    // The parser stops at an unclosed or wrongly nested tag, which a browser would quietly repair.
    ASSERT_EQ(page.Parse(ReadAll(html).c_str()), tinyxml2::XML_SUCCESS) << page.ErrorStr();
    const std::string htmlText = ReadAll(html);
    // Searched in the raw file, not in parsed text, hence the escaped "&gt;&gt;". The six bytes
    // after it are the STARTDT activation frame that opens the link.
    for (const char* expected : {"结论一览", "T104-13", "不适用", "测试计划：设备允许直接执行",
                                 "发送&gt;&gt; 68 04 07 00 00 00", "设备方代表"})
        EXPECT_NE(htmlText.find(expected), std::string::npos) << expected;

    // Without pdftotext only this block is left out; the JUnit checks below still run.
    if (std::system("command -v pdftotext >/dev/null 2>&1") == 0) {
        const std::string text = test::PdfText(pdf, true);
        for (const char* expected :
             {"一致性测试报告", "结论一览", "T104-01", "T104-24", "通过", "不适用", "审核人员"})
            EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    }

    tinyxml2::XMLDocument junit;
    ASSERT_EQ(junit.LoadFile(xml.c_str()), tinyxml2::XML_SUCCESS);
    const tinyxml2::XMLElement* suite =
        junit.FirstChildElement("testsuites")->FirstChildElement("testsuite");
    ASSERT_NE(suite, nullptr);
    // The four tests include the skipped one: three passed and one skipped, with no failure or
    // error.
    EXPECT_EQ(suite->IntAttribute("tests"), 4);
    EXPECT_EQ(suite->IntAttribute("failures"), 0);
    EXPECT_EQ(suite->IntAttribute("errors"), 0);
    EXPECT_EQ(suite->IntAttribute("skipped"), 1);
    // The attributes above are only what the suite declares, so the elements are counted as well.
    int cases = 0;
    for (const tinyxml2::XMLElement* c = suite->FirstChildElement("testcase"); c;
         c = c->NextSiblingElement("testcase")) {
        ++cases;
        const bool skipped = c->FirstChildElement("skipped") != nullptr;
        // rfind with position 0 tests for a prefix, as the name starts with the case's id.
        // Comparing the two booleans checks both directions: T104-22 is skipped and no other case
        // is.
        EXPECT_EQ(skipped, std::string(c->Attribute("name")).rfind("T104-22", 0) == 0);
        EXPECT_EQ(c->FirstChildElement("failure"), nullptr);
    }
    EXPECT_EQ(cases, 4);
}

TEST_F(ConformanceCliTest, AFailedCaseIsStatusOneAndAFailureInJUnit) {
    // The station answers an unknown type with cause 45, which T104-24 must notice. T104-03 does
    // not touch on that and must still pass.
    StartDevice({"--unknown-type-cause", "45"});
    const std::string xml = config_.Path("r.xml");
    EXPECT_EQ(Run({"--conformance", config_.Path("plan.json"), "--cases", "T104-03,T104-24",
                   "--report", xml}),
              1);
    EXPECT_EQ(out_.str(), "CASE T104-03 PASS TESTFR 应答\nCASE T104-24 FAIL 未知类型\n");
    tinyxml2::XMLDocument junit;
    ASSERT_EQ(junit.LoadFile(xml.c_str()), tinyxml2::XML_SUCCESS);
    const tinyxml2::XMLElement* suite =
        junit.FirstChildElement("testsuites")->FirstChildElement("testsuite");
    EXPECT_EQ(suite->IntAttribute("failures"), 1);
    // The second testcase element is T104-24, as the report keeps the order of the run.
    const tinyxml2::XMLElement* failure = suite->FirstChildElement("testcase")
                                              ->NextSiblingElement("testcase")
                                              ->FirstChildElement("failure");
    ASSERT_NE(failure, nullptr);
    // The message has to name the cause the station really sent, not just say that the case
    // failed.
    EXPECT_NE(std::string(failure->Attribute("message")).find("45"), std::string::npos);
}

// The text of each element `tag` (tags inside it dropped) in `html` from `from` to `to`.
std::vector<std::string> Cells(const std::string& html, const std::string& tag, size_t from,
                               size_t to) {
    std::vector<std::string> cells;
    const std::string open = "<" + tag, close = "</" + tag + ">";
    // When nothing more is found, find gives npos, the largest size_t, which is never below `to`,
    // so the loop ends.
    for (size_t at = html.find(open, from); at < to; at = html.find(open, at + 1)) {
        const char next = html[at + open.size()];
        if (next != '>' && next != ' ') continue;  // <thead> is no <th>
        // Skips the attributes: in <td class="n">12</td> the text starts after the first '>' and
        // is "12".
        const size_t start = html.find('>', at) + 1;
        const size_t end = html.find(close, start);
        if (end == std::string::npos || end > to) break;
        std::string text;
        bool inTag = false;
        for (size_t i = start; i < end; ++i) {
            // The flag is set before the character is copied and cleared after, so both brackets
            // are dropped with the tag: "<b>3</b>" gives "3". Entities such as &gt; are left as
            // they stand.
            if (html[i] == '<') inTag = true;
            if (!inTag) text += html[i];
            if (html[i] == '>') inTag = false;
        }
        cells.push_back(text);
    }
    return cells;
}

// A run with a case of each outcome but the inconclusive one, against a
// device that answers an unknown type with the wrong cause.
class ConformanceReaderTest : public ConformanceCliTest {
protected:
    void RunCases(const std::vector<std::string>& reports) {
        StartDevice({"--unknown-type-cause", "45"});
        std::vector<std::string> args{"--conformance", config_.Path("plan.json"), "--cases",
                                      "T104-01,T104-22,T104-24"};
        for (const std::string& r : reports) args.insert(args.end(), {"--report", r});
        // Status 1 is the right one here, because T104-24 fails by design.
        ASSERT_EQ(Run(args), 1) << err_.str();
        // What the run printed: its CASE lines, counted by verdict.
        std::istringstream lines(out_.str());
        std::string word, id, verdict, title;
        // "CASE T104-22 NA ..." gives the id and the verdict by the word reads; getline then takes
        // the title, blanks included, so the next round starts on a new line.
        while (lines >> word >> id >> verdict && std::getline(lines, title)) {
            printed_.emplace_back(id, verdict);
            ++counts_[verdict];
        }
        ASSERT_EQ(printed_.size(), 3u) << out_.str();
        // One of each verdict is asserted, so the report checks that follow do not pass on a run
        // without failures or skips.
        ASSERT_EQ(counts_["PASS"], 1) << out_.str();
        ASSERT_EQ(counts_["FAIL"], 1) << out_.str();
        ASSERT_EQ(counts_["NA"], 1) << out_.str();
    }
    std::vector<std::pair<std::string, std::string>> printed_;  // id, verdict word
    // Read with [], so a verdict that never came up, such as INCONCLUSIVE, counts as 0.
    std::map<std::string, int> counts_;                         // by verdict word
};

TEST_F(ConformanceReaderTest, ABrowserShowsTheVerdictTableAndTheCounts) {
    const char* browser = "/usr/bin/chromium";
    // Checked before RunCases, so no station is started for a test that will be skipped.
    if (::access(browser, X_OK) != 0) {
        GTEST_SKIP() << browser
                     << " is not installed (scripts/setup-deps.sh installs it): the HTML "
                        "report was not opened in a browser";
    }
    const std::string html = config_.Path("r.html");
    RunCases({html});
    // The document the browser built from the file, as it serialises it:
    // what an operator's browser shows, charset and markup recovery included.
    const std::string dom = test::CommandOutput(
        std::string("timeout 120 ") + browser +
        " --headless --disable-gpu --no-sandbox --user-data-dir='" +
        (config_.Root() / "browser").string() + "' --dump-dom 'file://" + html + "' 2>/dev/null");
    ASSERT_NE(dom.find("<title>一致性测试报告"), std::string::npos) << dom.substr(0, 2000);

    // The counts table: 测试项, 通过, 不通过, 不适用, 无结论.
    const size_t counts = dom.find("<table class=\"counts\"");
    // Both ends of the table are found first, and Cells is kept between them so that the page's
    // other tables are not mixed in.
    ASSERT_NE(counts, std::string::npos) << dom.substr(0, 2000);
    const size_t countsEnd = dom.find("</table>", counts);
    EXPECT_EQ(Cells(dom, "th", counts, countsEnd),
              (std::vector<std::string>{"测试项", "通过", "不通过", "不适用", "无结论"}));
    // With the three cases of RunCases the cells read 3, 1, 1, 1, 0, in the order of the headings
    // above.
    EXPECT_EQ(
        Cells(dom, "td", counts, countsEnd),
        (std::vector<std::string>{std::to_string(printed_.size()), std::to_string(counts_["PASS"]),
                                  std::to_string(counts_["FAIL"]), std::to_string(counts_["NA"]),
                                  std::to_string(counts_["INCONCLUSIVE"])}));

    // The verdict table after its heading: a row a case, in the order run.
    const size_t heading = dom.find("结论一览</h2>");
    ASSERT_NE(heading, std::string::npos);
    const size_t table = dom.find("<table", heading);
    const size_t tableEnd = dom.find("</table>", table);
    ASSERT_NE(tableEnd, std::string::npos);
    const std::vector<std::string> cells = Cells(dom, "td", table, tableEnd);
    // Four cells to a row, so three cases give twelve. The loop below relies on this: row i starts
    // at cell i * 4, with the id first and the verdict at i * 4 + 2.
    ASSERT_EQ(cells.size(), printed_.size() * 4) << dom.substr(table, tableEnd - table);
    const std::map<std::string, std::string> shown{
        {"PASS", "通过"}, {"FAIL", "不通过"}, {"NA", "不适用"}, {"INCONCLUSIVE", "无结论"}};
    for (size_t i = 0; i < printed_.size(); ++i) {
        EXPECT_EQ(cells[i * 4], printed_[i].first);
        // at() throws on a verdict word the map lacks, which fails the test instead of comparing
        // with an empty string.
        EXPECT_EQ(cells[i * 4 + 2], shown.at(printed_[i].second)) << printed_[i].first;
    }
}

TEST_F(ConformanceReaderTest, JUnitParserReadsTheCountsTheRunPrinted) {
    const std::string reader = std::string(ORVO_SOURCE_DIR) + "/tests/cli/junit_counts.py";
    // Debian's interpreter: its python3-junitparser is the reader CI installs.
    if (std::system("/usr/bin/python3 -c 'import junitparser' >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "python3-junitparser is not installed (scripts/setup-deps.sh installs "
                        "it): the JUnit report was not read by a JUnit reader";
    }
    const std::string xml = config_.Path("r.xml");
    RunCases({xml});
    // stderr is read along with stdout, so a Python error shows up in the comparison below.
    const std::string read =
        test::CommandOutput("/usr/bin/python3 '" + reader + "' '" + xml + "' 2>&1");
    std::ostringstream expected;
    // The order is tests, failures, errors, skipped: "3 1 0 1" for this run.
    const std::string counts =
        std::to_string(printed_.size()) + " " + std::to_string(counts_["FAIL"]) + " " +
        std::to_string(counts_["INCONCLUSIVE"]) + " " + std::to_string(counts_["NA"]);
    // The totals the file declares and those counted from its cases must both equal what the run
    // printed.
    expected << "declared " << counts << "\ncounted " << counts << "\n";
    const std::map<std::string, std::string> kind{
        {"PASS", "pass"}, {"FAIL", "failure"}, {"NA", "skipped"}, {"INCONCLUSIVE", "error"}};
    for (const auto& [id, verdict] : printed_)
        expected << "case " << id << " " << kind.at(verdict) << "\n";
    EXPECT_EQ(read, expected.str());
}

TEST_F(ConformanceCliTest, BadArgumentsAndBrokenPlansAreStatusTwoBeforeAnyCase) {
    StartDevice();
    // One plan switches on a case that does not exist and the other has a key that is not known;
    // both must be refused, not ignored.
    config_.Write("broken.json", R"({"iec104": {"cases": {"T104-99": true}}})");
    config_.Write("typo.json", R"({"iec104": {"expected_object": 40}})");
    const std::string report = config_.Path("r.html");
    // After the two broken plans come a plan that is not there, a 101 case in a 104 run, a report
    // ending that is not supported, no report at all, and --cases without --conformance.
    const std::vector<std::vector<std::string>> cases = {
        {"--conformance", config_.Path("broken.json"), "--report", report},
        {"--conformance", config_.Path("typo.json"), "--report", report},
        {"--conformance", config_.Path("missing.json"), "--report", report},
        {"--conformance", config_.Path("plan.json"), "--cases", "T101-01", "--report", report},
        {"--conformance", config_.Path("plan.json"), "--report", config_.Path("r.txt")},
        {"--conformance", config_.Path("plan.json")},
        {"--cases", "T104-01", "--report", report},
    };
    for (const std::vector<std::string>& args : cases) {
        // Emptied for each row, or an earlier row's message would satisfy the check that err_ is
        // not empty.
        out_.str("");
        err_.str("");
        EXPECT_EQ(Run(args), 2) << args[1];
        // Empty output shows that the refusal came before the first CASE line.
        EXPECT_EQ(out_.str(), "") << args[1];
        EXPECT_FALSE(err_.str().empty()) << args[1];
    }
    // Checked once after the loop, as the rows that name a valid report share this path: none may
    // have created it.
    EXPECT_FALSE(std::filesystem::exists(report));
}

}  // namespace
}  // namespace orvo::cli
