#pragma once
// Point descriptions (yx.csv ... yt.csv in the configuration folder) and
// exported point tables. Files are written UTF-8 with a byte-order mark (for
// spreadsheets) and CR LF line ends, and read with or without the mark. A
// file that is valid GBK and not valid UTF-8 is read as GBK, so files made on
// Chinese Windows import correctly; any other file is UTF-8, its bad bytes
// replaced and one warning line posted naming the file and line.
//
// A field holding a comma, a quote or a line break is written quoted as CSV
// does ("a,b" and "say ""hi"""), so a spreadsheet keeps the columns; the
// reader accepts such a quoted description. Unquoted files read as always:
// trimmed lines, empty ones skipped, the first non-empty one taken as the
// header, lines without a comma skipped, the point number the leading integer
// before the first comma, the description up to the next comma, trimmed; a
// later line for the same point replaces the earlier one.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace orvo {

using DescriptionMap = std::map<int32_t, std::string>;

constexpr int kPointKindCount = 5;

// Tab label ("遥信" ...) and file name ("yx.csv" ...) of a kind; null outside 0 to 4.
const char* PointKindLabel(int kind);
const char* PointKindFileName(int kind);

// Adds the descriptions of a file's bytes to the map.
void ReadDescriptions(std::string_view fileBytes, DescriptionMap& map);
// False when the file cannot be opened (the map is then unchanged); otherwise
// the map is emptied and filled from the file.
bool LoadDescriptionFile(const std::string& path, DescriptionMap& map);
// "点号,描述", then one line per entry in ascending number order. False when
// the file cannot be created. The folder is not created.
bool SaveDescriptionFile(const std::string& path, const DescriptionMap& map);

// One row of a point table as its three cells show it.
struct PointTableRow {
    std::string number;
    std::string description;
    std::string value;
};
// "点号,描述,值", then one line per row in table order. On failure the
// reason in words goes to *error.
bool WriteTableFile(const std::string& path, const std::vector<PointTableRow>& rows,
                    std::string* error = nullptr);

// A system error number in words for an operator text; "写入失败" for 0.
std::string ErrorReason(int code);
// An export that could not be written: "无法创建导出文件 PATH: REASON" as a red
// line and in a message box (the output pane may be hidden).
void ReportExportFailure(const std::string& path, const std::string& reason);

// A field as written to a CSV line: quoted when it holds a comma or a quote,
// or blanks at either end that the reader would trim away. Line breaks become
// blanks, since every record is one line.
std::string CsvField(std::string_view field);

// The five description maps of the data pane, kept with their files in the
// configuration folder. Kind numbers outside 0 to 4 are refused.
class CPointDescriptions {
public:
    static std::string PathOf(int kind);

    // Reads the kind's file into its map; false (map unchanged) when it cannot be opened.
    bool Load(int kind);
    void LoadAll();
    // Creates the configuration folder, then writes the kind's file.
    bool Save(int kind) const;

    // Import: the file replaces the kind's map and becomes its description
    // file. Posts "无法打开导入文件" in red when it cannot be opened (nothing
    // changes), else the green count of entries. Returns whether it was read.
    bool Import(int kind, const std::string& path);
    // Export of a table's rows; posts the green line, or reports the failure
    // (ReportExportFailure). Returns success.
    static bool Export(int kind, const std::string& path, const std::vector<PointTableRow>& rows);

    const DescriptionMap& Map(int kind) const;
    // The description of a point, empty when there is none (nothing is added).
    std::string Lookup(int kind, int32_t point) const;

private:
    std::array<DescriptionMap, kPointKindCount> maps_;
};

}  // namespace orvo
