/*
 * Checks how a table of points, xlsx or CSV, becomes a PointList, how a column mapping is
 * remembered, and how an imported list is stored and read back. The import tests build or pick a
 * file, run ImportPointList on it and compare the points in order through ExpectPoints; rejected
 * rows are compared as text through ProblemTexts. A bad row lands in the problems while the import
 * still succeeds. The import fails as a whole when the file is missing, is no workbook or has no
 * header it can match. The last tests check the number, kind and cell-name helpers on their own.
 */
#include "config/point_list.h"

#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <filesystem>
#include <fstream>

#include "config/xlsx_reader.h"
#include "platform/text_encoding.h"
#include "support/temp_config.h"

namespace orvo {
namespace {

using test::TempConfig;

// ORVO_SOURCE_DIR comes from the build, so the data files are found whatever folder the tests run
// in.
std::string Fixture(const std::string& name) {
    return std::string(ORVO_SOURCE_DIR) + "/tests/config/data/" + name;
}

// Binary mode keeps CR LF and GBK bytes exactly as given on every platform. The stream is a
// temporary that closes at the end of the statement, so the file is complete before an import
// opens it.
void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The finished texts are compared, so a test also pins the sheet name, the row number and the
// order of the problems.
std::vector<std::string> ProblemTexts(const PointList& list) {
    std::vector<std::string> texts;
    for (const ListProblem& p : list.problems) texts.push_back(p.Text());
    return texts;
}

// A point as the test expects it: kind, number, address, name.
struct Expected {
    // 0 to 4 stand for 遥信, 遥测, 遥脉, 遥控 and 遥调, the order in which the import's own message lists
    // them.
    int kind;
    int32_t point;
    int64_t address;
    std::string name;
};

// Compares by position, so the order of the points counts too. The ASSERT leaves only this helper:
// it keeps the loop from reading past a shorter list, but the calling test goes on.
void ExpectPoints(const PointList& list, const std::vector<Expected>& expected) {
    ASSERT_EQ(list.points.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const ListedPoint& p = list.points[i];
        EXPECT_EQ(p.kind, expected[i].kind) << i;
        EXPECT_EQ(p.point, expected[i].point) << i;
        EXPECT_EQ(p.address, expected[i].address) << i;
        EXPECT_EQ(p.name, expected[i].name) << i;
    }
}

// The workbook LibreOffice wrote (scripts/make-point-list-fixture.sh): shared
// strings with rich-text runs, styles and number formats, a point number
// stored as text, a formula, a title row above the header, one sheet per
// kind, a sheet with a kind column and addresses, and a notes sheet.
TEST(PointListImport, WorkbookWrittenByAnotherProgram) {
    TempConfig config;
    PointList list;
    std::string error;
    ASSERT_TRUE(ImportPointList(Fixture("point_list_office.xlsx"), kDefaultBases, list, error))
        << error;
    // An address is the base of the kind plus the point number: kind 3 starts at 0x6001, so its
    // point 1 has 0x6002. The points stay in the order they were read and are not sorted by kind,
    // which is why kind 3 stands before kind 2.
    ExpectPoints(list, {
                           {0, 0, 1, "断路器合位"},
                           {0, 1, 2, "隔离刀闸"},  // two rich-text runs; number stored as text
                           {0, 2, 3, "接地刀闸"},  // shown as 2.00
                           {1, 0, 0x4001, "A相电压"},
                           {1, 1, 0x4002, "B相电压"},  // a formula's cached result
                           {1, 2, 0x4003, "频率"},
                           {3, 0, 0x6001, "1号断路器"},
                           {3, 1, 0x6002, "2号断路器"},  // address 0x6002 as text
                           {2, 0, 0x6401, "正向有功电度"},
                       });
    EXPECT_EQ(list.points[0].states, (std::vector<std::string>{"分", "合"}));
    // The flag inverts the value before the word is picked: 1 selects the second word, 合, and
    // inverted it selects the first, 分.
    EXPECT_EQ(list.points[0].StateWord(1, false), "合");
    EXPECT_EQ(list.points[0].StateWord(1, true), "分");
    EXPECT_EQ(list.points[3].unit, "kV");
    EXPECT_TRUE(list.points[4].hasLimits);
    EXPECT_EQ(list.points[4].low, -10);
    EXPECT_EQ(list.points[4].high, 250);
    EXPECT_EQ(list.points[5].low, 45);      // full-width tilde
    EXPECT_EQ(list.points[6].feedback, 0);  // by address: status base 1
    EXPECT_EQ(list.points[7].feedback, 1);
    // Find takes a kind and a point number and returns the position in points, not the number:
    // point 1 of kind 3 is the eighth entry, so 7. An absent point gives -1.
    EXPECT_EQ(list.Find(3, 1), 7);
    EXPECT_EQ(list.Find(0, 3), -1);
    // The import returned true despite these. Of two rows with the same kind and number the
    // earlier one is kept, and the message names its row.
    EXPECT_EQ(
        ProblemTexts(list),
        (std::vector<std::string>{
            "工作表 遥信 第 7 行: 点号不是非负整数: abc",
            "工作表 遥信 第 8 行: 重复的点: 遥信 点号 1，第 4 行已有",
            "工作表 遥测 第 5 行: 范围无法识别: 高~低（如 0~100）",
            "工作表 遥控 第 5 行: 类型无法识别: 遥X（应为遥信、遥测、遥脉、遥控、遥调或 0~4）",
            "工作表 说明: 没有找到表头（名称，点号或地址），未读取",
        }));
}

// A workbook made here with the writing library, in its normal mode (shared
// strings) and in its constant-memory mode (inline strings).
TEST(PointListImport, WorkbookFromTheWritingLibrary) {
    for (const bool constantMemory : {false, true}) {
        TempConfig config;
        const std::string path = (config.Root() / "list.xlsx").string();
        lxw_workbook_options options{};
        options.constant_memory = constantMemory ? LXW_TRUE : LXW_FALSE;
        options.tmpdir = nullptr;
        lxw_workbook* book = workbook_new_opt(path.c_str(), &options);
        lxw_worksheet* sheet = workbook_add_worksheet(book, "点表");
        const char* header[] = {"类型", "点号", "名称", "单位", "范围", "反馈点", "超时"};
        // In constant-memory mode the library flushes a row once a later one is started, so the
        // cells have to be written row by row from the top.
        for (int c = 0; c < 7; ++c) worksheet_write_string(sheet, 0, c, header[c], nullptr);
        worksheet_write_string(sheet, 1, 0, "遥信", nullptr);
        worksheet_write_number(sheet, 1, 1, 10, nullptr);
        worksheet_write_string(sheet, 1, 2, "1号主变高压侧开关", nullptr);
        worksheet_write_string(sheet, 1, 4, "分/合", nullptr);
        // The kind may be a number as well as a word: 1 means 遥测 here, while the row above spells
        // out 遥信.
        worksheet_write_number(sheet, 2, 0, 1, nullptr);
        worksheet_write_number(sheet, 2, 1, 3, nullptr);
        worksheet_write_string(sheet, 2, 2, "母线电压", nullptr);
        worksheet_write_string(sheet, 2, 3, "kV", nullptr);
        worksheet_write_string(sheet, 2, 4, "0~12.5", nullptr);
        worksheet_write_string(sheet, 3, 0, "遥控", nullptr);
        worksheet_write_number(sheet, 3, 1, 2, nullptr);
        worksheet_write_string(sheet, 3, 2, "开关遥控", nullptr);
        worksheet_write_number(sheet, 3, 5, 10, nullptr);
        worksheet_write_number(sheet, 3, 6, 15, nullptr);
        // This row has a name but neither a number nor an address, so nothing identifies the
        // point. The library counts rows from 0 and the messages from 1: row 4 here is reported as
        // 第 5 行.
        worksheet_write_string(sheet, 4, 0, "遥控", nullptr);
        worksheet_write_string(sheet, 4, 2, "没有点号", nullptr);
        worksheet_write_string(sheet, 5, 0, "遥测", nullptr);
        worksheet_write_number(sheet, 5, 1, 4, nullptr);
        worksheet_write_number(sheet, 5, 5, 1, nullptr);
        // Closing is what writes the file, and it also frees the workbook, so it must come before
        // the import and book must not be used afterwards.
        ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);

        PointList list;
        std::string error;
        ASSERT_TRUE(ImportPointList(path, kDefaultBases, list, error)) << error;
        ExpectPoints(list, {{0, 10, 11, "1号主变高压侧开关"},
                            {1, 3, 0x4004, "母线电压"},
                            {3, 2, 0x6003, "开关遥控"}});
        EXPECT_EQ(list.points[1].high, 12.5);
        // This sheet identifies points by 点号, and its feedback column is read the same way: 10
        // stays point 10. Read as an address with the status base 1 it would be 9.
        EXPECT_EQ(list.points[2].feedback, 10);
        EXPECT_EQ(list.points[2].timeoutS, 15);
        EXPECT_EQ(ProblemTexts(list), (std::vector<std::string>{
                                          "工作表 点表 第 5 行: 缺少点号",
                                          "工作表 点表 第 6 行: 只有遥控有反馈点: 1",
                                      }))
            << "constant memory " << constantMemory;
    }
}

TEST(PointListImport, CsvInGbkAndUtf8) {
    const std::string text =
        "类型,点号,地址,名称,范围\r\n"
        "遥信,0,,\"开关,合位\",分/合\r\n"
        "遥测,,16386,电流,0~600\r\n"
        "\r\n"
        "遥测,2,16000,电压,\r\n"
        "遥信,-1,,负点号,\r\n"
        "4,1,,设点,\r\n"
        "遥测,5,,功率,600~0\r\n";
    // The import is not told the encoding, so it has to find it from the bytes; the three files
    // must give the same points and problems.
    const struct {
        const char* name;
        std::string bytes;
    } encodings[] = {
        {"GBK", platform::Utf8ToGbk(text)},
        {"UTF-8 with BOM", std::string(platform::kUtf8Bom) + text},
        {"UTF-8", text},
    };
    for (const auto& e : encodings) {
        TempConfig config;
        const std::string path = (config.Root() / "list.csv").string();
        WriteBytes(path, e.bytes);
        PointList list;
        std::string error;
        ASSERT_TRUE(ImportPointList(path, kDefaultBases, list, error)) << error;
        ExpectPoints(list, {{0, 0, 1, "开关,合位"}, {1, 1, 16386, "电流"}, {4, 1, 0x6202, "设点"}});
        EXPECT_EQ(ProblemTexts(list), (std::vector<std::string>{
                                          "第 5 行: 地址 16000 与点号 2 不符（应为 16387）",
                                          "第 6 行: 点号不是非负整数: -1",
                                          "第 8 行: 范围无法识别: 600~0（如 0~100）",
                                      }))
            << e.name;
    }
}

TEST(PointListImport, FilesWithoutAHeaderOrNotAWorkbook) {
    TempConfig config;
    // The second file starts with the signature of a ZIP entry, which a real xlsx has too, so
    // looking at the first four bytes is not enough to refuse it.
    const struct {
        const char* name;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"no.csv", "a,b,c\n1,2,3\n", "没有找到表头"},
        {"broken.xlsx", std::string("PK\x03\x04", 4) + "garbage", "不是 Excel 文件"},
    };
    for (const auto& c : cases) {
        const std::string path = (config.Root() / c.name).string();
        WriteBytes(path, c.bytes);
        PointList list;
        std::string error;
        EXPECT_FALSE(ImportPointList(path, kDefaultBases, list, error)) << c.name;
        // Only a part of the message is compared, so the words around it may change.
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    PointList list;
    std::string error;
    EXPECT_FALSE(
        ImportPointList((config.Root() / "missing.csv").string(), kDefaultBases, list, error));
}

// A layout without the default names reads once mapped, and the mapping is
// found again for another file of the same layout.
TEST(PointListImport, MappingRememberedPerLayout) {
    TempConfig config;
    const std::string first = (config.Root() / "a.csv").string();
    const std::string second = (config.Root() / "b.csv").string();
    const std::string other = (config.Root() / "c.csv").string();
    WriteBytes(first, "序号,信息体地址,描述\n1,0x6001,开关一\n");
    WriteBytes(second, "序号,信息体地址,描述\n1,0x6003,开关三\n2,24580,开关四\n");
    WriteBytes(other, "编号,信息体地址,描述\n1,0x6003,开关三\n");

    PointList list;
    std::string error;
    ASSERT_FALSE(ImportPointList(first, kDefaultBases, list, error));

    PointListMapping mapping;
    SheetMapping sheet;
    // The header row is counted from 1 but the columns from 0, so Address = 1 is the second
    // column, 信息体地址.
    sheet.headerRow = 1;
    // The file has no kind column, so the mapping gives one kind for the whole sheet. The 序号
    // column stays unmapped: its 1 is not the point number, which follows from the address as
    // 0x6001 - 0x6001 = 0.
    sheet.kind = 3;
    sheet.Column(ListField::Address) = 1;
    sheet.Column(ListField::Name) = 2;
    mapping.sheets.push_back(sheet);
    ASSERT_TRUE(ImportPointList(first, kDefaultBases, list, error, &mapping)) << error;
    ExpectPoints(list, {{3, 0, 0x6001, "开关一"}});

    xlsx::Workbook book;
    // ReadTableFile fills a Workbook from a CSV as well, so one LayoutKey serves both formats.
    ASSERT_TRUE(ReadTableFile(first, book, error));
    ASSERT_TRUE(RememberMapping(LayoutKey(book), mapping));

    // No mapping is passed now, so the remembered one must be found. The data rows differ from the
    // first file, so the key cannot depend on them. The list is replaced, not extended: two points
    // remain, and 24580 is 0x6004, hence point 3.
    ASSERT_TRUE(ImportPointList(second, kDefaultBases, list, error)) << error;
    ExpectPoints(list, {{3, 2, 0x6003, "开关三"}, {3, 3, 24580, "开关四"}});
    // Only the heading of the unmapped first column differs, 编号 instead of 序号, and that already
    // makes it another layout.
    EXPECT_FALSE(ImportPointList(other, kDefaultBases, list, error)) << "another layout";
}

TEST(PointListImport, StoredListReadsBackWithProtocolBases) {
    TempConfig config;
    const std::string csv = (config.Root() / "l.csv").string();
    WriteBytes(csv, "类型,地址,名称,范围,反馈点\n遥控,101,开关,分/合,5\n遥测,1001,电压,1~2,\n");
    // The bases are indexed by kind, so 101 belongs to kind 3 and 1001 to kind 1. Both addresses
    // below equal their base and give point 0; feedback address 5 less the status base 1 gives
    // point 4.
    const KindBases bases = {1, 1001, 2001, 101, 201};
    PointList list;
    std::string error;
    ASSERT_TRUE(ImportPointList(csv, bases, list, error)) << error;
    ExpectPoints(list, {{3, 0, 101, "开关"}, {1, 0, 1001, "电压"}});
    EXPECT_EQ(list.points[0].feedback, 4);

    const std::string path = PointListPath("iec101_master");
    EXPECT_EQ(std::filesystem::path(path).parent_path(), config.Dir());
    ASSERT_TRUE(SavePointList(path, list));
    PointList back;
    // Loading takes no bases, so the stored list must carry numbers and addresses already worked
    // out.
    ASSERT_TRUE(LoadPointList(path, back));
    ExpectPoints(back, {{3, 0, 101, "开关"}, {1, 0, 1001, "电压"}});
    EXPECT_EQ(back.source, csv);
    EXPECT_EQ(back.points[0].states, list.points[0].states);
    EXPECT_EQ(back.points[0].feedback, 4);
    EXPECT_EQ(back.points[1].high, 2);
    EXPECT_EQ(back.Find(1, 0), 1);
    // Names is indexed by kind and then by point number, unlike points, which is indexed by
    // position.
    EXPECT_EQ(back.Names()[3].at(0), "开关");
    EXPECT_FALSE(LoadPointList(PointListPath("iec104_master"), back));
}

TEST(PointListText, WholeNumbersAndKinds) {
    // Decimal, 0x and a trailing H are accepted, and so is a decimal or exponent form with a whole
    // value, as in 12.0 or 1e3. Full-width digits and inner spaces are refused. -3 passes here;
    // the import itself turns negative point numbers away.
    const struct {
        const char* text;
        std::optional<int64_t> whole;
    } wholes[] = {
        {"16385", 16385}, {" 12 ", 12}, {"0x4001", 0x4001}, {"4001H", 0x4001},
        {"12.0", 12},     {"12.5", {}}, {"", {}},           {"1e3", 1000},
        {"0xZZ", {}},     {"１２", {}}, {"-3", -3},         {"3 4", {}},
    };
    for (const auto& w : wholes) EXPECT_EQ(WholeFromText(w.text), w.whole) << w.text;
    // A kind is one of the words, an abbreviation in either case, or a bare digit from 0 to 4. 1.0
    // gives -1 although WholeFromText accepts such forms, so the two readers are not
    // interchangeable.
    const struct {
        const char* text;
        int kind;
    } kinds[] = {{"遥信", 0}, {"遥调", 4}, {"yc", 1},  {"YM", 2}, {"3", 3},
                 {"5", -1},   {"1.0", -1}, {"遥", -1}, {"", -1}};
    for (const auto& k : kinds) EXPECT_EQ(KindFromText(k.text), k.kind) << k.text;
}

TEST(XlsxReader, CellNamesAndNumbers) {
    // Columns count from 0, but the letters have no zero digit: after Z at 25 comes AA at 26, not
    // BA. XFD is the last column an xlsx sheet can have.
    EXPECT_EQ(xlsx::ColumnName(0), "A");
    EXPECT_EQ(xlsx::ColumnName(25), "Z");
    EXPECT_EQ(xlsx::ColumnName(26), "AA");
    EXPECT_EQ(xlsx::ColumnName(16383), "XFD");
    EXPECT_EQ(xlsx::NumberText(16385), "16385");
    EXPECT_EQ(xlsx::NumberText(0.1), "0.1");
    // Negative zero equals zero but would normally print with its sign, so it needs a case of its
    // own.
    EXPECT_EQ(xlsx::NumberText(-0.0), "0");
    EXPECT_EQ(xlsx::NumberText(1e20), "1e+20");
}

}  // namespace
}  // namespace orvo
