#pragma once
// A report as a PDF: the report's HTML laid out by Qt's rich text and printed
// on A4 pages through Qt's PDF writer. Needs a QGuiApplication; a program
// without a window (orvo-cli) makes one with EnsureGuiApplication, which
// picks the offscreen platform when there is no display.

#include <string>

#include "report/report_document.h"

namespace orvo::report {

// Makes the process's QGuiApplication when there is none; on the thread that
// runs main(), before any PDF is written.
void EnsureGuiApplication();

// False with `error` set when the file cannot be written.
bool WritePdf(const Document& document, const std::string& path, std::string& error);

}  // namespace orvo::report
