/*
 * Checks how point descriptions travel between CSV files and maps from point number to text. The
 * first tests feed raw text to ReadDescriptions; the later ones write and read files in a private
 * configuration folder and compare exact bytes, so the UTF-8 mark, the quoting and the CR LF line
 * ends are all part of what is expected. CPointDescriptions is tested on top of these functions,
 * with one map and one file per kind of point. Its messages are read from a recorded output pane,
 * which TakeOutput empties, so each check sees only the lines posted since the last call.
 */
#include "config/point_descriptions.h"

#include <gtest/gtest.h>

#include "config_fixture.h"
#include "platform/text_encoding.h"
#include "runtime/records.h"
#include "support/message_box_recorder.h"

namespace orvo {
namespace {

// The first line that is not blank is dropped as the header, even when it looks like data. Quotes
// count only if the closing one ends the field. Otherwise they are plain text and the line is
// split at its first comma, so `"open,rest` gives `"open`.
TEST(ReadDescriptions, LineRules) {
    const struct {
        const char* name;
        const char* file;
        DescriptionMap expected;
    } cases[] = {
        {"header eaten whatever it says", "1,first\n2,second\n", {{2, "second"}}},
        {"extra fields ignored", "点号,描述\n12,Breaker A,extra\n", {{12, "Breaker A"}}},
        {"no comma skipped", "h\n12\n13,ok\n", {{13, "ok"}}},
        {"text before the comma gives 0", "h\nx1,Pump\n", {{0, "Pump"}}},
        {"later line wins", "h\n7,old\n7,new\n", {{7, "new"}}},
        {"trimmed, blank lines skipped, CR LF",
         "\r\n  \r\nh\r\n\r\n  5 ,  Valve 1  \r\n",
         {{5, "Valve 1"}}},
        {"sign and leading blanks", "h\n -3,neg\n+4,pos\n", {{-3, "neg"}, {4, "pos"}}},
        {"empty description", "h\n9,\n", {{9, ""}}},
        {"no final line break", "h\n1,a", {{1, "a"}}},
        {"quoted with comma and quote",
         "h\n3,\"Feeder 1, \"\"North\"\"\",val\n",
         {{3, "Feeder 1, \"North\""}}},
        {"quoted keeps inner blanks", "h\n4, \"  padded \" \n", {{4, "  padded "}}},
        {"quoted number", "h\n\"8\",x\n", {{8, "x"}}},
        {"unclosed quote read plainly", "h\n5,\"open,rest\n", {{5, "\"open"}}},
        {"quote not ending the field read plainly",
         "h\n6,\"Main\" breaker,v\n",
         {{6, "\"Main\" breaker"}}},
        {"only a header", "点号,描述\n", {}},
        {"empty file", "", {}},
    };
    for (const auto& c : cases) {
        // A new map for each case, since the comparison covers the whole map and entries of an
        // earlier case would break it.
        DescriptionMap map;
        ReadDescriptions(c.file, map);
        EXPECT_EQ(map, c.expected) << c.name;
    }
}

TEST(ReadDescriptions, GbkFileReadsAsUtf8) {
    const std::string utf8 = "点号,描述\r\n1,断路器合位\r\n2,主变压器\r\n";
    const std::string gbk = platform::Utf8ToGbk(utf8);
    // Guards the test's own input: if the GBK bytes happened to be valid UTF-8, reading them would
    // not exercise the conversion.
    ASSERT_FALSE(platform::IsValidUtf8(gbk));
    DescriptionMap map;
    ReadDescriptions(gbk, map);
    EXPECT_EQ(map, (DescriptionMap{{1, "断路器合位"}, {2, "主变压器"}}));
    // A BOM in front of UTF-8 is not part of the header.
    map.clear();
    ReadDescriptions("\xEF\xBB\xBF" + utf8, map);
    EXPECT_EQ(map.size(), 2u);
}

// Gives each test its own configuration folder and output pane; Path names a file in that folder,
// while root_ lies outside it.
class PointFilesTest : public test::ConfigFixture {};

TEST_F(PointFilesTest, WrittenFilesOpenAsASpreadsheetWouldReadThem) {
    // A spreadsheet takes a CSV as UTF-8 only when it starts with the mark;
    // the rest must then be valid UTF-8 throughout.
    ASSERT_TRUE(SaveDescriptionFile(Path("yx.csv"), {{1, "断路器合位"}}));
    ASSERT_TRUE(WriteTableFile(Path("out.csv"), {{"1", "主变压器", "合"}}));
    for (const char* name : {"yx.csv", "out.csv"}) {
        const std::string bytes = ReadFile(Path(name));
        // Must stop the test when it fails, because substr(3) throws on a shorter string.
        ASSERT_GE(bytes.size(), 3u) << name;
        EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF") << name;
        EXPECT_TRUE(platform::IsValidUtf8(bytes.substr(3))) << name;
        // The search starts behind the first mark, so it finds only a second one.
        EXPECT_EQ(bytes.find("\xEF\xBB\xBF", 3), std::string::npos) << "one mark only";
    }
    EXPECT_NE(ReadFile(Path("out.csv")).find("主变压器,合\r\n"), std::string::npos);
}

TEST_F(PointFilesTest, EachFileIsDecodedOnItsOwnMerits) {
    const std::string utf8 = "点号,描述\r\n1,断路器合位\r\n2,主变压器\r\n";
    const struct {
        const char* name;
        std::string bytes;
        DescriptionMap expected;
        std::string warning;  // what the output pane says, empty for nothing
    } cases[] = {
        {"UTF-8", utf8, {{1, "断路器合位"}, {2, "主变压器"}}, ""},
        {"UTF-8 with a mark", "\xEF\xBB\xBF" + utf8, {{1, "断路器合位"}, {2, "主变压器"}}, ""},
        {"GBK from Windows", platform::Utf8ToGbk(utf8), {{1, "断路器合位"}, {2, "主变压器"}}, ""},
        // One bad byte no longer turns a UTF-8 file into GBK: it alone is replaced.
        {"UTF-8 with a bad byte",
         "点号,描述\r\n1,断路器合位\r\n2,主变\xFF压器\r\n",
         {{1, "断路器合位"}, {2, "主变\xEF\xBF\xBD压器"}},
         ": 第 3 行起有 1 个字节不是有效的 UTF-8，已替换为 \xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        // Drops lines left over from the case before, so the count below belongs to this file
        // alone.
        TakeOutput();
        WriteFile("in.csv", c.bytes);
        DescriptionMap map;
        ASSERT_TRUE(LoadDescriptionFile(Path("in.csv"), map)) << c.name;
        EXPECT_EQ(map, c.expected) << c.name;
        const auto out = TakeOutput();
        if (c.warning.empty()) {
            EXPECT_TRUE(out.empty()) << c.name;
        } else {
            // Stops the test before out[0] is read from an empty list.
            ASSERT_EQ(out.size(), 1u) << c.name;
            EXPECT_EQ(out[0].text, Path("in.csv") + c.warning) << c.name;
            EXPECT_EQ(out[0].colour, COLOR_RED) << c.name;
        }
    }
}

// A leading blank needs quotes because the reader trims unquoted fields. Line breaks are not
// quoted but replaced, CR and LF by one blank each, which keeps a record on a single line.
TEST(CsvField, QuotesOnlyWhatNeedsIt) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"plain", "plain"},
        {"合位", "合位"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {" lead", "\" lead\""},
        {"two\r\nlines", "two  lines"},
    };
    for (const auto& c : cases) EXPECT_EQ(CsvField(c.in), c.out) << c.in;
}

TEST_F(PointFilesTest, DescriptionFileRoundTripInAscendingOrder) {
    // The numbers are chosen to tell numeric order from text order: sorted as text, 10 would come
    // before 2.
    DescriptionMap map{{10, "ten"}, {-1, "minus"}, {2, "a,b"}, {3, "q\"uote"}, {4, "中文"}};
    ASSERT_TRUE(SaveDescriptionFile(Path("yx.csv"), map));
    EXPECT_EQ(ReadFile(Path("yx.csv")),
              "\xEF\xBB\xBF点号,描述\r\n-1,minus\r\n2,\"a,b\"\r\n3,\"q\"\"uote\"\r\n4,中文\r\n10,"
              "ten\r\n");
    // The entry 99 must be gone afterwards: a successful load replaces the map and does not merge
    // into it.
    DescriptionMap back{{99, "dropped"}};
    ASSERT_TRUE(LoadDescriptionFile(Path("yx.csv"), back));
    EXPECT_EQ(back, map);
}

TEST_F(PointFilesTest, MissingFileLeavesTheMapAlone) {
    DescriptionMap map{{1, "kept"}};
    // A load that cannot open its file returns false before touching the map, so the caller keeps
    // what it had.
    EXPECT_FALSE(LoadDescriptionFile(Path("absent.csv"), map));
    EXPECT_EQ(map, (DescriptionMap{{1, "kept"}}));
    // Saving to a path does not create missing folders; CPointDescriptions::Save does that for the
    // configuration folder.
    EXPECT_FALSE(SaveDescriptionFile(root_ + "/no/such/dir/yx.csv", map));
}

TEST_F(PointFilesTest, ExportedTableKeepsItsColumnsAndImportsBack) {
    // Rows are written in the order given, here 5, 1, 7, not sorted as description files are.
    // `1,234.5` is quoted for its comma, and an empty value still leaves its separator.
    std::vector<PointTableRow> rows{
        {"5", "Bus 1, section A", "1,234.5"}, {"1", "plain", "合"}, {"7", "say \"on\"", ""}};
    ASSERT_TRUE(WriteTableFile(Path("out.csv"), rows));
    EXPECT_EQ(ReadFile(Path("out.csv")),
              "\xEF\xBB\xBF点号,描述,值\r\n5,\"Bus 1, section A\",\"1,234.5\"\r\n1,plain,合\r\n"
              "7,\"say \"\"on\"\"\",\r\n");
    DescriptionMap map;
    ASSERT_TRUE(LoadDescriptionFile(Path("out.csv"), map));
    // The import takes number and description and ignores the value column, so an exported table
    // can serve as a description file.
    EXPECT_EQ(map, (DescriptionMap{{1, "plain"}, {5, "Bus 1, section A"}, {7, "say \"on\""}}));
}

TEST_F(PointFilesTest, KindsHaveTheirLabelsAndFiles) {
    const char* labels[] = {"遥信", "遥测", "遥脉", "遥控", "遥调"};
    const char* files[] = {"yx.csv", "yc.csv", "ym.csv", "yk.csv", "yt.csv"};
    // The kind is an index, and both arrays follow its order. A new kind needs an entry in each,
    // as the loop runs to kPointKindCount.
    for (int kind = 0; kind < kPointKindCount; ++kind) {
        EXPECT_STREQ(PointKindLabel(kind), labels[kind]);
        EXPECT_EQ(CPointDescriptions::PathOf(kind), Path(files[kind]));
    }
    // Kinds out of range give null for the label and the file name, but an empty string for the
    // path.
    EXPECT_EQ(PointKindLabel(5), nullptr);
    EXPECT_EQ(PointKindFileName(-1), nullptr);
    EXPECT_EQ(CPointDescriptions::PathOf(5), "");
}

TEST_F(PointFilesTest, ImportReplacesTheMapAndItsFileAndCountsPointsOnce) {
    CPointDescriptions d;
    WriteFile("yk.csv", "点号,描述\r\n1,old\r\n");
    d.LoadAll();
    EXPECT_EQ(d.Lookup(3, 1), "old");

    const std::string source = root_ + "/import.csv";
    {
        std::ofstream out(source, std::ios::binary);
        // The source is GBK and names point 7 twice. The later line wins, so the message counts 2
        // points and not 3 lines.
        out << platform::Utf8ToGbk("点号,描述\r\n7,开关A\r\n7,开关B\r\n8,刀闸\r\n");
    }
    ASSERT_TRUE(d.Import(3, source));
    EXPECT_EQ(d.Map(3), (DescriptionMap{{7, "开关B"}, {8, "刀闸"}}));
    // Point 1 came from the old file and is gone; looking up an unknown point gives an empty
    // string.
    EXPECT_EQ(d.Lookup(3, 1), "");
    auto lines = TakeOutput();
    // Exactly one line also shows that LoadAll above posted nothing.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "导入遥控描述成功，共2条");
    EXPECT_EQ(lines[0].colour, COLOR_GREEN);
    // The imported descriptions became the kind's file, in UTF-8.
    EXPECT_EQ(ReadFile(Path("yk.csv")), "\xEF\xBB\xBF点号,描述\r\n7,开关B\r\n8,刀闸\r\n");

    EXPECT_FALSE(d.Import(3, root_ + "/absent.csv"));
    lines = TakeOutput();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "无法打开导入文件");
    EXPECT_EQ(lines[0].colour, COLOR_RED);
    // The failed import left the two points of the earlier one in place.
    EXPECT_EQ(d.Map(3).size(), 2u);
}

TEST_F(PointFilesTest, SaveCreatesTheFolderAndRefusesBadKinds) {
    CPointDescriptions d;
    // The folder is removed first, so Save has to create it again. The map of kind 0 is still
    // empty, and the file then holds just the mark and the header.
    std::filesystem::remove_all(dir_);
    EXPECT_TRUE(d.Save(0));
    EXPECT_EQ(ReadFile(Path("yx.csv")), "\xEF\xBB\xBF点号,描述\r\n");
    EXPECT_FALSE(d.Save(5));
    EXPECT_FALSE(d.Load(-1));
    // An invalid kind gives an empty map, so callers can read from it without checking the kind
    // first.
    EXPECT_TRUE(d.Map(9).empty());
}

// A failure names the file and the reason, in a box too: the output pane may be hidden.
TEST_F(PointFilesTest, ExportReportsItsOutcome) {
    // Collects the boxes shown during this test. The last check finds only the failure there, so a
    // successful export reports to the pane alone.
    test::MessageBoxRecorder boxes;
    std::vector<PointTableRow> rows{{"1", "a", "b"}};
    EXPECT_TRUE(CPointDescriptions::Export(1, Path("t.csv"), rows));
    const std::string missing = root_ + "/no/dir/t.csv";
    EXPECT_FALSE(CPointDescriptions::Export(1, missing, rows));
    auto lines = TakeOutput();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "导出遥测数据成功");
    EXPECT_EQ(lines[0].colour, COLOR_GREEN);
    // Path and system error text make up one message, used word for word in both the pane and the
    // box.
    const std::string said = "无法创建导出文件 " + missing + ": No such file or directory";
    EXPECT_EQ(lines[1].text, said);
    EXPECT_EQ(lines[1].colour, COLOR_RED);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{said});
}

}  // namespace
}  // namespace orvo
