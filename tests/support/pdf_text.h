#pragma once
// What a PDF reader finds in a file: pdftotext's text ("-layout" keeps the
// columns of a table on one line). Empty when the reader is missing or the
// file does not open.

#include <array>
#include <cstdio>
#include <memory>
#include <string>

namespace orvo::test {

inline std::string PdfText(const std::string& path, bool layout) {
    const std::string command =
        std::string("pdftotext ") + (layout ? "-layout " : "") + "'" + path + "' - 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string text;
    if (!pipe) return text;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0)
        text.append(buffer.data(), n);
    return text;
}

}  // namespace orvo::test
