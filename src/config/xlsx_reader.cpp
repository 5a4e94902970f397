/*
 * Reads an .xlsx workbook into sheets of plain text cells. The bytes are opened as a zip archive
 * in memory; ReadOpened then loads the shared strings and the relationship targets, and only after
 * that the sheets, in workbook order, because cells refer to strings by index and sheets to their
 * parts by id. Each part goes through ReadPart and ParsePart, and the first failure stops the work
 * with false and a text in error. Sheets are appended to the caller's workbook, which is not
 * cleared, and those read before a failure stay in it.
 */
#include "config/xlsx_reader.h"

#include <tinyxml2.h>
#include <zip.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

namespace orvo::xlsx {
namespace {

// A part larger than this is no point list: refused rather than inflated.
constexpr zip_uint64_t kMaxPartBytes = zip_uint64_t(256) << 20;
// Cell references beyond Excel's own limits are refused, so a broken "r"
// cannot make a row of millions of cells.
constexpr size_t kMaxColumns = 16384;
constexpr size_t kMaxRows = 1048576;

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

// The element's name without its namespace prefix: writers differ in
// whether they write "x:row" or "row".
std::string_view LocalName(const tinyxml2::XMLElement* e) {
    std::string_view name = e->Name();
    const size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Looks at direct children only. A null element gives null, so calls can be nested without a test
// for each step.
const tinyxml2::XMLElement* Child(const tinyxml2::XMLElement* e, std::string_view name) {
    for (auto* c = e ? e->FirstChildElement() : nullptr; c; c = c->NextSiblingElement()) {
        if (LocalName(c) == name) return c;
    }
    return nullptr;
}

template <typename F>
void EachChild(const tinyxml2::XMLElement* e, std::string_view name, F&& f) {
    for (auto* c = e ? e->FirstChildElement() : nullptr; c; c = c->NextSiblingElement()) {
        if (LocalName(c) == name) f(c);
    }
}

// An attribute by its local name ("r:id" is found as "id" too).
const char* Attribute(const tinyxml2::XMLElement* e, std::string_view name) {
    for (auto* a = e->FirstAttribute(); a; a = a->Next()) {
        std::string_view n = a->Name();
        // The whole local name must match: asking for "id" on a sheet element skips "sheetId" and
        // finds "r:id".
        if (n == name) return a->Value();
        const size_t colon = n.find(':');
        if (colon != std::string_view::npos && n.substr(colon + 1) == name) return a->Value();
    }
    return nullptr;
}

const char* TextOf(const tinyxml2::XMLElement* e) {
    const char* t = e ? e->GetText() : nullptr;
    return t ? t : "";
}

// A string item (<si> or <is>): its text, or its runs' texts joined; the
// phonetic runs (<rPh>) are not part of the value.
std::string StringItem(const tinyxml2::XMLElement* item) {
    if (const auto* t = Child(item, "t")) return TextOf(t);
    std::string text;
    EachChild(item, "r", [&](const tinyxml2::XMLElement* run) { text += TextOf(Child(run, "t")); });
    return text;
}

bool ReadPart(zip_t* zip, const std::string& name, std::string& out, std::string& error) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(zip, name.c_str(), 0, &st) != 0) {
        error = "缺少 " + name;
        return false;
    }
    // Checked before the buffer is sized, since the size stated in the archive decides how much
    // memory is taken.
    if ((st.valid & ZIP_STAT_SIZE) == 0 || st.size > kMaxPartBytes) {
        error = name + " 过大";
        return false;
    }
    zip_file_t* f = zip_fopen(zip, name.c_str(), 0);
    if (f == nullptr) {
        error = "无法读取 " + name + ": " + zip_strerror(zip);
        return false;
    }
    out.resize(static_cast<size_t>(st.size));
    const zip_int64_t n = zip_fread(f, out.data(), st.size);
    zip_fclose(f);
    if (n < 0 || static_cast<zip_uint64_t>(n) != st.size) {
        error = "无法读取 " + name;
        return false;
    }
    return true;
}

bool ParsePart(zip_t* zip, const std::string& name, tinyxml2::XMLDocument& doc,
               std::string& error) {
    std::string bytes;
    if (!ReadPart(zip, name, bytes, error)) return false;
    // The document copies the text, so bytes may go when this function returns.
    if (doc.Parse(bytes.data(), bytes.size()) != tinyxml2::XML_SUCCESS ||
        doc.RootElement() == nullptr) {
        error = name + " 不是有效的 XML";
        return false;
    }
    return true;
}

// "B12" → column 1, row 11 (0-based); false for anything else.
bool ParseReference(std::string_view ref, size_t& column, size_t& row) {
    size_t i = 0, c = 0, r = 0;
    while (i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z') {
        // Letters count in base 26 with A as 1: "AA" is 1 * 26 + 1 = 27, hence column 26, and
        // "XFD" reaches the limit of 16384. Testing after each letter also keeps long input from
        // overflowing.
        c = c * 26 + static_cast<size_t>(ref[i] - 'A' + 1);
        if (c > kMaxColumns) return false;
        ++i;
    }
    if (i == 0 || i == ref.size()) return false;
    for (; i < ref.size(); ++i) {
        if (ref[i] < '0' || ref[i] > '9') return false;
        r = r * 10 + static_cast<size_t>(ref[i] - '0');
        if (r > kMaxRows) return false;
    }
    // Row numbers start at 1; a 0 would wrap around in r - 1. The outputs are set only once
    // everything has passed.
    if (r == 0) return false;
    column = c - 1;
    row = r - 1;
    return true;
}

// A part's path from a relationship target: relative to xl/, or absolute.
std::string PartPath(std::string_view target) {
    if (!target.empty() && target.front() == '/') return std::string(target.substr(1));
    std::string path = "xl/";
    // "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml"; one "../" leaves xl/ for the
    // archive's root, and further ones have no more effect.
    while (target.substr(0, 3) == "../") {
        target.remove_prefix(3);
        path = "";
    }
    return path + std::string(target);
}

std::string CellText(const tinyxml2::XMLElement* c, const std::vector<std::string>& shared) {
    const char* typeAttr = Attribute(c, "t");
    const std::string_view type = typeAttr ? typeAttr : "n";
    if (type == "inlineStr") return StringItem(Child(c, "is"));
    const std::string value = TextOf(Child(c, "v"));
    if (type == "s") {
        size_t index = 0;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), index);
        // The index must fill the whole value and lie within the table; otherwise the cell reads
        // as empty and the sheet goes on.
        if (ec != std::errc() || end != value.data() + value.size() || index >= shared.size()) {
            return {};
        }
        return shared[index];
    }
    if (type == "b") return value == "1" ? "TRUE" : "FALSE";
    if (type == "str" || type == "e" || value.empty()) return value;
    // A number: as the general format shows it.
    double number = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (ec != std::errc() || end != value.data() + value.size()) return value;
    return NumberText(number);
}

bool ReadSheet(zip_t* zip, const std::string& part, const std::vector<std::string>& shared,
               Sheet& sheet, std::string& error) {
    tinyxml2::XMLDocument doc;
    if (!ParsePart(zip, part, doc, error)) return false;
    const auto* data = Child(doc.RootElement(), "sheetData");
    size_t nextRow = 0;
    EachChild(data, "row", [&](const tinyxml2::XMLElement* row) {
        // A row without a usable number follows the one before: after r="5" (index 4) the next
        // gets index 5.
        size_t r = nextRow;
        if (const char* at = Attribute(row, "r")) {
            const long n = std::strtol(at, nullptr, 10);
            if (n >= 1 && static_cast<size_t>(n) <= kMaxRows) r = static_cast<size_t>(n - 1);
        }
        nextRow = r + 1;
        size_t nextColumn = 0;
        EachChild(row, "c", [&](const tinyxml2::XMLElement* c) {
            size_t column = nextColumn, cellRow = r;
            if (const char* ref = Attribute(c, "r"); ref && !ParseReference(ref, column, cellRow)) {
                column = nextColumn;
            }
            nextColumn = column + 1;
            // ParseReference stays below the limit by itself; this catches columns reached by
            // counting on from the previous cell.
            if (column >= kMaxColumns) return;
            std::string text = CellText(c, shared);
            // nextColumn has already moved on, so an empty cell keeps its place without being
            // stored. Rows thus end at their last cell with text, and Sheet::Cell answers for the
            // rest.
            if (text.empty()) return;
            // Grows only, so rows given out of order do not cut off earlier ones, and skipped rows
            // stay as empty vectors.
            if (sheet.rows.size() <= r) sheet.rows.resize(r + 1);
            auto& cells = sheet.rows[r];
            if (cells.size() <= column) cells.resize(column + 1);
            cells[column] = std::move(text);
        });
    });
    return true;
}

bool ReadOpened(zip_t* zip, Workbook& out, std::string& error) {
    std::vector<std::string> shared;
    // This part is optional: a workbook without shared strings is read with an empty table.
    if (zip_name_locate(zip, "xl/sharedStrings.xml", 0) >= 0) {
        tinyxml2::XMLDocument doc;
        if (!ParsePart(zip, "xl/sharedStrings.xml", doc, error)) return false;
        // Every item is added, even an empty one, because cells name strings by position.
        EachChild(doc.RootElement(), "si",
                  [&](const tinyxml2::XMLElement* si) { shared.push_back(StringItem(si)); });
    }
    std::map<std::string, std::string> targets;  // relationship id → part
    {
        tinyxml2::XMLDocument doc;
        if (!ParsePart(zip, "xl/_rels/workbook.xml.rels", doc, error)) return false;
        EachChild(doc.RootElement(), "Relationship", [&](const tinyxml2::XMLElement* rel) {
            const char* id = Attribute(rel, "Id");
            const char* target = Attribute(rel, "Target");
            if (id && target) targets[id] = PartPath(target);
        });
    }
    tinyxml2::XMLDocument book;
    if (!ParsePart(zip, "xl/workbook.xml", book, error)) return false;
    bool ok = true;
    EachChild(Child(book.RootElement(), "sheets"), "sheet", [&](const tinyxml2::XMLElement* s) {
        // EachChild cannot be stopped early, so after a failure the remaining sheets are passed
        // over here and the first error text survives.
        if (!ok) return;
        const char* name = Attribute(s, "name");
        const char* id = Attribute(s, "id");
        auto it = id ? targets.find(id) : targets.end();
        if (name == nullptr || it == targets.end()) {
            error = "工作表缺少名称或位置";
            ok = false;
            return;
        }
        Sheet sheet;
        sheet.name = name;
        if (!ReadSheet(zip, it->second, shared, sheet, error)) {
            ok = false;
            return;
        }
        out.sheets.push_back(std::move(sheet));
    });
    return ok;
}

}  // namespace

const std::string& Sheet::Cell(size_t row, size_t column) const {
    static const std::string kEmpty;
    if (row >= rows.size() || column >= rows[row].size()) return kEmpty;
    return rows[row][column];
}

std::string ColumnName(size_t column) {
    std::string name;
    // Subtracting 1 at each step fits digits that run from A = 1 to Z = 26: column 27 has n = 28,
    // giving B, then n = 1, giving A, so "AB".
    for (size_t n = column + 1; n > 0; n = (n - 1) / 26) {
        name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
    }
    return name;
}

std::string NumberText(double value) {
    if (value == 0) return "0";  // -0 too
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    if (ec != std::errc()) return {};
    return std::string(buf, end);
}

bool ReadWorkbookBytes(std::string_view bytes, Workbook& out, std::string& error) {
    zip_error_t zerr;
    zip_error_init(&zerr);
    // The 0 leaves the buffer with the caller and libzip reads it in place, so bytes must stay
    // alive while the archive is open; it is closed when this function returns.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &zerr);
    if (source == nullptr) {
        error = zip_error_strerror(&zerr);
        zip_error_fini(&zerr);
        return false;
    }
    ZipPtr zip(zip_open_from_source(source, ZIP_RDONLY, &zerr));
    if (!zip) {
        // After a failed open the source still belongs to this function; after success the archive
        // owns it.
        zip_source_free(source);
        error = std::string("不是 Excel 文件 (.xlsx): ") + zip_error_strerror(&zerr);
        zip_error_fini(&zerr);
        return false;
    }
    zip_error_fini(&zerr);
    return ReadOpened(zip.get(), out, error);
}

bool ReadWorkbook(const std::string& path, Workbook& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "无法打开 " + path;
        return false;
    }
    std::ostringstream buf;
    buf << in.rdbuf();
    const std::string bytes = buf.str();
    return ReadWorkbookBytes(bytes, out, error);
}

}  // namespace orvo::xlsx
