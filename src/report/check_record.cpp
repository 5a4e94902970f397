/*
 * Turns a finished point check into the document to be signed, or into a flat CSV table. For a
 * workbook or a PDF, the check's rows and the header details from RecordInfoOf are first assembled
 * into a Document, which the writer for that format then renders; the CSV takes its cells straight
 * from the check. The column lists and the functions that build the cells are separate but match
 * by position, so a column added to one must be added at the same place in the others. Nothing
 * here changes the check.
 */
#include "report/check_record.h"

#include <algorithm>
#include <cctype>
#include <fstream>

#include "config/point_descriptions.h"
#include "config/tool_settings.h"
#include "iec60870/point_quality.h"
#include "platform/text_encoding.h"
#include "report/report_pdf.h"
#include "report/xlsx_writer.h"
#include "session/run_target.h"

namespace orvo::report {
namespace {

constexpr const char* kTitle = "对点记录";
// Twelve headings shared by the workbook and the CSV; RowCells and UnlistedCells must return
// twelve cells in this order.
const std::vector<std::string> kPointColumns = {"类型",     "点号",     "地址",     "名称",
                                                "状态",     "值",       "品质",     "次数",
                                                "首次收到", "首次变化", "确认时间", "备注"};

std::string Lower(std::string text) {
    // The lambda takes unsigned char because tolower is undefined for negative values, which the
    // bytes of a UTF-8 path can be where char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Returns the extension in lower case with its dot, or an empty string. A dot before the last
// slash belongs to a folder: in "out.d/record" the dot is at 3 and the slash at 5, so there is no
// extension.
std::string Extension(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return Lower(path.substr(dot));
}

// A kind without a label shows as its number, so the cell is not left blank.
std::string KindText(int kind) {
    const char* label = PointKindLabel(kind);
    return label ? label : std::to_string(kind);
}

// The note with the feedback check's outcome, as one cell.
std::string NoteText(const CheckRow& r) {
    // The separator appears only when both parts have text, so neither stands with a dangling "；".
    if (r.feedbackText.empty()) return r.note;
    if (r.note.empty()) return r.feedbackText;
    return r.note + "；" + r.feedbackText;
}

Tone ToneOf(CheckState state) {
    switch (state) {
        case CheckState::Confirmed:
            return Tone::Good;
        case CheckState::Wrong:
        case CheckState::OutOfRange:
            return Tone::Bad;
        case CheckState::Unseen:
            return Tone::Warning;
        // States not named above, such as one added later, fall here and get no colour.
        default:
            return Tone::Plain;
    }
}

// The confirmation time depends on the mark, not on the time: a row with any other mark gets an
// empty cell even if markedMs is set.
std::vector<std::string> RowCells(const CheckRow& r) {
    return {KindText(r.listed.kind),
            std::to_string(r.listed.point),
            std::to_string(r.listed.address),
            r.listed.name,
            CheckStateText(r.State()),
            r.value,
            QualityText(r.quality),
            std::to_string(r.updates),
            CheckTimeText(r.firstSeenMs),
            CheckTimeText(r.firstChangeMs),
            r.mark == CheckMark::Confirmed ? CheckTimeText(r.markedMs) : std::string(),
            NoteText(r)};
}

// Points outside the list have no name, quality, change time, confirmation or note here; the empty
// strings hold those places so that later cells stay under their headings.
std::vector<std::string> UnlistedCells(const UnlistedPoint& p) {
    return {KindText(p.kind),
            std::to_string(p.point),
            std::to_string(p.address),
            "",
            "点表外",
            p.value,
            "",
            std::to_string(p.updates),
            CheckTimeText(p.firstSeenMs),
            "",
            "",
            ""};
}

// Eight headings for the printed page, matched by position in PrintCells and PrintUnlistedCells.
const std::vector<std::string> kPrintColumns = {"类型", "点号",     "名称",     "状态",
                                                "值",   "首次变化", "确认时间", "备注"};

std::string ShortTime(int64_t epochMs) {
    const std::string full = CheckTimeText(epochMs);
    // The length test keeps substr from throwing on a text shorter than five characters, such as
    // an empty one; that text is returned unchanged.
    return full.size() > 5 ? full.substr(5) : full;  // without "yyyy-"
}

std::vector<std::string> PrintCells(const CheckRow& r) {
    return {KindText(r.listed.kind),
            std::to_string(r.listed.point),
            r.listed.name,
            CheckStateText(r.State()),
            r.value,
            ShortTime(r.firstChangeMs),
            r.mark == CheckMark::Confirmed ? ShortTime(r.markedMs) : std::string(),
            NoteText(r)};
}

std::vector<std::string> PrintUnlistedCells(const UnlistedPoint& p) {
    return {KindText(p.kind), std::to_string(p.point), "", "点表外", p.value, "", "", ""};
}

// Quotes a field only if it holds a comma, a quote or a line break, and doubles the quotes inside:
// a,"b" becomes "a,""b""".
std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

}  // namespace

CheckRecordInfo RecordInfoOf(Protocol protocol, const std::string& pointList) {
    CheckRecordInfo info;
    const RunTarget target = ReadRunTarget(protocol);
    // Indexed by the numeric value of the protocol, so the texts must keep the order of the enum
    // and a new protocol needs its own entry.
    static constexpr const char* kProtocolTexts[] = {"IEC 104", "IEC 101 平衡式",
                                                     "IEC 101 非平衡式"};
    info.device = std::string(kProtocolTexts[static_cast<size_t>(protocol)]) + " " + target.Where();
    const KindBases bases = target.Bases();
    // Whichever parameter set the target holds supplies the common address, the 104 one first;
    // with neither, 0 is printed.
    int pubAddr = target.iec104   ? target.iec104->pubAddr
                  : target.iec101 ? target.iec101->pubAddr
                                  : 0;
    info.parameters = "公共地址 " + std::to_string(pubAddr) + "；基地址";
    for (int kind = 0; kind < kPointKindCount; ++kind) {
        // The first kind follows a space and the later ones a "，", giving one running list of kind
        // and base address.
        info.parameters += std::string(kind ? "，" : " ") + KindText(kind) + " " +
                           std::to_string(bases[static_cast<size_t>(kind)]);
    }
    info.engineer = CToolSettings::LoadPointCheckSetting().engineer;
    info.pointList = pointList;
    info.dateMs = CheckNowMs();
    return info;
}

// Builds header, counts, the listed points, the points outside the list and the signatures, in
// that order. The print flag changes only the two point tables, where it must select headings and
// cells together.
Document CheckRecord(const CPointCheck& check, const CheckRecordInfo& info, bool forPrint) {
    Document d;
    d.title = kTitle;
    d.header = {{"设备", info.device},
                {"参数", info.parameters},
                {"点表", info.pointList},
                {"日期", CheckTimeText(info.dateMs)},
                {"调试人员", info.engineer}};

    d.counts.columns = {"类型", "点数"};
    // The state headings run in numeric order, the same order in which countRow appends its
    // numbers.
    for (int s = 0; s < kCheckStateCount; ++s) {
        d.counts.columns.push_back(CheckStateText(static_cast<CheckState>(s)));
    }
    // A negative kind means the total: the listed points of all kinds are added up, and the same
    // -1 is passed on to Count for the state cells.
    auto countRow = [&](int kind, const std::string& label) {
        TableRow row;
        row.cells.push_back(label);
        int listed = 0;
        for (int k = 0; k < kPointKindCount; ++k) {
            if (kind < 0 || k == kind) listed += check.ListedCount(k);
        }
        row.cells.push_back(std::to_string(listed));
        for (int s = 0; s < kCheckStateCount; ++s) {
            row.cells.push_back(std::to_string(check.Count(kind, static_cast<CheckState>(s))));
        }
        return row;
    };
    for (int kind = 0; kind < kPointKindCount; ++kind) {
        // Kinds without listed points get no row; the total below is added regardless.
        if (check.ListedCount(kind) > 0) d.counts.rows.push_back(countRow(kind, KindText(kind)));
    }
    d.counts.rows.push_back(countRow(-1, "合计"));
    TableRow outside;
    outside.cells = {"点表外", std::to_string(check.Unlisted().size())};
    d.counts.rows.push_back(outside);

    Section listed;
    listed.title = "点表";
    Table points;
    points.columns = forPrint ? kPrintColumns : kPointColumns;
    for (const CheckRow& r : check.Rows()) {
        points.rows.push_back({forPrint ? PrintCells(r) : RowCells(r), ToneOf(r.State())});
    }
    listed.AddTable(std::move(points));
    d.sections.push_back(std::move(listed));

    Section unlisted;
    unlisted.title = "点表外";
    // A sentence replaces the table when there are no such points, so the section still states the
    // result.
    if (check.Unlisted().empty()) {
        unlisted.AddParagraph("设备未发送点表外的点。");
    } else {
        Table table;
        table.columns = forPrint ? kPrintColumns : kPointColumns;
        for (const UnlistedPoint& p : check.Unlisted()) {
            table.rows.push_back(
                {forPrint ? PrintUnlistedCells(p) : UnlistedCells(p), Tone::Warning});
        }
        unlisted.AddTable(std::move(table));
    }
    d.sections.push_back(std::move(unlisted));
    d.signatures = {"调试人员", "验收人员"};
    return d;
}

bool WriteCheckCsv(const CPointCheck& check, const std::string& path, std::string& error) {
    // Binary mode keeps the "\r\n" written below from being translated again on Windows; an
    // existing file is emptied.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        error = path + ": 无法创建文件";
        return false;
    }
    out << platform::kUtf8Bom;
    auto line = [&out](const std::vector<std::string>& cells) {
        for (size_t i = 0; i < cells.size(); ++i) out << (i ? "," : "") << CsvField(cells[i]);
        out << "\r\n";
    };
    line(kPointColumns);
    for (const CheckRow& r : check.Rows()) line(RowCells(r));
    for (const UnlistedPoint& p : check.Unlisted()) line(UnlistedCells(p));
    // Output is buffered, so a full disk may only show here; without the flush the function could
    // report success for an incomplete file.
    if (!out.flush()) {
        error = path + ": 写入失败";
        return false;
    }
    return true;
}

bool IsPdfPath(const std::string& path) {
    return Extension(path) == ".pdf";
}

bool IsCheckRecordPath(const std::string& path) {
    const std::string ext = Extension(path);
    return ext == ".xlsx" || ext == ".pdf" || ext == ".csv";
}

// The CSV branch does not use the record info, as that format has no header block. Only the PDF
// asks for the narrow tables. An unknown extension sets the error before any file is opened.
bool WriteCheckRecord(const CPointCheck& check, const CheckRecordInfo& info,
                      const std::string& path, std::string& error) {
    const std::string ext = Extension(path);
    if (ext == ".csv") return WriteCheckCsv(check, path, error);
    if (ext == ".xlsx") return WriteXlsx(CheckRecord(check, info), path, error);
    if (ext == ".pdf") return WritePdf(CheckRecord(check, info, true), path, error);
    error = path + ": 记录的类型由扩展名决定（.xlsx、.pdf 或 .csv）";
    return false;
}

}  // namespace orvo::report
