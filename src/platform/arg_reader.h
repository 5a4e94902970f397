#pragma once
// The command-line reader of orvo, orvo-cli and orvo-outstation. Each program
// lists its options as rows of a table (names, value, help text, what to do
// with the value); the same table reads the arguments and writes --help, so
// the programs share one integer rule, one error form and one help layout.
//
// Errors are one line, "PROGRAM: PROBLEM (--help lists the options)", and the
// program exits with kExitBadArguments.

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace orvo::platform {

inline constexpr int kExitBadArguments = 2;

// The one integer rule: decimal digits (a leading '-' allowed, no leading
// zero, so nothing reads like octal), or "0x" and hex digits where `hex` is
// set; no spaces, no '+', nothing after; within [low, high].
bool ParseWholeNumber(std::string_view text, long low, long high, bool hex, long& value);

// A decimal number with an optional fraction and exponent ("4", "2.5",
// "1e3"); no hex, no inf or nan, no spaces.
bool ParseDecimalReal(std::string_view text, double& value);

struct ArgOption {
    // The first name is the option's own; the others are older names that
    // still work. --help shows them all.
    std::vector<std::string> names;
    // What --help shows for the value ("N", "FILE"); empty: a flag, no value.
    std::string value;
    // Lines of help, '\n' between them. Empty: the option shares the help of
    // the next one, on one line with it ("--select R  --execute R ...").
    std::string help;
    // Takes the value ("" for a flag). Returns what a good value looks like
    // when this one is not (the reader adds the option and the value), or "".
    std::function<std::string(const std::string&)> take;
    bool isHelp = false;    // --help: asks for the help text, takes nothing
    bool nonEmpty = false;  // an empty value is as missing
    // `take` returns the whole problem, value included ("OPTION: PROBLEM").
    bool ownProblem = false;
};

// The kinds of value, each with its check.
ArgOption HelpOption(std::vector<std::string> names, std::string help = "this text");
ArgOption Flag(std::vector<std::string> names, std::string help, std::function<void()> on);
// Any text; `nonEmpty` makes "" a missing value.
ArgOption Text(std::vector<std::string> names, std::string value, std::string help,
               std::function<void(const std::string&)> on, bool nonEmpty = false);
struct WholeRange {
    long low = 0;
    long high = 0;
    bool hex = false;  // "0x..." as well; the help should say so
};
ArgOption Whole(std::vector<std::string> names, std::string value, std::string help,
                WholeRange range, std::function<void(long)> on);
// A decimal real number above `above` and at most `atMost`.
ArgOption Real(std::vector<std::string> names, std::string value, std::string help, double above,
               double atMost, std::function<void(double)> on);
// One of `words`; `on` gets the index of the word given.
ArgOption Word(std::vector<std::string> names, std::string value, std::string help,
               std::vector<std::string> words, std::function<void(size_t)> on);
// A value with its own check: `take` returns "" or what a good value looks like.
ArgOption Checked(std::vector<std::string> names, std::string value, std::string help,
                  std::function<std::string(const std::string&)> take);
// A value read by a grammar of its own, whose problems name the value:
// `take` returns "" or the whole problem.
ArgOption Grammar(std::vector<std::string> names, std::string value, std::string help,
                  std::function<std::string(const std::string&)> take);

struct ArgTable {
    std::string title;  // printed before the rows: usage lines, a heading
    std::vector<ArgOption> options;
    std::string footer;        // printed after the rows
    size_t helpColumn = 30;    // where the help text starts in --help
    bool underscores = false;  // "--pub_addr" is "--pub-addr"
    // Arguments that do not start with "--" belong to someone else (Qt) and
    // are passed over.
    bool onlyDoubleDash = false;
};

// `first`'s options followed by `second`'s, with `first`'s settings.
ArgTable Joined(ArgTable first, const ArgTable& second);

enum class ArgResult { Ok, Help, Error };

// Reads every argument (without the program name). Help wins wherever it
// stands; otherwise the first problem stops the reading with `problem` set.
// `seen`, when given, collects the first name of every option given.
ArgResult ReadArgs(const ArgTable& table, const std::vector<std::string>& args,
                   std::string& problem, std::set<std::string>* seen = nullptr);

// The --help text of a table: title, one line (or more) per option, footer.
std::string HelpText(const ArgTable& table);

// "PROGRAM: PROBLEM (--help lists the options)\n".
std::string ErrorLine(std::string_view program, std::string_view problem);

}  // namespace orvo::platform
