#pragma once
// What a command prints on its standard output, for the tests that hand a
// file to its reader (pdftotext, a browser, a JUnit parser). Empty when the
// command cannot be started.

#include <array>
#include <cstdio>
#include <memory>
#include <string>

namespace orvo::test {

inline std::string CommandOutput(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string text;
    if (!pipe) return text;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0)
        text.append(buffer.data(), n);
    return text;
}

// What a PDF reader finds in a file ("-layout" keeps a table's columns on one line).
inline std::string PdfText(const std::string& path, bool layout) {
    return CommandOutput(std::string("pdftotext ") + (layout ? "-layout " : "") + "'" + path +
                         "' - 2>/dev/null");
}

}  // namespace orvo::test
