/*
 * Supplies the option pieces that the IEC 104 and IEC 101 tables share, and puts the tables
 * together for the help text. Handlers write through references into variables of the caller,
 * which must outlive the table. Reply words and reply values are two lists tied by position, while
 * refusals and point lists are turned from text or files into what the simulator takes.
 */
#include "cli/outstation_options.h"

#include <algorithm>

#include "iec60870/asdu_types.h"

namespace orvo::cli {

using platform::ArgTable;

ArgTable OutstationCommonTable(std::string& protocol) {
    ArgTable table;
    table.title =
        "usage: orvo-outstation --protocol 104 --listen ADDRESS:PORT [options]\n"
        "       orvo-outstation --protocol ph101|iec101 --pty-link PATH [options]\n";
    table.options = {
        platform::Text({"--protocol"}, "P",
                       "104, or ph101 (balanced) or iec101 (unbalanced) IEC 101;\n"
                       "it says which options below apply",
                       [&protocol](const std::string& v) { protocol = v; }),
        platform::HelpOption({"--help", "-h"}),
    };
    table.footer = "Older names follow the current ones; underscores work in place of dashes.\n";
    table.underscores = true;
    return table;
}

// The order must match the array in ReplyOfWord: "terminate" at index 1 stands for
// ConfirmAndTerminate. Being static, the list can be returned by reference.
const std::vector<std::string>& ReplyWords() {
    static const std::vector<std::string> words = {"confirm", "terminate", "refuse", "silent"};
    return words;
}

// The index is not range-checked; it must be a position in ReplyWords, 0 to 3.
sim::SimReply ReplyOfWord(size_t index) {
    static const sim::SimReply replies[] = {sim::SimReply::Confirm,
                                            sim::SimReply::ConfirmAndTerminate,
                                            sim::SimReply::Refuse, sim::SimReply::Silent};
    return replies[index];
}

std::string ReadRefusals(const std::string& text, const sim::SimAsduFormat& format,
                         std::vector<sim::SimRefusal>& refusals) {
    const std::string good =
        "TYPE[:CAUSE][,...]: TYPE a control-direction type this station takes, CAUSE pn or 44..47";
    // Items are collected in a copy, so a bad item late in the text leaves `refusals` untouched.
    // The copy starts with the present entries because the option may be repeated.
    std::vector<sim::SimRefusal> read = refusals;
    size_t at = 0;
    // The bound includes the end of the text, so an empty value or the piece after a trailing
    // comma is still checked as an item.
    while (at <= text.size()) {
        const size_t comma = text.find(',', at);
        const std::string item =
            text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        const size_t colon = item.find(':');
        long ti = 0;
        // Without a colon, substr takes the whole item. The range check comes first, so the cast
        // to eight bits cannot turn a large number into another type.
        if (!platform::ParseWholeNumber(item.substr(0, colon), 0, 255, false, ti) ||
            !sim::SimAccepts(format, static_cast<uint8_t>(ti)))
            return good;
        uint8_t cause = sim::kRefuseNegative;
        if (colon != std::string::npos) {
            const std::string word = item.substr(colon + 1);
            long n = 0;
            if (word == "pn") {
                cause = sim::kRefuseNegative;
            } else if (platform::ParseWholeNumber(word, iec60870::COT_UNKNOWN_TYPE,
                                                  iec60870::COT_UNKNOWN_OBJECT_ADDRESS, false, n)) {
                cause = static_cast<uint8_t>(n);
            } else {
                return good;
            }
        }
        const sim::SimRefusal refusal{static_cast<uint8_t>(ti), cause};
        // Keeps one entry per type: "46:44,46:47" ends with type 46 and cause 47, in its first
        // position.
        auto same = std::find_if(read.begin(), read.end(),
                                 [&](const sim::SimRefusal& r) { return r.ti == refusal.ti; });
        if (same != read.end())
            *same = refusal;
        else
            read.push_back(refusal);
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    refusals = std::move(read);
    return "";
}

platform::ArgOption RefuseOption(const sim::SimAsduFormat& format,
                                 std::vector<sim::SimRefusal>& refusals) {
    // `format` is captured by value, since a caller may pass a temporary, as Iec104SimTable does;
    // `refusals` is captured by reference and must outlive the option.
    return platform::Checked(
        {"--refuse"}, "TYPE[:CAUSE]",
        "refuse every request of TYPE (46, 102, 113 ...) with\n"
        "P/N, on the confirmation's cause (pn, the default) or\n"
        "cause 44..47; comma list or repeated",
        [format, &refusals](const std::string& v) { return ReadRefusals(v, format, refusals); });
}

std::string OutstationHelp() {
    // These only give the handlers something to bind to; no arguments are read into them.
    std::string protocol;
    Iec104SimOptions options104;
    sim::Iec101SimOptions options101;
    Iec101Reading reading;
    return platform::HelpText(OutstationCommonTable(protocol)) +
           platform::HelpText(Iec104SimTable(options104)) +
           platform::HelpText(Iec101SimTable(options101, reading));
}

bool PointListStation(const std::string& path, sim::SimPointListSet& set,
                      std::vector<std::string>& problems, std::string& problem) {
    PointList list;
    std::string error;
    if (!ImportPointList(path, kDefaultBases, list, error)) {
        problem = "--point-list " + path + ": " + error;
        return false;
    }
    for (const ListProblem& p : list.problems) problems.push_back("点表无法读取: " + p.Text());
    // The same bases are used for the import and here, so point numbers and object addresses
    // agree.
    set = sim::PointListObjects(list, kDefaultBases);
    return true;
}

}  // namespace orvo::cli
