#pragma once
// A report as an Excel workbook (.xlsx), written with libxlsxwriter: the
// first sheet holds the title, the header lines, the counts and the
// signature block; each section follows on a sheet of its own, named after
// it, with its paragraphs and its tables (a bold header row, then one row per
// table row). Cells that hold a whole number are written as numbers, so a
// spreadsheet sorts and sums them; every other cell as text.

#include <string>

#include "report/report_document.h"

namespace orvo::report {

// False with `error` set when the file cannot be written.
bool WriteXlsx(const Document& document, const std::string& path, std::string& error);

// A sheet name Excel accepts: at most 31 characters, none of []:*?/\, not
// empty; `taken` names are avoided by a suffix.
std::string SheetName(const std::string& wanted, const std::vector<std::string>& taken);

}  // namespace orvo::report
