/*
 * Keeps one map of point numbers to descriptions per point kind and moves these maps to and from
 * CSV files. Input is read whole, decoded to UTF-8, split into lines and then into fields; output
 * goes through CsvField and WriteLines, whose quoting the reader undoes. Import replaces a map and
 * then saves it to the configuration folder, while Export writes rows handed in by the caller and
 * leaves the maps alone. The kind is an index into both kKinds and maps_, so public methods check
 * it first.
 */
#include "config/point_descriptions.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/text_util.h"
#include "platform/error_text.h"
#include "platform/message_box.h"
#include "platform/text_encoding.h"
#include "platform/text_format.h"
#include "runtime/config_mgr.h"
#include "runtime/json_params.h"
#include "runtime/records.h"
#include "runtime/wnd_info.h"

namespace orvo {
namespace {

struct KindFiles {
    const char* label;
    const char* fileName;
};

// The position is the kind number, so kind 1 is yc.csv; reordering the rows would attach the maps
// to other files.
constexpr KindFiles kKinds[kPointKindCount] = {
    {"遥信", "yx.csv"}, {"遥测", "yc.csv"}, {"遥脉", "ym.csv"},
    {"遥控", "yk.csv"}, {"遥调", "yt.csv"},
};

constexpr const char* kDescriptionHeader = "点号,描述";
constexpr const char* kTableHeader = "点号,描述,值";
constexpr const char* kCannotOpenImport = "无法打开导入文件";
constexpr const char* kImported = "导入%s描述成功，共%d条";
constexpr const char* kCannotCreateExport = "无法创建导出文件";
constexpr const char* kExportTitle = "导出";
constexpr const char* kExported = "导出%s数据成功";
// The line number comes first and the byte count second, in the order ReadDescriptionFile passes
// them.
constexpr const char* kBadBytes = ": 第 %zu 行起有 %zu 个字节不是有效的 UTF-8，已替换为 \uFFFD";

using config_text::IsBlank;
using config_text::Trim;

// A field that starts with a quote and is closed before the next comma or the
// end of the line. False when `field` is no such field; it is then read plainly.
bool ReadQuoted(std::string_view field, std::string& out) {
    // Example: the field "a,""b""",5 gives the text a,"b" and ignores what follows the comma.
    // `out` is set only on success, so a caller can fall back to plain reading.
    std::string_view s = field;
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    if (s.empty() || s.front() != '"') return false;
    std::string text;
    size_t i = 1;
    while (true) {
        if (i >= s.size()) return false;  // never closed
        if (s[i] == '"') {
            // Two quotes in a row stand for one quote in the text; a single one closes the field.
            if (i + 1 < s.size() && s[i + 1] == '"') {
                text += '"';
                i += 2;
                continue;
            }
            ++i;
            break;
        }
        text += s[i++];
    }
    while (i < s.size() && IsBlank(s[i])) ++i;
    // Text right after the closing quote, as in "ab"c, means this was not a quoted field after
    // all.
    if (i < s.size() && s[i] != ',') return false;
    out = std::move(text);
    return true;
}

// Binary mode hands the bytes over unchanged for decoding. An empty file counts as read and gives
// empty `bytes`; only a file that cannot be opened returns false.
bool ReadFile(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buf;
    buf << in.rdbuf();
    bytes = buf.str();
    return true;
}

// Writes a byte-order mark, then lines with CR LF: a spreadsheet on a Chinese
// Windows PC reads the file as UTF-8 only when the mark is there. False when
// the file cannot be created.
bool WriteLines(const std::string& path, const std::vector<std::string>& lines,
                std::string* error = nullptr) {
    auto failed = [error](int code) {
        if (error) *error = ErrorReason(code);
        return false;
    };
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return failed(errno);
    const std::string_view bom = platform::kUtf8Bom;
    bool ok = std::fwrite(bom.data(), 1, bom.size(), f) == bom.size();
    for (const std::string& line : lines) {
        // The write stands before `&& ok` so that it still runs after an earlier failure, while
        // `ok` stays false once it has become false.
        ok = std::fwrite(line.data(), 1, line.size(), f) == line.size() && ok;
        ok = std::fwrite("\r\n", 1, 2, f) == 2 && ok;
    }
    // Saved before fclose, which may change errno.
    const int writeError = ok ? 0 : errno;
    // Buffered bytes may reach the disk only now, so a full disk can show up here although every
    // fwrite succeeded.
    if (std::fclose(f) != 0 && ok) return failed(errno);
    return ok || failed(writeError);
}

bool ValidKind(int kind) {
    return kind >= 0 && kind < kPointKindCount;
}

}  // namespace

const char* PointKindLabel(int kind) {
    return ValidKind(kind) ? kKinds[kind].label : nullptr;
}

const char* PointKindFileName(int kind) {
    return ValidKind(kind) ? kKinds[kind].fileName : nullptr;
}

namespace {

// Reads UTF-8 text (the decoded file) into the map.
void ReadDescriptionText(std::string_view text, DescriptionMap& map);

// The file's bytes decoded and read; one warning line names the file and the
// first line where bytes had to be replaced.
void ReadDescriptionFile(const std::string& path, std::string_view bytes, DescriptionMap& map) {
    const platform::DecodedText decoded = platform::DecodeText(bytes);
    if (decoded.replaced > 0) {
        // Only the counts go through the fixed buffer; the path, which can be of any length, is
        // joined outside it.
        char text[160];
        std::snprintf(text, sizeof text, kBadBytes, decoded.firstBadLine, decoded.replaced);
        CWndInfo::PostOutputText(path + text, COLOR_RED);
    }
    ReadDescriptionText(decoded.text, map);
}

}  // namespace

// Adds to `map` without clearing it, and posts no warning when bytes had to be replaced.
void ReadDescriptions(std::string_view fileBytes, DescriptionMap& map) {
    ReadDescriptionText(platform::DecodeText(fileBytes).text, map);
}

namespace {

void ReadDescriptionText(std::string_view text, DescriptionMap& map) {
    std::string_view rest = text;
    bool headerSeen = false;
    while (!rest.empty()) {
        size_t nl = rest.find('\n');
        std::string_view line = Trim(rest.substr(0, nl));
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        if (line.empty()) continue;
        // The first line that is not blank is taken as the header, so a file must have one for its
        // first point to be read.
        if (!headerSeen) {  // whatever it says
            headerSeen = true;
            continue;
        }
        size_t comma = line.find(',');
        if (comma == std::string_view::npos) continue;

        std::string_view numberField = Trim(line.substr(0, comma));
        // Declared outside the `if` because numberField may become a view into it and is still
        // used afterwards.
        std::string quotedNumber;
        if (ReadQuoted(numberField, quotedNumber)) numberField = quotedNumber;
        const int32_t point = LeadingInt(numberField);

        std::string_view after = line.substr(comma + 1);
        std::string description;
        if (!ReadQuoted(after, description)) {
            // Only the second field counts. A row "5,Pump,1" from an exported table gives "Pump",
            // so such a table can be imported too.
            size_t next = after.find(',');
            description = std::string(Trim(after.substr(0, next)));
        }
        // If a point number occurs twice, the later row wins.
        map[point] = std::move(description);
    }
}

}  // namespace

bool LoadDescriptionFile(const std::string& path, DescriptionMap& map) {
    std::string bytes;
    if (!ReadFile(path, bytes)) return false;
    // Cleared only once the file has been read, so an unreadable file leaves the old descriptions
    // in place.
    map.clear();
    ReadDescriptionFile(path, bytes, map);
    return true;
}

std::string CsvField(std::string_view field) {
    std::string flat(field);
    for (char& c : flat) {
        // The reader splits at line feeds before it looks at quotes, so a line break inside a
        // field would cut the row in two.
        if (c == '\r' || c == '\n') c = ' ';
    }
    // Blanks at either end need quotes because the reader trims a plain field. Thus a,b becomes
    // "a,b", and a quote inside is doubled.
    const bool needsQuotes = flat.find_first_of(",\"") != std::string::npos ||
                             (!flat.empty() && (IsBlank(flat.front()) || IsBlank(flat.back())));
    if (!needsQuotes) return flat;
    std::string out = "\"";
    for (char c : flat) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

bool SaveDescriptionFile(const std::string& path, const DescriptionMap& map) {
    std::vector<std::string> lines;
    lines.reserve(map.size() + 1);
    lines.emplace_back(kDescriptionHeader);
    for (const auto& [point, description] : map) {
        lines.push_back(std::to_string(point) + "," + CsvField(description));
    }
    return WriteLines(path, lines);
}

bool WriteTableFile(const std::string& path, const std::vector<PointTableRow>& rows,
                    std::string* error) {
    std::vector<std::string> lines;
    lines.reserve(rows.size() + 1);
    lines.emplace_back(kTableHeader);
    for (const PointTableRow& r : rows) {
        lines.push_back(CsvField(r.number) + "," + CsvField(r.description) + "," +
                        CsvField(r.value));
    }
    return WriteLines(path, lines, error);
}

// Falls back to a general "write failed" text, so a message never ends without a reason.
std::string ErrorReason(int code) {
    const std::string words = platform::ErrorWords(code);
    return words.empty() ? "写入失败" : words;
}

void ReportExportFailure(const std::string& path, const std::string& reason) {
    // The output pane may be hidden: the box says it where the operator looks.
    const std::string text = std::string(kCannotCreateExport) + " " + path + ": " + reason;
    CWndInfo::PostOutputText(text, COLOR_RED);
    platform::ShowMessageBox(text, kExportTitle, platform::MessageBoxIcon::Warning);
}

std::string CPointDescriptions::PathOf(int kind) {
    if (!ValidKind(kind)) return {};
    // Plain joining: no separator is put between the folder and the file name.
    return CConfigMgr::Instance().ConfigDir() + kKinds[kind].fileName;
}

bool CPointDescriptions::Load(int kind) {
    if (!ValidKind(kind)) return false;
    return LoadDescriptionFile(PathOf(kind), maps_[kind]);
}

void CPointDescriptions::LoadAll() {
    for (int kind = 0; kind < kPointKindCount; ++kind) Load(kind);
}

bool CPointDescriptions::Save(int kind) const {
    if (!ValidKind(kind)) return false;
    std::error_code ec;
    // The error code is ignored on purpose of flow: if the folder could not be made, opening the
    // file fails next and Save returns false.
    std::filesystem::create_directories(CConfigMgr::Instance().ConfigDir(), ec);
    return SaveDescriptionFile(PathOf(kind), maps_[kind]);
}

bool CPointDescriptions::Import(int kind, const std::string& path) {
    if (!ValidKind(kind)) return false;
    std::string bytes;
    if (!ReadFile(path, bytes)) {
        CWndInfo::PostOutputText(kCannotOpenImport, COLOR_RED);
        return false;
    }
    maps_[kind].clear();
    ReadDescriptionFile(path, bytes, maps_[kind]);
    Save(kind);  // a failure here is not reported: the map is already in use
    CWndInfo::PostOutputText(
        platform::Format(kImported, kKinds[kind].label, static_cast<int>(maps_[kind].size())),
        COLOR_GREEN);
    return true;
}

bool CPointDescriptions::Export(int kind, const std::string& path,
                                const std::vector<PointTableRow>& rows) {
    if (!ValidKind(kind)) return false;
    std::string error;
    if (!WriteTableFile(path, rows, &error)) {
        ReportExportFailure(path, error);
        return false;
    }
    CWndInfo::PostOutputText(platform::Format(kExported, kKinds[kind].label), COLOR_GREEN);
    return true;
}

const DescriptionMap& CPointDescriptions::Map(int kind) const {
    // A static empty map gives the returned reference something lasting to refer to when the kind
    // is invalid.
    static const DescriptionMap kEmpty;
    return ValidKind(kind) ? maps_[kind] : kEmpty;
}

std::string CPointDescriptions::Lookup(int kind, int32_t point) const {
    if (!ValidKind(kind)) return {};
    // Uses find because operator[] would insert an entry and is not allowed in a const method. An
    // unknown point and one with an empty description both give an empty string.
    auto it = maps_[kind].find(point);
    return it != maps_[kind].end() ? it->second : std::string();
}

}  // namespace orvo
