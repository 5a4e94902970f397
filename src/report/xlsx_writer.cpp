/*
 * Writes a report document as a workbook through libxlsxwriter. WriteXlsx fills the front sheet
 * first and then one sheet per section, moving a row counter down as it goes; Writer turns texts
 * and tables into cells, and SheetName gives each sheet a name not yet in the list of names used.
 * The package itself is produced when the workbook is closed, so that result decides between
 * success and failure.
 */
#include "report/xlsx_writer.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <vector>

namespace orvo::report {
namespace {

// Characters of UTF-8 text, for the sheet name's length limit.
size_t CharCount(const std::string& text) {
    // Bytes of the form 10xxxxxx continue a character and are left out, so a Chinese character of
    // three bytes counts once.
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// The first `n` characters of UTF-8 text.
std::string FirstChars(const std::string& text, size_t n) {
    // Stops at the first byte of character n + 1, so a character is not cut in half. With n = 2
    // and two three-byte characters followed by x, the starts are at 0, 3 and 6; at 6 the count is
    // already 2 and six bytes are kept.
    size_t i = 0, count = 0;
    for (; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && count++ == n) break;
    }
    return text.substr(0, i);
}

// A cell that is a whole number (no leading zero, at most 15 digits so that
// a double holds it exactly).
bool WholeNumber(const std::string& text, double& out) {
    if (text.empty() || text.size() > 16) return false;
    // Index of the first digit. A lone minus sign stays text, and so does 007, which would lose
    // its zeros as a number; a single 0 is accepted.
    const size_t digits = text[0] == '-' ? 1 : 0;
    if (digits >= text.size() || (text[digits] == '0' && text.size() > digits + 1)) return false;
    long long v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The parse must use up the whole text, so 12.5 or "3 s" stays text.
    if (ec != std::errc() || end != text.data() + text.size()) return false;
    out = static_cast<double>(v);
    return true;
}

// The formats belong to the workbook and last until workbook_close; this struct only borrows them.
struct Writer {
    lxw_workbook* book;
    lxw_format* title;
    lxw_format* bold;
    lxw_format* wrap;

    void Cell(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, const std::string& text,
              lxw_format* format = nullptr) {
        double number = 0;
        // Headings and titles pass through here too, so a column named 5 is stored as a number.
        // Empty text writes no cell.
        if (WholeNumber(text, number)) {
            worksheet_write_number(sheet, row, col, number, format);
        } else if (!text.empty()) {
            worksheet_write_string(sheet, row, col, text.c_str(), format);
        }
    }

    // The table from `row` on; returns the row after it.
    lxw_row_t WriteTable(lxw_worksheet* sheet, lxw_row_t row, const Table& table) {
        // With columns and three rows from row 4 on, the heads go to row 4, the rows to 5, 6 and
        // 7, and 8 is returned. Without columns the first row stays on `row`.
        for (size_t c = 0; c < table.columns.size(); ++c) {
            Cell(sheet, row, static_cast<lxw_col_t>(c), table.columns[c], bold);
        }
        if (!table.columns.empty()) ++row;
        for (const TableRow& r : table.rows) {
            for (size_t c = 0; c < r.cells.size(); ++c) {
                Cell(sheet, row, static_cast<lxw_col_t>(c), r.cells[c]);
            }
            ++row;
        }
        return row;
    }
};

}  // namespace

std::string SheetName(const std::string& wanted, const std::vector<std::string>& taken) {
    std::string name;
    for (char c : wanted) {
        name += std::string_view("[]:*?/\\").find(c) == std::string_view::npos ? c : '_';
    }
    if (name.empty()) name = "Sheet";
    name = FirstChars(name, 31);
    std::string candidate = name;
    // The suffix counts towards the limit: for a taken name of 31 characters, " (2)" takes four
    // and 27 of the name are kept. Each number gives a different candidate, so the search ends.
    for (int n = 2; std::find(taken.begin(), taken.end(), candidate) != taken.end(); ++n) {
        const std::string suffix = " (" + std::to_string(n) + ")";
        candidate = FirstChars(name, 31 - CharCount(suffix)) + suffix;
    }
    return candidate;
}

bool WriteXlsx(const Document& document, const std::string& path, std::string& error) {
    // libxlsxwriter writes its temporary files and then the package at close;
    // a path that cannot be created is found out first, with its reason.
    if (FILE* probe = std::fopen(path.c_str(), "wb")) {
        std::fclose(probe);
    } else {
        error = path + ": 无法创建文件";
        return false;
    }
    lxw_workbook* book = workbook_new(path.c_str());
    if (book == nullptr) {
        error = path + ": 无法创建文件";
        return false;
    }
    // Filled in the order of the fields: title, bold, wrap.
    Writer w{book, workbook_add_format(book), workbook_add_format(book), workbook_add_format(book)};
    format_set_bold(w.title);
    format_set_font_size(w.title, 16);
    format_set_bold(w.bold);
    format_set_text_wrap(w.wrap);

    std::vector<std::string> names;
    // The names used so far are passed in before the new one is added, so a section titled like
    // the report becomes "title (2)".
    names.push_back(SheetName(document.title, names));
    lxw_worksheet* front = workbook_add_worksheet(book, names.back().c_str());
    worksheet_set_column(front, 0, 0, 18, nullptr);
    worksheet_set_column(front, 1, 12, 14, nullptr);
    lxw_row_t row = 0;
    w.Cell(front, row++, 0, document.title, w.title);
    ++row;
    for (const auto& [key, value] : document.header) {
        w.Cell(front, row, 0, key, w.bold);
        w.Cell(front, row++, 1, value);
    }
    if (!document.counts.columns.empty()) {
        ++row;
        row = w.WriteTable(front, row, document.counts);
    }
    if (!document.signatures.empty()) {
        ++row;
        for (const std::string& role : document.signatures) {
            w.Cell(front, row, 0, role + "：", w.bold);
            // The date label goes to the third column, leaving the second free for the signature;
            // a blank row follows each role.
            w.Cell(front, row++, 2, "日期：", w.bold);
            ++row;
        }
    }
    for (const Section& section : document.sections) {
        names.push_back(SheetName(section.title, names));
        lxw_worksheet* sheet = workbook_add_worksheet(book, names.back().c_str());
        worksheet_set_column(sheet, 0, 20, 14, nullptr);
        lxw_row_t r = 0;
        w.Cell(sheet, r++, 0, section.title, w.title);
        for (const Block& block : section.blocks) {
            switch (block.kind) {
                case Block::Paragraph:
                    w.Cell(sheet, r++, 0, block.text);
                    break;
                case Block::TableBlock:
                    r = w.WriteTable(sheet, r, block.table);
                    break;
                case Block::Frames:
                    for (const std::string& line : block.lines) w.Cell(sheet, r++, 0, line);
                    break;
            }
        }
        // Keeps the title and the row below it in view while scrolling; that row is the column
        // heads when the section begins with a table.
        worksheet_freeze_panes(sheet, 2, 0);
    }
    // This also frees the workbook, on failure too, so `book` and its sheets must not be used
    // afterwards.
    const lxw_error result = workbook_close(book);
    if (result != LXW_NO_ERROR) {
        error = path + ": " + lxw_strerror(result);
        return false;
    }
    return true;
}

}  // namespace orvo::report
