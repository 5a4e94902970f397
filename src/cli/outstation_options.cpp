#include "cli/outstation_options.h"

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

const std::vector<std::string>& ReplyWords() {
    static const std::vector<std::string> words = {"confirm", "terminate", "refuse", "silent"};
    return words;
}

sim::SimReply ReplyOfWord(size_t index) {
    static const sim::SimReply replies[] = {sim::SimReply::Confirm,
                                            sim::SimReply::ConfirmAndTerminate,
                                            sim::SimReply::Refuse, sim::SimReply::Silent};
    return replies[index];
}

std::string OutstationHelp() {
    std::string protocol;
    Iec104SimOptions options104;
    sim::Iec101SimOptions options101;
    Iec101Reading reading;
    return platform::HelpText(OutstationCommonTable(protocol)) +
           platform::HelpText(Iec104SimTable(options104)) +
           platform::HelpText(Iec101SimTable(options101, reading));
}

}  // namespace orvo::cli
