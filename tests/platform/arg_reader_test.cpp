// The command-line reader: the integer rule, the reading of a table (values,
// older names, errors, help) and the help text it writes.

#include "platform/arg_reader.h"

#include <gtest/gtest.h>

#include <climits>

namespace orvo::platform {
namespace {

// The rows without a leading minus, and "-1", use the range 0 to 65535. A row passes only if both
// the verdict and the number left in the output match.
TEST(WholeNumberRule, DecimalEverywhereHexOnlyWhereAsked) {
    const struct {
        const char* text;
        bool hex;
        bool ok;
        long value;
    } kCases[] = {
        {"0", false, true, 0},
        {"42", false, true, 42},
        {"65535", false, true, 65535},
        {"-3", false, true, -3},
        {"0x1F", true, true, 0x1F},
        {"0XfF", true, true, 0xFF},
        {"0x10", false, false, 0},  // hex where the option does not document it
        {"010", false, false, 0},   // reads like octal: neither 8 nor 10
        {"010", true, false, 0},
        {"007", false, false, 0},
        {"65536", false, false, 0},                    // above the range
        {"-1", false, false, 0},                       // below it
        {"99999999999999999999999", false, false, 0},  // beyond long
        {"0x10000", true, false, 0},
        {"0x", true, false, 0},
        {"0x-1", true, false, 0},
        {"12abc", false, false, 0},  // trailing junk
        {"0x1g", true, false, 0},
        {"4 ", false, false, 0},
        {" 4", false, false, 0},
        {"+4", false, false, 0},
        {"", false, false, 0},
        {"-", false, false, 0},
    };
    for (const auto& c : kCases) {
        // -777 lies outside both ranges used below, so it shows whether a refused text touched the
        // output: "12abc" must leave -777 behind, not 12.
        long value = -777;
        // Only the "-3" row gets a negative lower bound. With -5 as the bound "-3" is read, while
        // "-1" against 0 is refused, so a minus sign is judged by the range and not by the syntax.
        const long low = std::string(c.text) == "-3" ? -5 : 0;
        EXPECT_EQ(ParseWholeNumber(c.text, low, 65535, c.hex, value), c.ok)
            << '"' << c.text << "\" hex " << c.hex;
        EXPECT_EQ(value, c.ok ? c.value : -777) << c.text;
    }
    long value = 0;
    // The magnitude of LONG_MIN is one more than LONG_MAX, so a parser that collects the digits as
    // a positive long and negates at the end would overflow here. The digits are those of a 64-bit
    // long.
    EXPECT_TRUE(ParseWholeNumber("-9223372036854775808", LONG_MIN, LONG_MAX, false, value));
    EXPECT_EQ(value, LONG_MIN);
}

// No bounds are passed, so "-1" is refused by the parser itself. "1e999" has valid syntax but is
// too large for a double, and counts as a failure rather than as infinity.
TEST(DecimalRealRule, PlainDecimalNotationOnly) {
    const struct {
        const char* text;
        bool ok;
        double value;
    } kCases[] = {
        {"4", true, 4},         {"2.5", true, 2.5},  {".5", true, 0.5}, {"1e3", true, 1000},
        {"1.5E-1", true, 0.15}, {"", false, 0},      {".", false, 0},   {"0x10", false, 0},
        {"inf", false, 0},      {"nan", false, 0},   {" 4", false, 0},  {"4x", false, 0},
        {"1e", false, 0},       {"1e999", false, 0}, {"-1", false, 0},
    };
    for (const auto& c : kCases) {
        double value = -1;
        EXPECT_EQ(ParseDecimalReal(c.text, value), c.ok) << c.text;
        // What the output holds after a refusal is left open here, unlike in the whole number rule
        // above.
        if (c.ok) {
            // The comparison allows a few units in the last place, because 0.15 has no exact
            // binary form.
            EXPECT_DOUBLE_EQ(value, c.value) << c.text;
        }
    }
}

// A small table with one option of each kind, as the programs build theirs.
struct Sample {
    bool flag = false;
    std::string file;
    // Starts inside its own range of 1 to 10, so a value that was never stored can be told from a
    // stored 10 or 3.
    long count = 1;
    long address = 0;
    double rate = 0;
    // Receives the position of the chosen word. The three modes give 0 to 2, so 99 means that no
    // word was taken.
    size_t word = 99;
    std::string list;

    // The setters capture this, so the Sample must stay alive and at the same address while a
    // table made here is in use. A second call builds a new table that writes to the same fields.
    ArgTable Table() {
        ArgTable table;
        table.title = "usage: sample [options]\n";
        // Lets --old_flag stand for --old-flag. With this off the underscore spelling is an
        // unknown option.
        table.underscores = true;
        // The order here is the order of the help text. The first name of an option is the one
        // reported as seen, and the empty help of --count makes it share the entry of --address
        // below it. Both ends of {1, 10} are allowed.
        table.options = {
            Flag({"--flag", "--old-flag"}, "a flag", [this] { flag = true; }),
            Text(
                {"--file"}, "FILE", "a file", [this](const std::string& v) { file = v; }, true),
            Whole({"--count"}, "N", "", {1, 10}, [this](long v) { count = v; }),
            Whole({"--address"}, "N", "count and address (address: decimal or 0x hex)",
                  {0, 0xFFFF, true}, [this](long v) { address = v; }),
            Real({"--rate"}, "N", "per second", 0, 100, [this](double v) { rate = v; }),
            Word({"--mode"}, "M", "fast, slow or off", {"fast", "slow", "off"},
                 [this](size_t i) { word = i; }),
            Checked({"--list"}, "A,B", "two letters",
                    [this](const std::string& v) {
                        // An empty result means accepted; other text becomes the hint in
                        // parentheses after the bad value. The length is tested first, so v[1] is
                        // read only when it exists: "x,y" passes, and "xy" stops at the length
                        // with the hint A,B.
                        if (v.size() != 3 || v[1] != ',') return std::string("A,B");
                        list = v;
                        return std::string();
                    }),
            Grammar({"--do"}, "ACTION", "an action with its own grammar",
                    [](const std::string& v) {
                        // Here the returned text is the whole complaint, and the reader only puts
                        // "--do: " in front of it, without quoting a value or a range.
                        return v == "go" ? std::string() : "action " + v + " is unknown";
                    }),
            HelpOption({"--help", "-h"}),
        };
        return table;
    }
};

TEST(ArgReader, ReadsEveryKindOfValue) {
    Sample s;
    std::string problem;
    std::set<std::string> seen;
    // The list holds the arguments alone, without a program name. "a b" is one element and must
    // arrive with its space, as the reader does not split values.
    ASSERT_EQ(ReadArgs(s.Table(),
                       {"--old_flag", "--file", "a b", "--count", "10", "--address", "0x4001",
                        "--rate", "2.5", "--mode", "off", "--list", "x,y", "--do", "go"},
                       problem, &seen),
              ArgResult::Ok)
        << problem;
    EXPECT_TRUE(s.flag);
    EXPECT_EQ(s.file, "a b");
    EXPECT_EQ(s.count, 10);
    EXPECT_EQ(s.address, 0x4001);
    EXPECT_EQ(s.rate, 2.5);
    // "off" is the third word of the table, so its index is 2.
    EXPECT_EQ(s.word, 2u);
    EXPECT_EQ(s.list, "x,y");
    EXPECT_EQ(seen, (std::set<std::string>{"--flag", "--file", "--count", "--address", "--rate",
                                           "--mode", "--list", "--do"}))
        << "older names count as the option's own";
}

TEST(ArgReader, OneLineNamingTheOptionAndTheProblem) {
    const struct {
        std::vector<std::string> args;
        const char* problem;
    } kCases[] = {
        {{"--frobnicate"}, "unknown option --frobnicate"},
        {{"stray"}, "unknown option stray"},
        {{"--count"}, "--count needs a value"},
        {{"--file", ""}, "--file needs a value"},
        {{"--count", "11"}, "bad value for --count: 11 (1..10)"},
        {{"--count", "010"}, "bad value for --count: 010 (1..10)"},
        {{"--count", "0x5"}, "bad value for --count: 0x5 (1..10)"},
        {{"--address", "0x10000"},
         "bad value for --address: 0x10000 (0..65535, decimal or 0x hex)"},
        {{"--rate", "0"}, "bad value for --rate: 0 (more than 0, at most 100)"},
        {{"--mode", "medium"}, "bad value for --mode: medium (fast, slow or off)"},
        {{"--list", "xy"}, "bad value for --list: xy (A,B)"},
        {{"--do", "stop"}, "--do: action stop is unknown"},
        // The option as typed, underscores and all; the first problem stops the reading.
        {{"--flag", "--Count", "3"}, "unknown option --Count"},
        {{"--count", "2", "--count", "x", "--bogus"}, "bad value for --count: x (1..10)"},
    };
    for (const auto& c : kCases) {
        // A fresh Sample keeps values stored by one case, such as the count of 2 in the last row,
        // out of the next.
        Sample s;
        std::string problem;
        EXPECT_EQ(ReadArgs(s.Table(), c.args, problem), ArgResult::Error) << c.problem;
        // The value is quoted as typed, so 010 is reported as 010 and not as 10. In the last row
        // the first --count is accepted, the second fails, and --bogus is never reported.
        EXPECT_EQ(problem, c.problem);
    }
    // The problem text from ReadArgs has no program name, hint or line end; ErrorLine adds all
    // three.
    EXPECT_EQ(ErrorLine("sample", "--count needs a value"),
              "sample: --count needs a value (--help lists the options)\n");
}

TEST(ArgReader, HelpWinsWhereverItStandsButNotAsAValueOfAnother) {
    Sample s;
    std::string problem;
    // The unknown option stands before -h and help still wins, so an error cannot be returned
    // until the rest of the arguments has been searched for help.
    EXPECT_EQ(ReadArgs(s.Table(), {"--bogus", "-h"}, problem), ArgResult::Help);
    EXPECT_EQ(ReadArgs(s.Table(), {"--count", "99", "--help"}, problem), ArgResult::Help);
    EXPECT_EQ(s.count, 1) << "nothing is taken once help is asked for";
    // --file takes the next argument as its value whatever it looks like. The search for help
    // therefore has to step over option values instead of comparing each argument on its own.
    EXPECT_EQ(ReadArgs(s.Table(), {"--file", "--help"}, problem), ArgResult::Ok) << problem;
    EXPECT_EQ(s.file, "--help");
}

TEST(ArgReader, OtherArgumentsAreLeftToTheirOwnerWhenAsked) {
    Sample s;
    ArgTable table = s.Table();
    // Arguments without two leading dashes are now passed over, so both "-platform" and its value
    // "offscreen" go by and --count is still read. "--fullscreen" has two dashes and remains an
    // error.
    table.onlyDoubleDash = true;
    std::string problem;
    ASSERT_EQ(ReadArgs(table, {"-platform", "offscreen", "--count", "3"}, problem), ArgResult::Ok)
        << problem;
    EXPECT_EQ(s.count, 3);
    EXPECT_EQ(ReadArgs(table, {"-platform", "offscreen", "--fullscreen"}, problem),
              ArgResult::Error);
    // The same table now wants the exact spelling, and the message shows the name as typed.
    table.underscores = false;
    EXPECT_EQ(ReadArgs(table, {"--old_flag"}, problem), ArgResult::Error);
    EXPECT_EQ(problem, "unknown option --old_flag");
}

TEST(ArgReader, HelpListsEveryOptionInColumnsAndJoinsSharedHelp) {
    Sample s;
    ArgTable table = s.Table();
    // Help starts after 16 characters. "  --file FILE" takes 13 and is padded with three spaces; "
    // --flag, --old-flag" takes 20, so its help moves to a line of its own.
    table.helpColumn = 16;
    table.footer = "the end\n";
    EXPECT_EQ(HelpText(table),
              "usage: sample [options]\n"
              "  --flag, --old-flag\n"
              "                a flag\n"
              "  --file FILE   a file\n"
              "  --count N  --address N\n"
              "                count and address (address: decimal or 0x hex)\n"
              "  --rate N      per second\n"
              "  --mode M      fast, slow or off\n"
              "  --list A,B    two letters\n"
              "  --do ACTION   an action with its own grammar\n"
              "  --help, -h    this text\n"
              "the end\n");
    // A joined table reads with both halves' options.
    ArgTable extra;
    bool more = false;
    // The setter holds a reference to the local variable, which must outlive the joined table as
    // well as this one.
    extra.options = {Flag({"--more"}, "more", [&more] { more = true; })};
    std::string problem;
    // --old_flag is found only if the joined table still accepts underscores, so the join has to
    // carry that setting along with the options.
    EXPECT_EQ(ReadArgs(Joined(s.Table(), extra), {"--more", "--old_flag"}, problem), ArgResult::Ok)
        << problem;
    EXPECT_TRUE(more);
    EXPECT_TRUE(s.flag);
}

}  // namespace
}  // namespace orvo::platform
