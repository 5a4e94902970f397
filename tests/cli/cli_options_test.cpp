// orvo-cli's table of options: what each argument becomes, the one line each
// bad one gives, and the help.

#include "cli/cli_options.h"

#include <gtest/gtest.h>

#include "support/help_lists.h"

namespace orvo::cli {
namespace {

using platform::ArgResult;

// Hands ReadCliOptions lists of arguments, without a program name, and checks the three things it
// gives back: the CliOptions fields it fills, the problem text it sets and the ArgResult it
// returns. Accepted lists must end in Ok with the values in their fields, refused lists in Error
// with one exact line of text, and a list that asks for help in Help. The help text itself is
// built from the table CliTable makes for a CliOptions, so the names it must show are taken from
// that table and not repeated here.
TEST(CliOptions, EveryOptionReachesTheRun) {
    CliOptions o;
    std::string problem;
    // 31536000 is the largest number of seconds taken, 365 days of 86400; the table of bad
    // arguments below has 31536001 refused. The two --do options must both be kept, in the order
    // given.
    ASSERT_EQ(ReadCliOptions({"--protocol", "ph101", "--config", "cfg", "--seconds", "31536000",
                              "--parse", "--trace", "--do", "gi", "--do", "select:3:1",
                              "--points-csv", "p.csv", "--capture", "run.pcap"},
                             o, problem),
              ArgResult::Ok)
        << problem;
    EXPECT_EQ(o.run.protocol, Protocol::Iec101Balanced);
    EXPECT_TRUE(o.run.protocolGiven);
    EXPECT_EQ(o.configDir, "cfg");
    EXPECT_EQ(o.run.seconds, 31536000);
    EXPECT_TRUE(o.run.parse);
    EXPECT_TRUE(o.trace);
    // The size is asserted, not just expected, because the lines below index the vector.
    ASSERT_EQ(o.run.actions.size(), 2u);
    EXPECT_EQ(o.run.actions[0].kind, HeadlessActionKind::Interrogation);
    EXPECT_EQ(o.run.actions[1].kind, HeadlessActionKind::Select);
    // "select:3:1" is split at the colons: the first number is the point, 3, and the second the
    // value to send.
    EXPECT_EQ(o.run.actions[1].point, 3);
    EXPECT_EQ(o.run.pointsCsv, "p.csv");
    EXPECT_EQ(o.run.capture, "run.pcap");

    // The point check: a list, records of every kind, the engineer.
    CliOptions check;
    // --check-report adds to a list on each use. "r.PDF" shows that the ending is matched without
    // regard to case while the path keeps its spelling, and the Chinese file name and engineer
    // must come through byte for byte.
    ASSERT_EQ(ReadCliOptions(
                  {"--protocol", "104", "--point-list", "点表.xlsx", "--check-report", "r.xlsx",
                   "--check-report", "r.PDF", "--check-report", "r.csv", "--engineer", "张工"},
                  check, problem),
              ArgResult::Ok)
        << problem;
    EXPECT_EQ(check.run.pointList, "点表.xlsx");
    EXPECT_EQ(check.run.checkReports, (std::vector<std::string>{"r.xlsx", "r.PDF", "r.csv"}));
    EXPECT_EQ(check.engineer, "张工");

    // A capture read back needs no protocol; the bytes tell it.
    CliOptions replay;
    // 65535 is the top of the port range. With no --protocol given, protocolGiven has to stay
    // false, since run.protocol holds some value either way and cannot tell a choice from a
    // default.
    ASSERT_EQ(ReadCliOptions({"--read-capture", "in.pcapng", "--port", "65535"}, replay, problem),
              ArgResult::Ok)
        << problem;
    EXPECT_EQ(replay.run.readCapture, "in.pcapng");
    EXPECT_EQ(replay.run.capturePort, 65535);
    EXPECT_FALSE(replay.run.protocolGiven);
}

TEST(CliOptions, EachBadArgumentIsOneProblem) {
    // Each row is a full argument list with just the text it must give. Numbers are tried just
    // outside their range (0 and 31536001) and in spellings a lax parser would take: "10s", "010"
    // and "0x964". Other rows pair options that exclude or need one another.
    const struct {
        std::vector<std::string> args;
        const char* problem;
    } kCases[] = {
        {{}, "--protocol is required"},
        {{"--protocol"}, "--protocol needs a value"},
        {{"--protocol", "modbus"}, "bad value for --protocol: modbus (104, ph101 or iec101)"},
        {{"--protocol", "104", "--config", ""}, "--config needs a value"},
        {{"--protocol", "104", "--seconds", "0"}, "bad value for --seconds: 0 (1..31536000)"},
        {{"--protocol", "104", "--seconds", "10s"}, "bad value for --seconds: 10s (1..31536000)"},
        {{"--protocol", "104", "--seconds", "010"}, "bad value for --seconds: 010 (1..31536000)"},
        {{"--protocol", "104", "--seconds", "31536001"},
         "bad value for --seconds: 31536001 (1..31536000)"},
        {{"--read-capture", "a.pcap", "--port", "0"}, "bad value for --port: 0 (1..65535)"},
        {{"--read-capture", "a.pcap", "--port", "0x964"}, "bad value for --port: 0x964 (1..65535)"},
        {{"--protocol", "104", "--do", "select:1:x"},
         "--do: action select:1:x: VALUE must be 0 or 1"},
        {{"--protocol", "104", "--do", "select:1:1:qu=31:qu=2"},
         "--do: action select:1:1:qu=31:qu=2: qu is given twice"},
        {{"--protocol", "104", "--points-csv", ""}, "--points-csv needs a value"},
        {{"--read-capture", "a.pcap", "--capture", "b.pcap"},
         "--capture records a run, not a capture read back"},
        {{"--protocol", "104", "--port", "2404"}, "--port goes with --read-capture"},
        {{"--protocol", "104", "--point-list", "l.xlsx", "--check-report", "r.docx"},
         "bad value for --check-report: r.docx (a file ending in .xlsx, .pdf or .csv)"},
        {{"--protocol", "104", "--check-report", "r.pdf"}, "--check-report goes with --point-list"},
        {{"--protocol", "104", "extra"}, "unknown option extra"},
        {{"--protocol", "104", "--seconds_x"}, "unknown option --seconds_x"},
    };
    for (const auto& c : kCases) {
        // A new object for each row, so that nothing set by one list can satisfy or upset the
        // next.
        CliOptions ignored;
        std::string problem;
        // The expected text is streamed to tell which row failed, as the rows have no names.
        EXPECT_EQ(ReadCliOptions(c.args, ignored, problem), ArgResult::Error) << c.problem;
        EXPECT_EQ(problem, c.problem);
    }
}

TEST(CliOptions, HelpListsEveryOptionAndTheExitStatuses) {
    CliOptions o;
    const platform::ArgTable table = CliTable(o);
    const std::string help = platform::HelpText(table);
    // An option can have several names, and each of them must be listed, so one added to the table
    // without showing up in the help fails here.
    for (const platform::ArgOption& option : table.options)
        for (const std::string& name : option.names)
            EXPECT_TRUE(testing::HelpLists(help, name)) << name;
    EXPECT_NE(help.find("128+N stopped by signal N"), std::string::npos);
    std::string problem;
    // "--seconds 0" is a bad value and --protocol is absent, yet the -h that follows wins: asking
    // for help is answered even when the rest of the line would be refused.
    EXPECT_EQ(ReadCliOptions({"--seconds", "0", "-h"}, o, problem), ArgResult::Help);
}

}  // namespace
}  // namespace orvo::cli
