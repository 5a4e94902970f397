/*
 * Turns a table of options into both an argument reader and a help text. The factory functions
 * build rows whose `take` closure parses one value, hands it to the caller's callback and returns
 * an empty string, or returns the text of what was expected. ReadArgs looks each argument up in
 * the table, fetches its value and runs that closure, wrapping a non-empty answer into the problem
 * line. HelpText walks the same rows for printing. No state is kept between calls; results leave
 * through the callbacks, the out parameters and the return values.
 */
#include "platform/arg_reader.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <utility>

namespace orvo::platform {
namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string RangeText(const WholeRange& range) {
    std::string text = std::to_string(range.low) + ".." + std::to_string(range.high);
    if (range.hex) text += ", decimal or 0x hex";
    return text;
}

// Stream output drops trailing zeros, so a limit of 0.5 reads "0.5" where std::to_string would
// give "0.500000".
std::string RealText(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// "--pub_addr" as "--pub-addr" where the table allows it; only the name.
std::string Canonical(const ArgTable& table, const std::string& arg) {
    // Only the argument is rewritten, never the table, so with `underscores` set the long names in
    // the table must be spelled with dashes to be found.
    if (!table.underscores || arg.rfind("--", 0) != 0) return arg;
    std::string name = arg;
    for (char& c : name)
        if (c == '_') c = '-';
    return name;
}

// The names are compared whole, and the first row that matches wins when two share a name. The
// pointer leads into `table` and lives no longer than its options; an unknown name gives null.
const ArgOption* Find(const ArgTable& table, const std::string& name) {
    for (const ArgOption& option : table.options)
        for (const std::string& n : option.names)
            if (n == name) return &option;
    return nullptr;
}

std::string NamesText(const ArgOption& option) {
    std::string text;
    for (const std::string& name : option.names) {
        if (!text.empty()) text += ", ";
        text += name;
    }
    if (!option.value.empty()) text += " " + option.value;
    return text;
}

}  // namespace

// `value` is written only on success, so a caller's default survives a refused text.
bool ParseWholeNumber(std::string_view text, long low, long high, bool hex, long& value) {
    long v = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    std::from_chars_result result{};
    if (hex && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        // std::from_chars takes a minus sign in base 16 too; asking for a hex digit first keeps
        // "0x-5" out.
        if (!std::isxdigit(static_cast<unsigned char>(text[2]))) return false;
        result = std::from_chars(first + 2, last, v, 16);
    } else {
        // The sign is set aside only for these checks; the conversion below reads it again from
        // `first`. "-5" leaves "5" and passes, "--5" leaves "-5" and fails, and "-0x10" leaves
        // "0x10", which the zero rule refuses.
        const std::string_view digits = text.substr(!text.empty() && text[0] == '-' ? 1 : 0);
        if (digits.empty() || !IsDigit(digits[0])) return false;
        if (digits[0] == '0' && digits.size() > 1) return false;  // "010" is no octal here
        result = std::from_chars(first, last, v, 10);
    }
    // A number too big for long sets `ec`, and trailing text such as the "k" of "12k" leaves `ptr`
    // short of the end.
    if (result.ec != std::errc() || result.ptr != last || v < low || v > high) return false;
    value = v;
    return true;
}

// The grammar is checked by hand first because strtod alone would also take spaces, signs, hex and
// "inf". A leading sign is refused, so negative numbers do not pass.
bool ParseDecimalReal(std::string_view text, double& value) {
    size_t i = 0;
    size_t digits = 0;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
    }
    // Digits on both sides of the point count together: ".5" and "5." pass, "." does not.
    if (digits == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        const size_t start = i;
        while (i < text.size() && IsDigit(text[i])) ++i;
        if (i == start) return false;
    }
    if (i != text.size()) return false;
    // strtod needs a terminating zero, which a string_view does not promise.
    const std::string copy(text);
    const double v = std::strtod(copy.c_str(), nullptr);
    // A well-formed text can still overflow: "1e999" becomes infinity and is refused here.
    if (!std::isfinite(v)) return false;
    value = v;
    return true;
}

ArgOption HelpOption(std::vector<std::string> names, std::string help) {
    // `take` stays empty, since a help option is answered in ReadArgs' first pass, before values
    // are taken.
    ArgOption option{std::move(names), "", std::move(help), nullptr};
    option.isHelp = true;
    return option;
}

ArgOption Flag(std::vector<std::string> names, std::string help, std::function<void()> on) {
    return {std::move(names), "", std::move(help), [on = std::move(on)](const std::string&) {
                on();
                return std::string();
            }};
}

ArgOption Text(std::vector<std::string> names, std::string value, std::string help,
               std::function<void(const std::string&)> on, bool nonEmpty) {
    ArgOption option{std::move(names), std::move(value), std::move(help),
                     [on = std::move(on)](const std::string& text) {
                         on(text);
                         return std::string();
                     }};
    option.nonEmpty = nonEmpty;
    return option;
}

ArgOption Whole(std::vector<std::string> names, std::string value, std::string help,
                WholeRange range, std::function<void(long)> on) {
    return {std::move(names), std::move(value), std::move(help),
            [range, on = std::move(on)](const std::string& text) {
                long v = 0;
                if (!ParseWholeNumber(text, range.low, range.high, range.hex, v))
                    return RangeText(range);
                on(v);
                return std::string();
            }};
}

ArgOption Real(std::vector<std::string> names, std::string value, std::string help, double above,
               double atMost, std::function<void(double)> on) {
    return {std::move(names), std::move(value), std::move(help),
            [above, atMost, on = std::move(on)](const std::string& text) {
                double v = 0;
                // The lower bound is excluded and the upper included: with 0 and 10, "0" is
                // refused and "10" accepted.
                if (!ParseDecimalReal(text, v) || !(v > above && v <= atMost))
                    return "more than " + RealText(above) + ", at most " + RealText(atMost);
                on(v);
                return std::string();
            }};
}

ArgOption Word(std::vector<std::string> names, std::string value, std::string help,
               std::vector<std::string> words, std::function<void(size_t)> on) {
    return {std::move(names), std::move(value), std::move(help),
            [words = std::move(words), on = std::move(on)](const std::string& text) {
                for (size_t i = 0; i < words.size(); ++i) {
                    if (words[i] == text) {
                        on(i);
                        return std::string();
                    }
                }
                std::string expected;
                for (size_t i = 0; i < words.size(); ++i) {
                    // The last word is joined with "or": for a, b, c, i = 1 adds ", " and i = 2
                    // adds " or ", giving "a, b or c".
                    if (i > 0) expected += i + 1 == words.size() ? " or " : ", ";
                    expected += words[i];
                }
                return expected;
            }};
}

ArgOption Checked(std::vector<std::string> names, std::string value, std::string help,
                  std::function<std::string(const std::string&)> take) {
    return {std::move(names), std::move(value), std::move(help), std::move(take)};
}

ArgOption Grammar(std::vector<std::string> names, std::string value, std::string help,
                  std::function<std::string(const std::string&)> take) {
    ArgOption option{std::move(names), std::move(value), std::move(help), std::move(take)};
    option.ownProblem = true;
    return option;
}

// On a name both tables have, Find reaches the row of `first`, so that one takes effect.
ArgTable Joined(ArgTable first, const ArgTable& second) {
    first.options.insert(first.options.end(), second.options.begin(), second.options.end());
    return first;
}

// Callbacks run as the arguments are read, so those before a bad argument have already taken
// effect when Error comes back. An option given twice runs its `take` twice.
ArgResult ReadArgs(const ArgTable& table, const std::vector<std::string>& args,
                   std::string& problem, std::set<std::string>* seen) {
    // Help first, even after a bad argument; a value is never taken for it.
    for (size_t i = 0; i < args.size(); ++i) {
        const ArgOption* option = Find(table, Canonical(table, args[i]));
        if (option && option->isHelp) return ArgResult::Help;
        // Steps over the value, so "--help" given as the value of an option is not a request for
        // help. An unknown argument is passed alone, as nothing tells whether it has a value.
        if (option && !option->value.empty()) ++i;
    }
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (table.onlyDoubleDash && arg.rfind("--", 0) != 0) continue;
        const ArgOption* option = Find(table, Canonical(table, arg));
        if (!option) {
            problem = "unknown option " + arg;
            return ArgResult::Error;
        }
        // Noted before the value is checked, under the first name even if an older one was typed.
        if (seen) seen->insert(option->names.front());
        std::string value;
        if (!option->value.empty()) {
            if (i + 1 >= args.size() || (option->nonEmpty && args[i + 1].empty())) {
                problem = arg + " needs a value";
                return ArgResult::Error;
            }
            // The next argument is taken as it stands, even when it begins with "--".
            value = args[++i];
        }
        const std::string expected = option->take(value);
        if (!expected.empty()) {
            // For a whole number in 1..10, "--n 99" gives "bad value for --n: 99 (1..10)".
            problem = option->ownProblem
                          ? arg + ": " + expected
                          : "bad value for " + arg + ": " + value + " (" + expected + ")";
            return ArgResult::Error;
        }
    }
    return ArgResult::Ok;
}

std::string HelpText(const ArgTable& table) {
    std::string text = table.title;
    const std::string indent(table.helpColumn, ' ');
    std::string names;  // of the options that share the coming help line
    for (const ArgOption& option : table.options) {
        if (!names.empty()) names += "  ";
        names += NamesText(option);
        // The names wait in `names` until a row with help text comes and prints them all.
        if (option.help.empty()) continue;
        std::string line = "  " + names;
        names.clear();
        // At least one space must remain before the help. With column 30, a line of 29 characters
        // is padded to 30 and shares its line; one of 30 stands alone and the help starts below.
        if (line.size() + 1 > table.helpColumn) {
            text += line + "\n";
            line = indent;
        } else {
            line.resize(table.helpColumn, ' ');
        }
        std::istringstream help(option.help);
        std::string helpLine;
        bool firstLine = true;
        while (std::getline(help, helpLine)) {
            text += (firstLine ? line : indent) + helpLine + "\n";
            firstLine = false;
        }
    }
    // Trailing rows without help have no later row to share a line with, so their names are
    // printed here.
    if (!names.empty()) text += "  " + names + "\n";
    return text + table.footer;
}

std::string ErrorLine(std::string_view program, std::string_view problem) {
    std::string line(program);
    line += ": ";
    line += problem;
    line += " (--help lists the options)\n";
    return line;
}

}  // namespace orvo::platform
