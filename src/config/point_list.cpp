/*
 * Turns a point table, from an xlsx workbook or a CSV file, into a checked list of points and
 * keeps that list as JSON. ImportPointList drives the import: the file becomes sheets of text
 * cells, a column mapping is chosen, and each data row under a header becomes either a point or a
 * problem with its row and reason. A bad row does not stop the import. Column mappings can be
 * stored in a JSON file under a key made from the sheet names and first rows, so a table of the
 * same layout finds its mapping again. Lookups use an index of positions, which has to be rebuilt
 * after the points change.
 */
#include "config/point_list.h"

#include <json/json.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/text_util.h"
#include "platform/text_encoding.h"
#include "runtime/config_mgr.h"

namespace orvo {
namespace {

using config_text::Trim;

// Indexed by the ListField value, as are the columns of a SheetMapping, so a change of order here
// has to go with the same change in the enum.
constexpr const char* kFieldTitles[kListFieldCount] = {"类型", "点号", "地址",   "名称",
                                                       "单位", "范围", "反馈点", "超时"};
constexpr const char* kMappingsFile = "point_list_mappings.json";
// Rows are counted from the top of the sheet, blank ones included; a header further down is not
// found by DetectMapping.
constexpr int kHeaderSearchRows = 20;

// Full-width blanks and the ideographic space are trimmed as well: cells
// typed on a Chinese keyboard carry them.
std::string_view TrimWide(std::string_view s) {
    static constexpr std::string_view kWideSpace = "\xE3\x80\x80";  // U+3000
    // Taking off a wide blank can expose an ordinary one and the other way round, so the passes
    // repeat until one changes nothing. The view can only shrink, which ends the loop.
    for (;;) {
        const std::string_view before = s;
        s = Trim(s);
        if (s.substr(0, 3) == kWideSpace) s.remove_prefix(3);
        if (s.size() >= 3 && s.substr(s.size() - 3) == kWideSpace) s.remove_suffix(3);
        if (s == before) return s;
    }
}

// A header cell names a field when it is the field's title, alone or
// followed by a note in brackets: 点号, 点号(十进制), 地址（十六进制）.
bool NamesField(std::string_view cell, std::string_view title) {
    // A longer word that merely starts with the title is refused: for 点号 the cell 点号码 leaves 码,
    // which is neither empty nor a bracket.
    cell = TrimWide(cell);
    if (cell.substr(0, title.size()) != title) return false;
    std::string_view rest = TrimWide(cell.substr(title.size()));
    return rest.empty() || rest.front() == '(' || rest.substr(0, 3) == "\xEF\xBC\x88";  // （
}

// The number has to fill the whole cell, so "12kV" gives nothing. from_chars takes no leading
// plus, hence its removal, but it does read "inf" and "nan", which the isfinite test turns away.
std::optional<double> NumberFromText(std::string_view text) {
    text = TrimWide(text);
    if (text.empty()) return std::nullopt;
    if (text.front() == '+') text.remove_prefix(1);
    double v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) {
        return std::nullopt;
    }
    return v;
}

// "0~100", "-10 ~ 10", "0..100", "0～100", "0至100", "0-100", "-5--1".
bool ParseLimits(std::string_view text, double& low, double& high) {
    // The first separator in this list that occurs decides the result, and a side that is not a
    // number then fails the whole text. These go before the dash search so that "-10~10" is cut at
    // the tilde and its sign stays with the number.
    for (std::string_view sep : {"~", "\xEF\xBD\x9E", "..", "\xE8\x87\xB3", ",", "\xEF\xBC\x8C"}) {
        const size_t at = text.find(sep);
        if (at == std::string_view::npos) continue;
        auto a = NumberFromText(text.substr(0, at));
        auto b = NumberFromText(text.substr(at + sep.size()));
        if (!a || !b) return false;
        low = *a, high = *b;
        return true;
    }
    // A dash between two numbers: the first one not at the start or right
    // after another dash or an 'e'.
    for (size_t i = 1; i < text.size(); ++i) {
        // For "-5--1" the search starts at index 1, stops at the dash at index 2 and reads -5 and
        // -1. In "1e-3-5" the dash after the 'e' belongs to the exponent, so the cut falls at
        // index 4.
        if (text[i] != '-' || text[i - 1] == '-' || text[i - 1] == 'e' || text[i - 1] == 'E') {
            continue;
        }
        auto a = NumberFromText(text.substr(0, i));
        auto b = NumberFromText(text.substr(i + 1));
        if (!a || !b) continue;
        low = *a, high = *b;
        return true;
    }
    return false;
}

// "分/合", "分,合", "分、合", "分／合".
std::vector<std::string> ParseStates(std::string_view text) {
    // The full-width separators are first turned into "/", so that one search for "/" or "," can
    // split the text. Empty pieces are kept: "分/" gives two states, the second empty, and ReadRow
    // refuses it.
    std::string flat(text);
    for (std::string_view sep : {"\xEF\xBC\x8F", "\xE3\x80\x81", "\xEF\xBC\x8C"}) {
        for (size_t at; (at = flat.find(sep)) != std::string::npos;)
            flat.replace(at, sep.size(), "/");
    }
    std::vector<std::string> states;
    std::string_view rest = flat;
    while (true) {
        const size_t at = rest.find_first_of("/,");
        states.emplace_back(TrimWide(rest.substr(0, at)));
        if (at == std::string_view::npos) break;
        rest.remove_prefix(at + 1);
    }
    return states;
}

// For these kinds the range column holds two state words; for the others it holds numeric limits.
bool IsStatusKind(int kind) {
    return kind == 0 || kind == 3;
}

// The label may stand anywhere in the name: "1号站遥信表" gives 0, while a name with both 遥信 and 遥测
// gives -1, as does one with no label.
int KindFromSheetName(std::string_view name) {
    int found = -1;
    for (int kind = 0; kind < kPointKindCount; ++kind) {
        if (name.find(PointKindLabel(kind)) == std::string_view::npos) continue;
        if (found >= 0) return -1;  // names two kinds: no single one
        found = kind;
    }
    return found;
}

// A row without cells counts as empty too, since all_of is true for an empty range.
bool RowEmpty(const std::vector<std::string>& cells) {
    return std::all_of(cells.begin(), cells.end(),
                       [](const std::string& c) { return TrimWide(c).empty(); });
}

// A negative column means that the sheet lacks the field. It reads as an empty cell, so ReadRow
// needs no separate test for optional columns.
std::string CellAt(const xlsx::Sheet& sheet, size_t row, int column) {
    if (column < 0) return {};
    return std::string(TrimWide(sheet.Cell(row, static_cast<size_t>(column))));
}

// One data row read into a point; false with the reason.
bool ReadRow(const xlsx::Sheet& sheet, const SheetMapping& m, size_t r, const KindBases& bases,
             ListedPoint& p, std::string& reason) {
    auto cell = [&](ListField f) { return CellAt(sheet, r, m.Column(f)); };
    // The kind.
    const std::string kindText = cell(ListField::Kind);
    // An empty kind cell falls back to the kind of the sheet, but a filled one that cannot be read
    // is an error, so a typing mistake does not end up under the sheet's kind. The range test on
    // m.kind matters because a stored mapping can carry any integer.
    if (m.Column(ListField::Kind) >= 0 && !kindText.empty()) {
        p.kind = KindFromText(kindText);
        if (p.kind < 0) {
            reason = "类型无法识别: " + kindText + "（应为遥信、遥测、遥脉、遥控、遥调或 0~4）";
            return false;
        }
    } else if (m.kind >= 0 && m.kind < kPointKindCount) {
        p.kind = m.kind;
    } else {
        reason = "缺少类型";
        return false;
    }
    // p.kind is within 0 to 4 from here on, which makes it usable as an index.
    const int32_t base = bases[static_cast<size_t>(p.kind)];
    // The point number, or the full address.
    const std::string numberText = cell(ListField::Number);
    const std::string addressText = cell(ListField::Address);
    // The number leads when both cells are filled; the address then serves as a cross-check below.
    const bool byAddress = numberText.empty() && !addressText.empty();
    if (numberText.empty() && addressText.empty()) {
        reason = m.Column(ListField::Number) >= 0 ? "缺少点号" : "缺少地址";
        return false;
    }
    const std::string& whole = byAddress ? addressText : numberText;
    const std::optional<int64_t> n = WholeFromText(whole);
    if (!n || *n < 0) {
        reason = std::string(byAddress ? "地址" : "点号") + "不是非负整数: " + whole;
        return false;
    }
    // With a base of 100, address 105 becomes point 5, and address 99 is refused because it would
    // give a negative point. The size is tested before the cast to 32 bits, which would otherwise
    // change the number.
    if (byAddress) {
        if (*n < base) {
            reason = "地址 " + whole + " 小于" + PointKindLabel(p.kind) + "的基地址 " +
                     std::to_string(base);
            return false;
        }
        if (*n - base > INT32_MAX) {
            reason = "地址过大: " + whole;
            return false;
        }
        p.address = *n;
        p.point = static_cast<int32_t>(*n - base);
    } else {
        if (*n > INT32_MAX) {
            reason = "点号过大: " + whole;
            return false;
        }
        p.point = static_cast<int32_t>(*n);
        // The sum is formed in 64 bits, so a large point number plus its base does not overflow.
        p.address = *n + base;
        // Both cells must agree: with a base of 100 and point 5, the address may read 105 or 0x69,
        // but 106 rejects the row.
        if (!addressText.empty()) {
            const std::optional<int64_t> a = WholeFromText(addressText);
            if (!a || *a != p.address) {
                reason = "地址 " + addressText + " 与点号 " + numberText + " 不符（应为 " +
                         std::to_string(p.address) + "）";
                return false;
            }
        }
    }
    p.name = cell(ListField::Name);
    p.unit = cell(ListField::Unit);
    p.range = cell(ListField::Range);
    if (!p.range.empty()) {
        if (IsStatusKind(p.kind)) {
            p.states = ParseStates(p.range);
            if (p.states.size() != 2 || p.states[0].empty() || p.states[1].empty()) {
                reason = "状态无法识别: " + p.range + "（如 分/合）";
                return false;
            }
        } else {
            // Equal limits pass; reversed ones such as "100~0" are refused, not swapped.
            if (!ParseLimits(p.range, p.low, p.high) || p.low > p.high) {
                reason = "范围无法识别: " + p.range + "（如 0~100）";
                return false;
            }
            p.hasLimits = true;
        }
    }
    const std::string feedback = cell(ListField::Feedback);
    if (!feedback.empty()) {
        if (p.kind != 3) {
            reason = "只有遥控有反馈点: " + feedback;
            return false;
        }
        const std::optional<int64_t> f = WholeFromText(feedback);
        // The feedback cell is read in the same terms as the row: in a row given by address it is
        // an address too, counted from the base of kind 0, not from the row's own base. With
        // bases[0] at 1, feedback 6 then means point 5; in a row given by number, 6 stays 6.
        const int64_t fb = f ? (byAddress ? *f - bases[0] : *f) : -1;
        if (!f || fb < 0 || fb > INT32_MAX) {
            reason = "反馈点无法识别: " + feedback;
            return false;
        }
        p.feedback = static_cast<int32_t>(fb);
    }
    const std::string timeout = cell(ListField::Timeout);
    if (!timeout.empty()) {
        const std::optional<int64_t> t = WholeFromText(timeout);
        // Zero is refused because a timeout of 0 stands for "none given": SavePointList leaves it
        // out and LoadPointList puts 0 for a missing one.
        if (!t || *t < 1 || *t > 3600) {
            reason = "超时无法识别: " + timeout + "（1~3600 秒）";
            return false;
        }
        p.timeoutS = static_cast<int>(*t);
    }
    return true;
}

// Binary mode keeps the bytes as they are, which the signature test and the text decoding in
// ReadTableFile need. An empty file counts as read and gives empty bytes.
bool ReadBytes(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buf;
    buf << in.rdbuf();
    bytes = buf.str();
    return true;
}

std::string MappingsPath() {
    // No separator is added, so the folder name has to end in one already.
    return CConfigMgr::Instance().ConfigDir() + kMappingsFile;
}

// The parser's message is dropped: callers see the same false for a file that cannot be opened and
// for one that is not JSON.
bool ReadJson(const std::string& path, Json::Value& root) {
    std::string bytes;
    if (!ReadBytes(path, bytes)) return false;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    const std::string_view text = platform::StripUtf8Bom(bytes);
    return reader->parse(text.data(), text.data() + text.size(), &root, nullptr);
}

// The text goes to a temporary file that then replaces the target, so a write that fails halfway
// leaves the previous file as it was. An error in creating the folder is not tested here; it shows
// when the temporary file cannot be opened.
bool WriteJson(const std::string& path, const Json::Value& root) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    const std::string temp = path + ".tmp";
    {
        // The inner block closes the stream before the rename, since Windows does not normally
        // rename a file that is still open.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        Json::StreamWriterBuilder builder;
        builder["indentation"] = " ";
        builder["emitUTF8"] = true;
        out << Json::writeString(builder, root) << '\n';
        if (!out.flush()) return false;
    }
    std::filesystem::rename(temp, path, ec);
    return !ec;
}

Json::Value MappingJson(const PointListMapping& mapping) {
    Json::Value sheets(Json::arrayValue);
    for (const SheetMapping& s : mapping.sheets) {
        Json::Value j;
        j["sheet"] = s.sheet;
        j["header_row"] = s.headerRow;
        j["kind"] = s.kind;
        // The position in the array is the field, with -1 for a missing column, so the array has
        // one entry for each field and MappingOfJson insists on that length.
        for (int f = 0; f < kListFieldCount; ++f) j["columns"].append(s.columns[f]);
        sheets.append(j);
    }
    return sheets;
}

std::optional<PointListMapping> MappingOfJson(const Json::Value& sheets) {
    if (!sheets.isArray()) return std::nullopt;
    PointListMapping mapping;
    for (const Json::Value& j : sheets) {
        // One malformed sheet discards the whole mapping, and an import then goes back to
        // detecting the header. The same happens to stored entries when the number of fields
        // changes.
        if (!j.isObject() || !j["sheet"].isString() || !j["header_row"].isInt() ||
            !j["kind"].isInt() || !j["columns"].isArray() ||
            j["columns"].size() != kListFieldCount) {
            return std::nullopt;
        }
        SheetMapping s;
        s.sheet = j["sheet"].asString();
        // Header rows count from 1, and ReadPointList uses the number as the index of the first
        // data row, so a zero or negative value is raised to 1.
        s.headerRow = std::max(1, j["header_row"].asInt());
        s.kind = j["kind"].asInt();
        for (int f = 0; f < kListFieldCount; ++f) {
            const Json::Value& c = j["columns"][f];
            s.columns[f] = c.isInt() ? std::max(-1, c.asInt()) : -1;
        }
        mapping.sheets.push_back(std::move(s));
    }
    return mapping;
}

}  // namespace

const char* ListFieldTitle(ListField field) {
    const auto i = static_cast<size_t>(field);
    return i < kListFieldCount ? kFieldTitles[i] : "";
}

// A single point counts 0 and 1, a double point 1 and 2. With 分/合 the value 1 is 合 for a single
// point but 分 for a double one; a double point at 0 or 3 has no word and gives an empty text.
std::string ListedPoint::StateWord(double value, bool doublePoint) const {
    if (states.size() != 2) return {};
    const double off = doublePoint ? 1 : 0;
    if (value == off) return states[0];
    if (value == off + 1) return states[1];
    return {};
}

// Row 0 marks a problem of the whole sheet, and an empty sheet name a CSV file. A full text reads
// "工作表 遥信 第 5 行: 缺少点号".
std::string ListProblem::Text() const {
    std::string where = sheet.empty() ? "" : "工作表 " + sheet;
    if (row > 0) where += (where.empty() ? "第 " : " 第 ") + std::to_string(row) + " 行";
    return where + ": " + reason;
}

// The result is a position in points and holds until that vector changes; after a change Reindex
// has to run before the next lookup.
int PointList::Find(int kind, int32_t point) const {
    auto it = index_.find({kind, point});
    return it == index_.end() ? -1 : it->second;
}

int PointList::CountOf(int kind) const {
    return static_cast<int>(std::count_if(points.begin(), points.end(),
                                          [kind](const ListedPoint& p) { return p.kind == kind; }));
}

std::array<DescriptionMap, kPointKindCount> PointList::Names() const {
    std::array<DescriptionMap, kPointKindCount> names;
    for (const ListedPoint& p : points) {
        // Points without a name get no entry, so a missing name cannot be confused with an empty
        // description.
        if (!p.name.empty()) names[static_cast<size_t>(p.kind)][p.point] = p.name;
    }
    return names;
}

void PointList::Reindex() {
    index_.clear();
    for (size_t i = 0; i < points.size(); ++i) {
        // emplace leaves an existing key alone, so of two entries for the same point the first one
        // is found.
        index_.emplace(std::make_pair(points[i].kind, points[i].point), static_cast<int>(i));
    }
}

int KindFromText(std::string_view text) {
    text = TrimWide(text);
    static constexpr const char* kShort[kPointKindCount] = {"YX", "YC", "YM", "YK", "YT"};
    for (int kind = 0; kind < kPointKindCount; ++kind) {
        if (text == PointKindLabel(kind)) return kind;
        if (text.size() == 2 &&
            std::toupper(static_cast<unsigned char>(text[0])) == kShort[kind][0] &&
            std::toupper(static_cast<unsigned char>(text[1])) == kShort[kind][1]) {
            return kind;
        }
    }
    // The digits test narrows what WholeFromText accepts: "3" is a kind, but "0x3", "3H" and "3.0"
    // are not.
    if (const auto n = WholeFromText(text);
        n && *n >= 0 && *n < kPointKindCount &&
        text.find_first_not_of("0123456789") == std::string_view::npos) {
        return static_cast<int>(*n);
    }
    return -1;
}

std::optional<int64_t> WholeFromText(std::string_view text) {
    text = TrimWide(text);
    if (text.empty()) return std::nullopt;
    int radix = 10;
    // "0x4001" and "4001H" both give 16385. Without a mark the text is decimal, so hexadecimal
    // digits alone, as in "40A1", are refused.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        radix = 16;
    } else if (text.size() > 1 && (text.back() == 'H' || text.back() == 'h')) {
        text.remove_suffix(1);
        radix = 16;
    }
    int64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, radix);
    if (ec == std::errc() && end == text.data() + text.size()) return v;
    if (radix != 10) return std::nullopt;
    // A number stored with a fraction of zero (12.0), as some writers keep it.
    const std::optional<double> d = NumberFromText(text);
    // This path also takes "1e3" and "+7", which the integer parse refuses; "12.5" fails the floor
    // test. Up to 9.0e15 a double still holds whole numbers exactly, and the cast to 64 bits
    // cannot overflow.
    if (!d || std::floor(*d) != *d || std::fabs(*d) > 9.0e15) return std::nullopt;
    return static_cast<int64_t>(*d);
}

// A line break inside quotes stays in the field, and a quote that is never closed takes in the
// rest of the text. An empty line still gives a row with one empty field, so row numbers keep step
// with the lines of a file without quoted breaks.
xlsx::Sheet ReadCsvSheet(std::string_view bytes, std::string name) {
    xlsx::Sheet sheet;
    sheet.name = std::move(name);
    const std::string text = platform::DecodeText(bytes).text;
    std::vector<std::string> row;
    std::string field;
    // "any" tells whether the field has content yet. A quote opens a quoted part only before that,
    // blanks aside; later, as in 5", it is an ordinary character.
    bool quoted = false, any = false;
    auto endField = [&] {
        row.push_back(std::move(field));
        // A moved-from string has no specified content, so it is cleared before the next field is
        // collected.
        field.clear();
        any = false;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c != '"') {
                field += c;
            } else if (i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else {
                quoted = false;
            }
            continue;
        }
        if (c == '"' && !any) {
            quoted = any = true;
        } else if (c == ',') {
            endField();
        } else if (c == '\n' || c == '\r') {
            // CR LF is one line end; without this skip each such line would be followed by an
            // empty row and the reported row numbers would be wrong.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            endField();
            sheet.rows.push_back(std::move(row));
            row.clear();
        } else {
            field += c;
            if (!config_text::IsBlank(c)) any = true;
        }
    }
    // Takes in a last line that has no line end. Text that ends with a line break leaves nothing
    // here and gains no extra row.
    if (!field.empty() || !row.empty()) {
        endField();
        sheet.rows.push_back(std::move(row));
    }
    return sheet;
}

bool ReadTableFile(const std::string& path, xlsx::Workbook& out, std::string& error) {
    std::string bytes;
    if (!ReadBytes(path, bytes)) {
        error = "无法打开 " + path;
        return false;
    }
    // The content decides, not the file extension: an xlsx file is a ZIP archive and starts with
    // this signature. Anything else is taken as CSV and becomes one sheet with an empty name.
    if (bytes.substr(0, 4) == std::string_view("PK\x03\x04", 4)) {
        return xlsx::ReadWorkbookBytes(bytes, out, error);
    }
    out.sheets.push_back(ReadCsvSheet(bytes, std::string()));
    return true;
}

// Takes the name and the first non-empty row of each sheet, so the same form with new data gives
// the same key. If a title stands above the header, it is the title that counts. The control
// characters keep cells apart: "a","bc" and "ab","c" give different keys.
std::string LayoutKey(const xlsx::Workbook& book) {
    std::string key;
    for (const xlsx::Sheet& s : book.sheets) {
        key += s.name;
        key += '\x1f';
        for (const auto& cells : s.rows) {
            if (RowEmpty(cells)) continue;
            for (const std::string& c : cells) {
                key += TrimWide(c);
                key += '\x1e';
            }
            break;
        }
        key += '\x1d';
    }
    return key;
}

PointListMapping DetectMapping(const xlsx::Workbook& book) {
    PointListMapping mapping;
    for (const xlsx::Sheet& s : book.sheets) {
        const size_t rows = std::min<size_t>(s.rows.size(), kHeaderSearchRows);
        for (size_t r = 0; r < rows; ++r) {
            SheetMapping m;
            m.sheet = s.name;
            m.headerRow = static_cast<int>(r) + 1;
            const auto& cells = s.rows[r];
            for (size_t c = 0; c < cells.size(); ++c) {
                for (int f = 0; f < kListFieldCount; ++f) {
                    // The first column with a title keeps the field; a second 名称 column further
                    // right is ignored.
                    if (m.columns[f] < 0 && NamesField(cells[c], kFieldTitles[f])) {
                        m.columns[f] = static_cast<int>(c);
                        break;
                    }
                }
            }
            const bool numbered =
                m.Column(ListField::Number) >= 0 || m.Column(ListField::Address) >= 0;
            // A row passes as the header only with a name column and a number or address column,
            // which keeps title lines and notes from being taken for it. Sheets without such a row
            // get no mapping entry, and ReadPointList reports them.
            if (!numbered || m.Column(ListField::Name) < 0) continue;
            if (m.Column(ListField::Kind) < 0) m.kind = KindFromSheetName(s.name);
            mapping.sheets.push_back(std::move(m));
            break;
        }
    }
    return mapping;
}

PointList ReadPointList(const xlsx::Workbook& book, const PointListMapping& mapping,
                        const KindBases& bases) {
    PointList list;
    std::map<std::pair<int, int32_t>, std::pair<std::string, int>> firstRow;
    for (const xlsx::Sheet& s : book.sheets) {
        const SheetMapping* m = nullptr;
        for (const SheetMapping& candidate : mapping.sheets) {
            // The search runs to the end, so if a mapping lists a sheet name twice, the later
            // entry is used.
            if (candidate.sheet == s.name) m = &candidate;
        }
        if (m == nullptr) {
            const bool empty = std::all_of(s.rows.begin(), s.rows.end(), RowEmpty);
            if (!empty)
                list.problems.push_back({s.name, 0, "没有找到表头（名称，点号或地址），未读取"});
            continue;
        }
        if (m->Column(ListField::Kind) < 0 && m->kind < 0) {
            list.problems.push_back({s.name, 0, "没有类型列，工作表名称也未指明类型，未读取"});
            continue;
        }
        // headerRow counts from 1 and r from 0, so the same number points just past the header:
        // with the header in row 3, reading starts at index 3, which is row 4.
        for (size_t r = static_cast<size_t>(m->headerRow); r < s.rows.size(); ++r) {
            if (RowEmpty(s.rows[r])) continue;
            ListedPoint p;
            std::string reason;
            const int rowNumber = static_cast<int>(r) + 1;
            if (!ReadRow(s, *m, r, bases, p, reason)) {
                list.problems.push_back({s.name, rowNumber, reason});
                continue;
            }
            p.sheet = s.name;
            p.row = rowNumber;
            // The first valid row for a kind and point wins, across sheets as well; later ones
            // become problems that name the place of the first. Rows refused by ReadRow never get
            // here, so they do not block a correct row further down.
            auto [it, fresh] =
                firstRow.try_emplace({p.kind, p.point}, std::make_pair(s.name, rowNumber));
            if (!fresh) {
                const std::string where = it->second.first == s.name || it->second.first.empty()
                                              ? "第 " + std::to_string(it->second.second) + " 行"
                                              : "工作表 " + it->second.first + " 第 " +
                                                    std::to_string(it->second.second) + " 行";
                list.problems.push_back({s.name, rowNumber,
                                         std::string("重复的点: ") + PointKindLabel(p.kind) +
                                             " 点号 " + std::to_string(p.point) + "，" + where +
                                             "已有"});
                continue;
            }
            list.points.push_back(std::move(p));
        }
    }
    list.Reindex();
    return list;
}

// A missing file, an unknown key and a malformed entry all give nullopt, which ImportPointList
// answers by detecting the header.
std::optional<PointListMapping> RememberedMapping(const std::string& layoutKey) {
    Json::Value root;
    if (!ReadJson(MappingsPath(), root) || !root.isObject()) return std::nullopt;
    for (const Json::Value& entry : root["layouts"]) {
        if (entry.isObject() && entry["key"].isString() && entry["key"].asString() == layoutKey) {
            return MappingOfJson(entry["sheets"]);
        }
    }
    return std::nullopt;
}

bool RememberMapping(const std::string& layoutKey, const PointListMapping& mapping) {
    Json::Value root;
    // A file that is missing or cannot be parsed is replaced by a new object. Otherwise the other
    // members of the root are kept, and the entry with this key is left out of the copy and added
    // anew at the end, so a key occurs once.
    if (!ReadJson(MappingsPath(), root) || !root.isObject()) root = Json::Value(Json::objectValue);
    Json::Value layouts(Json::arrayValue);
    for (const Json::Value& entry : root["layouts"]) {
        if (entry.isObject() && entry["key"].isString() && entry["key"].asString() != layoutKey) {
            layouts.append(entry);
        }
    }
    Json::Value entry;
    entry["key"] = layoutKey;
    entry["sheets"] = MappingJson(mapping);
    layouts.append(entry);
    root["layouts"] = layouts;
    return WriteJson(MappingsPath(), root);
}

// A mapping passed in goes before a remembered one, and that before detection. True means that a
// header was found, not that each row was good: the refused rows are in out.problems. On false,
// out is untouched. Nothing is remembered here; that takes a call of RememberMapping.
bool ImportPointList(const std::string& path, const KindBases& bases, PointList& out,
                     std::string& error, const PointListMapping* mapping) {
    xlsx::Workbook book;
    if (!ReadTableFile(path, book, error)) return false;
    std::optional<PointListMapping> chosen;
    if (mapping != nullptr) {
        chosen = *mapping;
    } else {
        chosen = RememberedMapping(LayoutKey(book));
        if (!chosen) chosen = DetectMapping(book);
    }
    if (chosen->sheets.empty()) {
        error =
            path +
            ": 没有找到表头：需要“名称”和“点号”或“地址”列（以及“类型”列，或以类型命名的工作表）";
        return false;
    }
    out = ReadPointList(book, *chosen, bases);
    out.source = path;
    return true;
}

std::string PointListPath(const std::string& masterKey) {
    return CConfigMgr::Instance().ConfigDir() + "point_list_" + masterKey + ".json";
}

// Optional members are written only when set, and LoadPointList restores the same defaults for
// missing ones. The problems of the import are not stored.
bool SavePointList(const std::string& path, const PointList& list) {
    Json::Value root;
    root["source"] = list.source;
    Json::Value points(Json::arrayValue);
    for (const ListedPoint& p : list.points) {
        Json::Value j;
        j["kind"] = p.kind;
        j["point"] = p.point;
        j["address"] = Json::Int64(p.address);
        j["name"] = p.name;
        if (!p.unit.empty()) j["unit"] = p.unit;
        if (!p.range.empty()) j["range"] = p.range;
        if (p.hasLimits) {
            j["low"] = p.low;
            j["high"] = p.high;
        }
        for (const std::string& s : p.states) j["states"].append(s);
        if (p.feedback >= 0) j["feedback"] = p.feedback;
        if (p.timeoutS > 0) j["timeout_s"] = p.timeoutS;
        j["sheet"] = p.sheet;
        j["row"] = p.row;
        points.append(j);
    }
    root["points"] = points;
    return WriteJson(path, root);
}

bool LoadPointList(const std::string& path, PointList& list) {
    Json::Value root;
    if (!ReadJson(path, root) || !root.isObject() || !root["points"].isArray()) return false;
    PointList read;
    read.source = root["source"].asString();
    for (const Json::Value& j : root["points"]) {
        // An entry without a usable kind or point number is skipped and the rest still load. The
        // kind is also checked against its range, since Names uses it as an array index.
        if (!j.isObject() || !j["kind"].isInt() || !j["point"].isInt()) continue;
        ListedPoint p;
        p.kind = j["kind"].asInt();
        if (p.kind < 0 || p.kind >= kPointKindCount) continue;
        p.point = j["point"].asInt();
        // Without a stored address the point number stands in, as if the base were 0.
        p.address = j["address"].isInt64() ? j["address"].asInt64() : p.point;
        p.name = j["name"].asString();
        p.unit = j["unit"].asString();
        p.range = j["range"].asString();
        p.hasLimits = j["low"].isNumeric() && j["high"].isNumeric();
        if (p.hasLimits) {
            p.low = j["low"].asDouble();
            p.high = j["high"].asDouble();
        }
        for (const Json::Value& s : j["states"]) p.states.push_back(s.asString());
        p.feedback = j["feedback"].isInt() ? j["feedback"].asInt() : -1;
        p.timeoutS = j["timeout_s"].isInt() ? j["timeout_s"].asInt() : 0;
        p.sheet = j["sheet"].asString();
        p.row = j["row"].isInt() ? j["row"].asInt() : 0;
        read.points.push_back(std::move(p));
    }
    // The index holds positions, not pointers, so it stays valid through the move. The list is
    // replaced only here, so a failed load leaves the caller's list unchanged.
    read.Reindex();
    list = std::move(read);
    return true;
}

}  // namespace orvo
