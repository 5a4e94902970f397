#pragma once
// The cells of an Excel workbook (.xlsx) as text: libzip opens the package,
// tinyxml2 reads its parts. Every cell becomes the text a spreadsheet shows
// for its stored value: shared and inline strings as written (rich-text runs
// joined, phonetic guides left out), numbers in their shortest form (16385,
// 0.5, -1e-07), booleans TRUE/FALSE, errors as their code (#N/A), a formula
// its cached result. Number formats are not applied: a number stored as text
// stays the text, a number shown as 16,385.00 is 16385.

#include <string>
#include <string_view>
#include <vector>

namespace orvo::xlsx {

struct Sheet {
    std::string name;
    // rows[r][c] is the cell of row r + 1, column c + 1; missing cells are
    // empty, trailing ones absent.
    std::vector<std::vector<std::string>> rows;

    const std::string& Cell(size_t row, size_t column) const;
};

struct Workbook {
    std::vector<Sheet> sheets;  // in the workbook's order
};

// False with the reason in words (not a zip package, a part missing or not
// XML) when the file cannot be read; sheets read before are kept.
bool ReadWorkbook(const std::string& path, Workbook& out, std::string& error);
bool ReadWorkbookBytes(std::string_view bytes, Workbook& out, std::string& error);

// Column letters of a 0-based column: 0 → A, 26 → AA.
std::string ColumnName(size_t column);

// A number as a spreadsheet cell shows it in the general format: the
// shortest text that reads back as the same double, without a trailing .0.
std::string NumberText(double value);

}  // namespace orvo::xlsx
