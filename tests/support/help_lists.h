#pragma once
// Whether a --help text lists an option name as a word of its own, so that
// "--split" is not found inside "--split-frames".

#include <string>

namespace orvo::testing {

inline bool HelpLists(const std::string& help, const std::string& name) {
    for (size_t at = help.find(name); at != std::string::npos; at = help.find(name, at + 1)) {
        const size_t end = at + name.size();
        const bool wordStart = at >= 1 && (help[at - 1] == ' ' || help[at - 1] == ',');
        const bool wordEnd =
            end < help.size() && (help[end] == ' ' || help[end] == ',' || help[end] == '\n');
        if (wordStart && wordEnd) return true;
    }
    return false;
}

}  // namespace orvo::testing
