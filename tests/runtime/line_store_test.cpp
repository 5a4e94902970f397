/*
 * Checks a store of text lines that drops its oldest lines when it exceeds a bound on lines or on
 * bytes. Appended text is split into lines, and each gets a number that stays valid while others
 * are dropped. Positions made of such a line number and a byte column are what copying and
 * searching work with, and a match's begin can be passed back to continue a search. The tests
 * build small stores by hand, and large ones where block and chunk edges matter.
 */
#include "runtime/line_store.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace orvo {
namespace {

std::vector<std::string> Lines(const CLineStore& store) {
    std::vector<std::string> out;
    // The end is one past the last line, and the loop starts at the first held line because
    // numbers do not go back to 0 after lines are dropped.
    for (uint64_t l = store.FirstLine(); l < store.EndLine(); ++l) out.emplace_back(store.Line(l));
    return out;
}

TEST(LineStore, PostedTextSplitsIntoLines) {
    const struct {
        const char* text;
        const char* prefix;
        std::vector<std::string> expected;
    } cases[] = {
        {"one\r\n", "", {"one"}},
        {"no line end", "", {"no line end"}},
        {"\r\n", "", {""}},
        {"", "", {""}},
        // A decoded frame: a header, one line per object, and the line end
        // that posting adds after the last object's own.
        {"浮点遥测: \r\n遥测点号[0]=1.000 \r\n遥测点号[1]=2.000 \r\n\r\n",
         "",
         {"浮点遥测: ", "遥测点号[0]=1.000 ", "遥测点号[1]=2.000 ", ""}},
        {"lf only\nsecond\n", "", {"lf only", "second"}},
        {"first\r\nsecond\r\n", "[12:00] ", {"[12:00] first", "second"}},
    };
    // A closing line end finishes its line and opens no new one, while empty text still makes one
    // empty line. A prefix goes on the first line only. AppendText returns how many lines it
    // added.
    for (const auto& c : cases) {
        CLineStore store(100, 1 << 20);
        EXPECT_EQ(store.AppendText(c.text, 0xFF, c.prefix), c.expected.size()) << c.text;
        EXPECT_EQ(Lines(store), c.expected) << c.text;
    }
}

TEST(LineStore, OldestLinesGoBeyondTheLineBoundAndNumbersStay) {
    CLineStore store(3, 1 << 20);
    for (int i = 0; i < 5; ++i) store.AppendLine("line " + std::to_string(i), 0x10 + i);
    EXPECT_EQ(store.FirstLine(), 2u);
    EXPECT_EQ(store.EndLine(), 5u);
    EXPECT_EQ(Lines(store), (std::vector<std::string>{"line 2", "line 3", "line 4"}));
    // A dropped number reads as empty text instead of as some other line.
    EXPECT_EQ(store.Line(1), "");
    EXPECT_EQ(store.Line(3), "line 3");
    EXPECT_EQ(store.ColourOf(4), 0x14u);
    // Three lines of six bytes; line ends are not counted.
    EXPECT_EQ(store.TextBytes(), 18u);
    EXPECT_EQ(store.Evicted(), 2u);

    store.Clear();
    EXPECT_EQ(store.Evicted(), 2u) << "a clear is no eviction";
    EXPECT_TRUE(store.Empty());
    store.AppendLine("after", 0);
    EXPECT_EQ(store.FirstLine(), 5u) << "numbers never repeat, even across a clear";
    EXPECT_EQ(store.Line(5), "after");
}

TEST(LineStore, OldestLinesGoBeyondTheByteBoundButTheNewestStays) {
    CLineStore store(100, 10);
    // Twelve bytes exceed the bound of 10, so "aaaa" goes and eight remain. The 50-byte line below
    // is over the bound by itself, yet stays because the newest line is never dropped.
    for (const char* l : {"aaaa", "bbbb", "cccc"}) store.AppendLine(l, 0);
    EXPECT_EQ(Lines(store), (std::vector<std::string>{"bbbb", "cccc"}));
    store.AppendLine(std::string(50, 'x'), 0);
    EXPECT_EQ(Lines(store), (std::vector<std::string>{std::string(50, 'x')}));
}

TEST(LineStore, MemoryFollowsTheHeldLinesAsOldChunksAreReleased) {
    CLineStore store(10000, size_t(1) << 30);
    const std::string line(100, 'f');
    // Twenty times more lines than may be held, so memory stays under the limit below only if the
    // chunks of dropped lines are given back.
    for (int i = 0; i < 200000; ++i) store.AppendLine(line, 0);
    EXPECT_EQ(store.LineCount(), 10000u);
    // 1 MB of text held; 20 MB went through.
    EXPECT_LT(store.MemoryBytes(), 2 * store.TextBytes() + 2 * CLineStore::kChunkBytes);
}

TEST(LineStore, TextBetweenPositions) {
    CLineStore store(100, 1 << 20);
    store.AppendText("alpha\r\nbeta\r\ngamma\r\n", 0);
    const struct {
        LinePos from, to;
        const char* expected;
    } cases[] = {
        {{0, 1}, {0, 3}, "lp"},
        {{0, 3}, {2, 2}, "ha\r\nbeta\r\nga"},
        {{0, 0}, {9, 0}, "alpha\r\nbeta\r\ngamma"},  // clamped to the end
        {{1, 99}, {2, 0}, "\r\n"},                   // column clamped to its line's end
        {{2, 2}, {0, 3}, ""},
    };
    // The range is half open: columns 1 to 3 of "alpha" give "lp". The separator passed in stands
    // between lines and is not added after the last one. A range whose end lies before its start
    // gives nothing.
    for (const auto& c : cases) {
        EXPECT_EQ(store.Text(c.from, c.to, "\r\n"), c.expected)
            << c.from.line << ":" << c.from.column;
    }
}

TEST(LineStore, FindIgnoresCaseMovesForwardAndStaysInsideLines) {
    CLineStore store(100, 1 << 20);
    store.AppendText("68 04 43 00\r\nRECV ab\r\nxa\r\nbx\r\n报文 ab AB\r\n", 0);
    const struct {
        const char* needle;
        LinePos from;
        std::optional<LinePos> begin;
    } cases[] = {
        {"recv", {0, 0}, LinePos{1, 0}},       {"AB", {0, 0}, LinePos{1, 5}},
        {"ab", {1, 5}, LinePos{1, 5}},   // at the start position itself
        {"ab", {1, 6}, LinePos{4, 7}},   // from the end of a match: the next one
        {"ab", {4, 8}, LinePos{4, 10}},  // same line, later
        {"ab", {4, 11}, std::nullopt},         {"ab\nxa", {0, 0}, LinePos{1, 5}},
        {"ab\nxa\nbx", {0, 0}, LinePos{1, 5}}, {"ab\nxb", {0, 0}, std::nullopt},
        {"xa\nbx", {0, 0}, LinePos{2, 0}},     {"a\nb", {0, 0}, LinePos{2, 1}},
        {"xab", {0, 0}, std::nullopt},  // "xa" + "bx" never joins without its LF
        {"报文", {0, 0}, LinePos{4, 0}},       {"", {0, 0}, std::nullopt},
        {"43", {9, 0}, std::nullopt},  // from past the end
    };
    for (const auto& c : cases) {
        auto m = store.Find(c.needle, c.from);
        ASSERT_EQ(m.has_value(), c.begin.has_value()) << c.needle << " from " << c.from.line;
        if (!m) continue;
        EXPECT_EQ(m->begin, *c.begin) << c.needle;
        // Checks the match's end through its length: joined with one LF per line crossed, the text
        // must be as long as the needle.
        EXPECT_EQ(store.Text(m->begin, m->end, "\n").size(), std::string_view(c.needle).size())
            << c.needle;
    }
}

TEST(LineStore, FindAtEveryOffsetOfALongLineWithNearMissesBefore) {
    // Long lines take the wide path, whose block edges must not hide a match.
    for (std::string needle : {"a", "Ab", "0xFF", "#x-y", "遥测点号", "68 0e 00"}) {
        // The line holds the needle with the case of its letters flipped, so a hit also proves
        // that case is ignored. The casts matter because isalpha and its relatives are undefined
        // for negative char values, which UTF-8 bytes can be.
        std::string swapped = needle;
        for (char& c : swapped) {
            if (std::isalpha(static_cast<unsigned char>(c)))
                c = static_cast<char>(std::islower(static_cast<unsigned char>(c))
                                          ? std::toupper(static_cast<unsigned char>(c))
                                          : std::tolower(static_cast<unsigned char>(c)));
        }
        std::string decoy;  // first and last bytes right, the middle wrong
        // Only a needle of three bytes or more has a middle to spoil; for shorter ones the decoy
        // stays empty. "0xFF" becomes "0~FF".
        if (needle.size() >= 3) {
            decoy = needle;
            decoy[1] = '~';
        }
        // Forty offsets in a row shift the match across block edges. For "0xFF" at offset 5 the
        // match must begin at column 9, after the 4 bytes of decoy and 5 dots.
        for (uint32_t offset = 0; offset < 40; ++offset) {
            CLineStore store(10, 1 << 20);
            const std::string line =
                decoy + std::string(offset, '.') + swapped + std::string(50, '.');
            store.AppendLine(line, 0);
            auto m = store.Find(needle, {0, 0});
            ASSERT_TRUE(m.has_value()) << needle << " at " << offset;
            EXPECT_EQ(m->begin.column, decoy.size() + offset) << needle;
            // Starting one byte after the match must find nothing, which shows that there was only
            // the one.
            EXPECT_FALSE(store.Find(needle, {0, m->begin.column + 1})) << needle;
        }
    }
}

TEST(LineStore, FindCrossesChunksAndSkipsDroppedLines) {
    CLineStore store(6, size_t(1) << 30);
    // Three such lines with their endings are longer than a chunk, so the six held lines cannot
    // share one and the search has to move from chunk to chunk.
    const std::string filler(CLineStore::kChunkBytes / 3, '0');
    for (int i = 0; i < 10; ++i) {
        store.AppendLine(filler + (i % 5 == 2 ? "needle" : "") + std::to_string(i), 0);
    }
    // Lines 4..9 are held; "needle" is in 2 (dropped) and 7.
    auto m = store.Find("NEEDLE", store.Begin());
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->begin, (LinePos{7, static_cast<uint32_t>(filler.size())}));
    EXPECT_FALSE(store.Find("needle", {7, static_cast<uint32_t>(filler.size()) + 1}));
    EXPECT_EQ(store.Find("needle", {0, 0})->begin.line, 7u) << "a dropped start moves to the first";
}

TEST(LineStore, FindBeforeStepsBackwardsAndCountCoversEveryHeldLine) {
    CLineStore store(100, 1 << 20);
    store.AppendText("68 04 43 00\r\nRECV ab\r\nxa\r\nbx\r\n报文 ab AB\r\n", 0);
    const struct {
        const char* needle;
        LinePos before;
        std::optional<LinePos> begin;
    } cases[] = {
        {"ab", {9, 0}, LinePos{4, 10}},  // from past the end: the last one
        {"ab", {4, 10}, LinePos{4, 7}},  // one that begins at the limit is not before it
        {"ab", {4, 7}, LinePos{1, 5}},   // across lines
        {"AB", {1, 6}, LinePos{1, 5}},   // one that begins before the limit and ends after it
        {"ab", {1, 5}, std::nullopt},   {"43", {0, 7}, LinePos{0, 6}},
        {"43", {0, 6}, std::nullopt},   {"ab\nxa", {9, 0}, LinePos{1, 5}},
        {"", {9, 0}, std::nullopt},
    };
    // The limit applies to where a match begins, not where it ends. Passing a match's begin as the
    // next limit therefore steps back without finding the same one again: {4, 10}, then {4, 7},
    // then {1, 5}.
    for (const auto& c : cases) {
        auto m = store.FindBefore(c.needle, c.before);
        ASSERT_EQ(m.has_value(), c.begin.has_value()) << c.needle << " before " << c.before.line;
        if (!m) continue;
        EXPECT_EQ(m->begin, *c.begin) << c.needle;
        EXPECT_EQ(store.Text(m->begin, m->end, "\n").size(), std::string_view(c.needle).size())
            << c.needle;
    }
    const struct {
        const char* needle;
        uint64_t limit;
        uint64_t count;
    } counts[] = {
        {"ab", 100, 3}, {"AB", 2, 2},       {"a", 100, 4},  {"0", 100, 3}, {"00", 100, 1},
        {"x", 100, 2},  {"ab\nxa", 100, 1}, {"zz", 100, 0}, {"", 100, 0},
    };
    // Counting stops at the limit, so "AB" gives 2 although three are held. An empty needle counts
    // as 0, not as a match everywhere.
    for (const auto& c : counts) EXPECT_EQ(store.Count(c.needle, c.limit), c.count) << c.needle;
}

TEST(LineStore, FindBeforeAndCountSkipDroppedLinesAcrossChunks) {
    CLineStore store(6, size_t(1) << 30);
    const std::string filler(CLineStore::kChunkBytes / 3, '0');
    for (int i = 0; i < 10; ++i) {
        store.AppendLine(filler + (i % 3 == 1 ? "needle" : "") + std::to_string(i), 0);
    }
    // Lines 4..9 are held; "needle" is in 1 (dropped), 4 and 7.
    const uint32_t at = static_cast<uint32_t>(filler.size());
    EXPECT_EQ(store.Count("NEEDLE", 100), 2u);
    EXPECT_EQ(store.FindBefore("needle", store.End())->begin, (LinePos{7, at}));
    EXPECT_EQ(store.FindBefore("needle", {7, at})->begin, (LinePos{4, at}));
    EXPECT_FALSE(store.FindBefore("needle", {4, at}));
    EXPECT_FALSE(store.FindBefore("needle", {2, 99})) << "a limit among dropped lines";
}

TEST(LineStore, WriteFileEndsEveryLine) {
    // A writable array, because mkdtemp replaces the X characters in place with the name it made.
    char dir[] = "/tmp/orvo_lines_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/report.txt";
    auto read = [&] {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    };
    CLineStore store(100, 1 << 20);
    // An empty store still writes a file, with nothing in it.
    ASSERT_TRUE(store.WriteFile(path, "\r\n"));
    EXPECT_EQ(read(), "");
    store.AppendText("遥信\r\n\r\nend\r\n", 0);
    ASSERT_TRUE(store.WriteFile(path, "\r\n"));
    // The given line end follows every line, the empty one and the last included.
    EXPECT_EQ(read(), "遥信\r\n\r\nend\r\n");
    // A folder that does not exist makes the write return false.
    EXPECT_FALSE(store.WriteFile(std::string(dir) + "/missing/report.txt", "\r\n"));
    // The file goes first, since rmdir removes only an empty folder.
    unlink(path.c_str());
    rmdir(dir);
}

}  // namespace
}  // namespace orvo
