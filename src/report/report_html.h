#pragma once
// A report as one self-contained HTML file: the style sheet inline, no
// script, no image, nothing fetched. The markup is also well-formed XML, so
// that a strict parser reads it, and it keeps to the HTML subset Qt's rich
// text understands, so that the PDF is printed from the same text.

#include <string>

#include "report/report_document.h"

namespace orvo::report {

std::string RenderHtml(const Document& document);

// `text` with &, <, > and " as entities.
std::string EscapeHtml(const std::string& text);

// Writes `text` to `path`; false with `error` set when it cannot.
bool WriteTextFile(const std::string& path, const std::string& text, std::string& error);

}  // namespace orvo::report
