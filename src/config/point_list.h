#pragma once
// The device's point list (点表): every point the engineer must check, read
// from an Excel workbook (.xlsx) or a CSV file (UTF-8 with or without a
// byte-order mark, or GBK, as the description files are read). A mapping
// says which sheet and column hold each field; without one, a header row
// naming the fields (类型, 点号 or 地址, 名称, optionally 单位, 范围, 反馈点,
// 超时) is found on each sheet, and a sheet without a 类型 column takes its
// kind from its name (遥信 ...). Every row that cannot be read is reported
// with its reason; rows with no cell at all are the only ones passed over.
//
// The list is kept in the configuration folder with the protocol it belongs
// to (point_list_<master>.json), and the mapping of each file layout in
// point_list_mappings.json.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/point_descriptions.h"
#include "config/xlsx_reader.h"

namespace orvo {

enum class ListField { Kind, Number, Address, Name, Unit, Range, Feedback, Timeout };
constexpr int kListFieldCount = 8;

// The header name of a field: 类型, 点号, 地址, 名称, 单位, 范围, 反馈点, 超时.
const char* ListFieldTitle(ListField field);

// The base address of each kind (遥信 ... 遥调), as the master's parameters
// give them: a full address is the point number plus its kind's base.
using KindBases = std::array<int32_t, kPointKindCount>;
constexpr KindBases kDefaultBases = {1, 0x4001, 0x6401, 0x6001, 0x6201};

struct ListedPoint {
    int kind = 0;
    int32_t point = 0;    // point number within its kind
    int64_t address = 0;  // full information object address
    std::string name;
    std::string unit;
    std::string range;  // as written
    // Measured kinds: the expected range, both ends included.
    bool hasLimits = false;
    double low = 0;
    double high = 0;
    // Status kinds: the words of the states, off first (分/合).
    std::vector<std::string> states;
    int32_t feedback = -1;  // a control's feedback status point (number); -1 none
    int timeoutS = 0;       // the feedback's time-out; 0: the settings'
    std::string sheet;      // where it was read
    int row = 0;            // 1-based

    // The word of a status value: single points 0 off, 1 on; double points
    // 1 off, 2 on. Empty without words or for other values.
    std::string StateWord(double value, bool doublePoint) const;
};

struct ListProblem {
    std::string sheet;
    int row = 0;  // 1-based; 0: the sheet as a whole
    std::string reason;

    // "工作表 点表 第 7 行: 点号不是整数: abc" (a CSV has no sheet name).
    std::string Text() const;
};

// Which sheet and columns hold the fields.
struct SheetMapping {
    std::string sheet;
    int headerRow = 1;  // 1-based; the data follow it
    int kind = -1;      // every row's kind when no kind column is given; -1 none
    std::array<int, kListFieldCount> columns{-1, -1, -1, -1, -1, -1, -1, -1};  // 0-based; -1 none

    int Column(ListField f) const { return columns[static_cast<size_t>(f)]; }
    int& Column(ListField f) { return columns[static_cast<size_t>(f)]; }
};

struct PointListMapping {
    std::vector<SheetMapping> sheets;
};

struct PointList {
    std::string source;  // the file it was imported from
    std::vector<ListedPoint> points;
    std::vector<ListProblem> problems;

    // The row of a point; -1 when it is not listed.
    int Find(int kind, int32_t point) const;
    int CountOf(int kind) const;
    // Names by kind and point number, for the 描述 column.
    std::array<DescriptionMap, kPointKindCount> Names() const;
    void Reindex();

private:
    std::map<std::pair<int, int32_t>, int> index_;
};

// A file's cells: an .xlsx (told by its zip signature) or a CSV as one sheet
// named after the file. False with the reason in words.
bool ReadTableFile(const std::string& path, xlsx::Workbook& out, std::string& error);
// A CSV's bytes (any of the encodings above) as rows of cells.
xlsx::Sheet ReadCsvSheet(std::string_view bytes, std::string name);

// What identifies a file's layout: its sheet names and the text of the
// first non-empty row of each.
std::string LayoutKey(const xlsx::Workbook& book);

// The mapping a header row gives: each sheet with a header row (in its first
// 20 rows) naming 名称 and 点号 or 地址; a sheet without a 类型 column takes
// the kind its name says. Sheets without such a row are left out.
PointListMapping DetectMapping(const xlsx::Workbook& book);

// The points the mapping reads, and a problem for every row it cannot read
// and every non-empty sheet it leaves out.
PointList ReadPointList(const xlsx::Workbook& book, const PointListMapping& mapping,
                        const KindBases& bases);

// Remembered mappings by layout.
std::optional<PointListMapping> RememberedMapping(const std::string& layoutKey);
bool RememberMapping(const std::string& layoutKey, const PointListMapping& mapping);

// Reads a file with the mapping given, else the one remembered for its
// layout, else the one its header rows give. False with the reason when the
// file cannot be read or no sheet has a header naming the fields.
bool ImportPointList(const std::string& path, const KindBases& bases, PointList& out,
                     std::string& error, const PointListMapping* mapping = nullptr);

// The list's file in the configuration folder for a master's data key
// ("iec104_master").
std::string PointListPath(const std::string& masterKey);
bool SavePointList(const std::string& path, const PointList& list);
// False (list unchanged) when there is no readable file.
bool LoadPointList(const std::string& path, PointList& list);

// Text helpers the check model and its record share.
// A kind from 遥信 ... 遥调, YX ... YT or 0 ... 4; -1 otherwise.
int KindFromText(std::string_view text);
// A whole number: decimal, or hexadecimal with 0x or a trailing H; a
// number stored as 12.0 reads as 12.
std::optional<int64_t> WholeFromText(std::string_view text);

}  // namespace orvo
