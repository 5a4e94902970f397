// The point check's record read back: the .xlsx with the reading library
// the point lists are imported with, the PDF's text with pdftotext, the CSV
// as bytes.

#include "report/check_record.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "config/xlsx_reader.h"
#include "iec60870/asdu_types.h"
#include "report/report_pdf.h"
#include "report/xlsx_writer.h"
#include "support/command_output.h"
#include "support/point_update.h"
#include "support/temp_config.h"

namespace orvo::report {
namespace {

using test::TempConfig;

using test::Update;
// A remote control's execute confirmed: the table shows "1(合)".
PointUpdate Closed(int32_t point) {
    return Update(POINT_CONTROL, point, 1, iec60870::C_SC_NA_1, PointValueKind::Command);
}

// 遥信 0 changed and confirmed, 遥信 1 never seen, 遥测 0 out of range and
// marked wrong with a note, 遥控 0 with its feedback moved, one point
// outside the list.
CPointCheck SampleCheck() {
    PointList list;
    // Returns a reference to the stored point so that the caller can set optional fields. Finish
    // with it before the next add, which may move the elements.
    auto add = [&list](int kind, int32_t point, const char* name) -> ListedPoint& {
        ListedPoint p;
        p.kind = kind;
        p.point = point;
        // The address is the point number plus its kind's base. The expectations below fix two of
        // them: 遥信 1 has address 2, and 遥控 0 has 24577.
        p.address = point + kDefaultBases[static_cast<size_t>(kind)];
        p.name = name;
        list.points.push_back(p);
        return list.points.back();
    };
    add(0, 0, "1号断路器").states = {"分", "合"};
    add(0, 1, "接地刀闸");
    ListedPoint& m = add(1, 0, "母线电压");
    m.hasLimits = true;
    m.high = 12;
    // The feedback names 遥信 0, so the change of that point to 1 after the control was executed
    // becomes the remark on this control.
    add(3, 0, "1号断路器遥控").feedback = 0;
    list.Reindex();
    CPointCheck check(list, kDefaultBases);
    const int64_t t0 = 1'797'000'000'000;  // 2026-12
    check.Observe(Update(0, 0, 0), t0);
    // ControlSent, Confirm and MarkWrong take the position in the list, not the point number: 3 is
    // 遥控 0, 0 is the breaker and 2 is the voltage. Adding a point in between shifts these.
    check.ControlSent(3);
    check.Observe(Closed(0), t0 + 1000);
    // The second value differs from the first, so this is the change that both the breaker's row
    // and the control's feedback remark report. It has to come after the execute confirmation at
    // t0 + 1000.
    check.Observe(Update(0, 0, 1), t0 + 2000);
    check.Confirm(0, t0 + 3000);
    // 13.5 is above the high limit of 12. The mark that follows takes precedence, so the summary
    // counts this point under 有误 and leaves 越限 at 0.
    check.Observe(Update(1, 0, 13.500, 0, PointValueKind::Float), t0 + 4000);
    check.MarkWrong(2, "变比错，应为 10kV/100V", t0 + 5000);
    // No listed 遥测 has number 77, so this update ends up on the sheet for points outside the list.
    check.Observe(Update(1, 77, 3.000, 0, PointValueKind::Float), t0 + 6000);
    return check;
}

CheckRecordInfo SampleInfo() {
    CheckRecordInfo info;
    info.device = "IEC 104 127.0.0.1:2404";
    info.parameters = "公共地址 1";
    info.engineer = "李工";
    info.pointList = "站点表.xlsx";
    info.dateMs = 1'797'000'000'000;
    return info;
}

// The PDF's text in reading order, blanks and line breaks taken out: a name
// wrapped inside its table cell reads as one word again.
std::string PdfText(const std::string& path) {
    std::string text = test::PdfText(path, false);
    // Expected strings must therefore be written without blanks too, such as
    // "IEC104127.0.0.1:2404" for the device.
    std::erase_if(text, [](char c) { return c == ' ' || c == '\n' || c == '\f'; });
    return text;
}

// The result points into the workbook and lives only as long as it does. Null means there is no
// sheet of that name, so callers assert before using it.
const xlsx::Sheet* SheetNamed(const xlsx::Workbook& book, const std::string& name) {
    for (const xlsx::Sheet& s : book.sheets) {
        if (s.name == name) return &s;
    }
    return nullptr;
}

TEST(CheckRecord, XlsxReadsBack) {
    TempConfig config;
    const std::string path = (config.Root() / "record.xlsx").string();
    std::string error;
    ASSERT_TRUE(WriteCheckRecord(SampleCheck(), SampleInfo(), path, error)) << error;

    xlsx::Workbook book;
    ASSERT_TRUE(xlsx::ReadWorkbook(path, book, error)) << error;
    // The third sheet, 点表外, is there because SampleCheck observes a point that is not listed.
    ASSERT_EQ(book.sheets.size(), 3u);
    const xlsx::Sheet& front = book.sheets[0];
    EXPECT_EQ(front.name, "对点记录");
    EXPECT_EQ(front.Cell(0, 0), "对点记录");
    // Header lines, then the counts by kind and state.
    EXPECT_EQ(front.Cell(2, 0), "设备");
    EXPECT_EQ(front.Cell(2, 1), "IEC 104 127.0.0.1:2404");
    EXPECT_EQ(front.Cell(6, 0), "调试人员");
    EXPECT_EQ(front.Cell(6, 1), "李工");
    // Each listed point is counted in exactly one state column, so a row's states add up to its
    // 点数. For 遥信 that is 1 unseen plus 1 confirmed, making 2.
    EXPECT_EQ(front.rows[8], (std::vector<std::string>{"类型", "点数", "未见", "已收到", "已变化",
                                                       "已确认", "有误", "越限"}));
    EXPECT_EQ(front.rows[9], (std::vector<std::string>{"遥信", "2", "1", "0", "0", "1", "0", "0"}));
    EXPECT_EQ(front.rows[10],
              (std::vector<std::string>{"遥测", "1", "0", "0", "0", "0", "1", "0"}));
    EXPECT_EQ(front.rows[11],
              (std::vector<std::string>{"遥控", "1", "0", "0", "1", "0", "0", "0"}));
    EXPECT_EQ(front.rows[12],
              (std::vector<std::string>{"合计", "4", "1", "0", "1", "1", "1", "0"}));
    // The point outside the list has its own line and is not part of the total of 4 above.
    EXPECT_EQ(front.rows[13], (std::vector<std::string>{"点表外", "1"}));
    EXPECT_EQ(front.Cell(15, 0), "调试人员：");
    EXPECT_EQ(front.Cell(17, 0), "验收人员：");

    const xlsx::Sheet* points = SheetNamed(book, "点表");
    ASSERT_NE(points, nullptr);
    EXPECT_EQ(points->Cell(1, 4), "状态");
    // The column headings are in row 1, so the point at list position i is in row i + 2. The
    // breaker, position 0, is row 2 and the control, position 3, is row 5.
    const std::vector<std::string>& breaker = points->rows[2];
    EXPECT_EQ(breaker[3], "1号断路器");
    EXPECT_EQ(breaker[4], "已确认");
    EXPECT_EQ(breaker[5], "1");
    EXPECT_EQ(breaker[9], CheckTimeText(1'797'000'002'000));   // first change
    EXPECT_EQ(breaker[10], CheckTimeText(1'797'000'003'000));  // confirmation
    EXPECT_EQ(points->Cell(3, 4), "未见");
    EXPECT_EQ(points->Cell(4, 4), "有误");
    EXPECT_EQ(points->Cell(4, 11), "变比错，应为 10kV/100V");
    EXPECT_EQ(points->Cell(5, 2), "24577");
    EXPECT_EQ(points->Cell(5, 11), "遥控已执行，反馈点变位: 合");

    const xlsx::Sheet* outside = SheetNamed(book, "点表外");
    ASSERT_NE(outside, nullptr);
    EXPECT_EQ(outside->Cell(2, 1), "77");
    // The address of an unlisted point is still worked out from the base of its kind: 77 + 16385 =
    // 16462, the figure the CSV test spells out.
    EXPECT_EQ(outside->Cell(2, 2), std::to_string(77 + kDefaultBases[1]));
    EXPECT_EQ(outside->Cell(2, 4), "点表外");
}

TEST(CheckRecord, PdfTextHasTheRecord) {
    // The shell returns non-zero when the tool is not found, and the test is then skipped instead
    // of failed.
    if (std::system("command -v pdftotext >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    // Comes before the PDF is written; the workbook and CSV tests do without it.
    EnsureGuiApplication();
    TempConfig config;
    const std::string path = (config.Root() / "record.pdf").string();
    std::string error;
    ASSERT_TRUE(WriteCheckRecord(SampleCheck(), SampleInfo(), path, error)) << error;
    const std::string text = PdfText(path);
    for (const char* expected : {"对点记录", "IEC104127.0.0.1:2404", "李工", "站点表.xlsx",
                                 "1号断路器遥控", "接地刀闸", "未见", "已确认", "有误", "变比错",
                                 "合计", "反馈点变位", "点表外", "调试人员", "验收人员"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    }
}

TEST(CheckRecord, CsvAndTheKindByExtension) {
    TempConfig config;
    // The upper-case extension checks that the format is chosen without regard to case.
    const std::string path = (config.Root() / "record.CSV").string();
    std::string error;
    ASSERT_TRUE(WriteCheckRecord(SampleCheck(), SampleInfo(), path, error)) << error;
    const std::string text = TempConfig::ReadFile(path);
    // A search limited to position 0 makes this a prefix check: the byte order mark comes first,
    // directly followed by the headings.
    EXPECT_EQ(text.rfind("\xEF\xBB\xBF类型,点号,地址,名称,状态,值,品质,次数,", 0), 0u) << text;
    // A point never seen keeps all twelve columns, with value and quality empty and a count of 0.
    // The line ends on both sides make sure that a whole row is matched.
    EXPECT_NE(text.find("\r\n遥信,1,2,接地刀闸,未见,,,0,,,,\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\n遥测,77,16462,,点表外,3.000,,1,"), std::string::npos) << text;

    // Only the extension of the last path component counts, so a folder called dir.xlsx does not
    // make its file a record.
    for (const char* bad : {"record.txt", "record", "dir.xlsx/record"}) {
        EXPECT_EQ(IsCheckRecordPath(bad), false) << bad;
    }
    EXPECT_FALSE(WriteCheckRecord(SampleCheck(), SampleInfo(),
                                  (config.Root() / "record.txt").string(), error));
    EXPECT_FALSE(
        WriteCheckRecord(SampleCheck(), SampleInfo(), "/nonexistent-folder/r.xlsx", error));
    EXPECT_NE(error.find("/nonexistent-folder/r.xlsx"), std::string::npos) << error;
}

// Excel allows at most 31 characters in a sheet name and forbids some, such as '/' and ':'. When a
// name is taken, it is shortened to make room for the suffix: 27 characters plus the 4 of " (2)"
// give 31 again.
TEST(XlsxWriter, SheetNamesExcelAccepts) {
    EXPECT_EQ(SheetName("a/b:c", {}), "a_b_c");
    EXPECT_EQ(SheetName("", {}), "Sheet");
    EXPECT_EQ(SheetName("点表", {"点表"}), "点表 (2)");
    const std::string longName(40, 'x');
    EXPECT_EQ(SheetName(longName, {}).size(), 31u);
    EXPECT_EQ(SheetName(longName, {std::string(31, 'x')}), std::string(27, 'x') + " (2)");
}

}  // namespace
}  // namespace orvo::report
