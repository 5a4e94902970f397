/*
 * Tests the reader of the protocol catalogue, from the small parsers up to the whole file.
 * ItemKindOf and the CatalogNumber functions turn attribute texts into kinds and numbers;
 * CProtocolCatalog uses such values to build protocols, items and options from XML;
 * LoadProtocolNames hands out only the names. Bad attributes fall back to empty, zero or no kind,
 * whereas a broken document yields no protocols at all.
 */
#include "config/protocol_catalog.h"

#include <gtest/gtest.h>

#include "config_fixture.h"

namespace orvo {
namespace {

TEST(ItemKindOf, PrefixOfTheKeywordInFixedOrder) {
    // A text matches when it begins with a keyword, so string_ipv4 still counts as string_ip. None
    // of the keywords listed here begins another one, so their order does not change these
    // results. Null is allowed because data_type may be absent.
    const struct {
        const char* dataType;
        ItemKind kind;
    } cases[] = {
        {"int_bool", KIND_INT_BOOL},
        {"int_select", KIND_INT_SELECT},
        {"int_edit", KIND_INT_EDIT},
        {"int_editable", KIND_INT_EDIT},  // only the keyword's length is compared
        {"float_edit", KIND_FLOAT_EDIT},
        {"string_edit", KIND_STRING_EDIT},
        {"string_ip", KIND_STRING_IP},
        {"string_ipv4", KIND_STRING_IP},
        {"other_button", KIND_OTHER_BUTTON},
        {"INT_EDIT", KIND_NONE},  // case matters
        {"int_", KIND_NONE},      // shorter than any keyword
        {" int_edit", KIND_NONE},
        {"", KIND_NONE},
        {nullptr, KIND_NONE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ItemKindOf(c.dataType), c.kind) << (c.dataType ? c.dataType : "(null)");
    }
}

TEST(CatalogNumber, DecimalOrHexStoppingAtTheFirstBadCharacter) {
    // Leading white space and a sign are skipped and reading stops at the first bad character;
    // with no digits the result is 0. 007 is decimal, not octal. 18446744073709551617 is 2^64 + 1:
    // wrapping would make it 1, a plausible index, so decimals stop at the limit instead.
    // Hexadecimal does keep the low bits, so a 1 followed by sixteen F gives -1.
    const struct {
        const char* text;
        int64_t value;
    } cases[] = {
        {"1", 1},
        {" 1", 1},
        {"\t 7", 7},
        {"0x1", 1},
        {"0X1f", 31},
        {" 0x10", 16},
        {"12ab", 12},
        {"one", 0},
        {"true", 0},
        {"", 0},
        {nullptr, 0},
        {"-3", -3},
        {"+4", 4},
        {"0x", 0},
        {"0xzz", 0},
        {"007", 7},
        {"5000000000", 5000000000LL},
        // More digits than 64 bits hold saturate; they never wrap around.
        {"18446744073709551617", INT64_MAX},
        {" 44444444444444444444", INT64_MAX},
        {"-99999999999999999999", INT64_MIN},
        {"9223372036854775808", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"0x1FFFFFFFFFFFFFFFF", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CatalogNumber64(c.text), c.value) << (c.text ? c.text : "(null)");
    }
    // 32-bit attributes saturate in decimal; hexadecimal keeps the low 32 bits.
    EXPECT_EQ(CatalogNumber32("5000000000"), 2147483647);
    // Written as a subtraction because 2147483648 does not fit an int, so its negation would not
    // be an int constant.
    EXPECT_EQ(CatalogNumber32("-5000000000"), -2147483647 - 1);
    EXPECT_EQ(CatalogNumber32("0xFFFFFFFF"), -1);
    EXPECT_EQ(CatalogNumber32(" 0x1"), 1);
    // The 64-bit cap applies first and the 32-bit cap after it, so 2^64 + 1 does not shrink to 1
    // here either.
    EXPECT_EQ(CatalogNumber32("18446744073709551617"), 2147483647);
}

TEST(CProtocolCatalog, EntriesItemsAndOptionsCountFromTheFirstNamedElementOn) {
    // The names protocal, item and select matter only for finding the first child of each level.
    // Earlier siblings are skipped (intro, note, label), later ones count whatever they are called
    // (other, param). The root may have any name.
    CProtocolCatalog c;
    ASSERT_TRUE(c.Parse(R"(<?xml version="1.0"?>
<anything>
  <intro name="skipped"/>
  <protocal name="A" index="0" caption="Cap A" data_key="a" ping="1" start="0x100000000">
    <note caption="skipped"/>
    <item caption="x" data_key="kx" data_type="int_select" def_value="2">
      <label caption="skipped"/>
      <select caption="one" value="1"/>
      <other caption="two" value="0x2"/>
    </item>
    <param caption="counted as an item" data_type="int_edit"/>
  </protocal>
  <other name="B" index="1"/>
</anything>)"));
    ASSERT_EQ(c.Protocols().size(), 2u);
    const CatalogProtocol& a = c.Protocols()[0];
    EXPECT_EQ(a.name, "A");
    EXPECT_EQ(a.caption.value_or("?"), "Cap A");
    EXPECT_EQ(a.dataKey.value_or("?"), "a");
    EXPECT_EQ(a.ping, 1);
    // The value is 2^32, whose low 32 bits are zero, so reading it as a 32-bit number would give 0
    // and turn the flag off.
    EXPECT_EQ(a.start, 0x100000000LL);  // 64-bit attribute
    ASSERT_EQ(a.items.size(), 2u);
    EXPECT_EQ(a.items[0].kind, KIND_INT_SELECT);
    ASSERT_EQ(a.items[0].options.size(), 2u);
    EXPECT_EQ(a.items[0].options[1].caption, "two");
    EXPECT_EQ(a.items[0].options[1].value, 2);
    EXPECT_EQ(a.items[1].caption.value_or("?"), "counted as an item");
    // An absent key stays distinct from an empty one; a plain string could not tell them apart.
    EXPECT_FALSE(a.items[1].dataKey.has_value());
    EXPECT_EQ(c.Protocols()[1].name, "B");
    EXPECT_EQ(c.Names(), (std::vector<std::string>{"A", "B"}));
}

TEST(CProtocolCatalog, MissingAttributesReadAsEmptyOrZero) {
    CProtocolCatalog c;
    // The words one and true are not numbers and read as 0, so the second entry ends up with the
    // same index and ping as the first, which has no attributes.
    ASSERT_TRUE(c.Parse("<r><protocal><item/></protocal><protocal index='one' ping='true'/></r>"));
    ASSERT_EQ(c.Protocols().size(), 2u);
    for (const CatalogProtocol& p : c.Protocols()) {
        EXPECT_EQ(p.name, "");
        EXPECT_EQ(p.index, 0);
        EXPECT_EQ(p.ping, 0);
        EXPECT_EQ(p.start, 0);
        EXPECT_FALSE(p.dataKey.has_value());
        EXPECT_FALSE(p.caption.has_value());
    }
    const CatalogItem& item = c.Protocols()[0].items.at(0);
    EXPECT_EQ(item.defValue, "");
    EXPECT_EQ(item.desc, "");
    EXPECT_FALSE(item.dataType.has_value());
    EXPECT_EQ(item.kind, KIND_NONE);
    // Both entries read index 0; the first is the one found.
    EXPECT_EQ(c.FindByIndex(0), &c.Protocols()[0]);
    EXPECT_EQ(c.FindByIndex(1), nullptr);
}

TEST(CProtocolCatalog, IndexRuleAndFirstOfDuplicates) {
    CProtocolCatalog c;
    // Both 0x1 and a 1 after a space read as index 1, so the first in document order is found.
    // 12ab reads as 12. None of these reads as 0, so looking up 0 gives null.
    ASSERT_TRUE(c.Parse(R"(<r>
        <protocal name="hex" index="0x1"/>
        <protocal name="spaced" index=" 1"/>
        <protocal name="five" index="5"/>
        <protocal name="twelve" index="12ab"/></r>)"));
    ASSERT_NE(c.FindByIndex(1), nullptr);
    EXPECT_EQ(c.FindByIndex(1)->name, "hex");
    EXPECT_EQ(c.FindByIndex(12)->name, "twelve");
    EXPECT_EQ(c.FindByIndex(0), nullptr);
}

TEST(CProtocolCatalog, BrokenOrMissingDocumentsOfferNothing) {
    const char* broken[] = {
        "",
        "not xml at all",
        "<r><protocal name='A' index='0'><item caption='x'></protocal></r>",  // error inside root
        "<r><protocal name='A' index='0'/>",                                  // root never closed
        "<!-- only a comment -->",
    };
    // In two of these documents protocol A appears before the error. It must not be offered
    // either, so an entry read so far does not survive a failure further on.
    for (const char* text : broken) {
        CProtocolCatalog c;
        c.Parse(text);
        EXPECT_TRUE(c.Protocols().empty()) << text;
    }
    CProtocolCatalog missing;
    EXPECT_FALSE(missing.Load("/nonexistent/orvo/protocals.xml"));
    EXPECT_TRUE(missing.Protocols().empty());
}

using LoadProtocolNamesTest = test::ConfigFixture;

TEST_F(LoadProtocolNamesTest, ReplacesTheListWithTheCatalogueNames) {
    // The file starts with a UTF-8 byte order mark, which the reader has to accept. A hex escape
    // in a literal runs on over following hex digits, so the character after the mark matters; the
    // bracket of the root element ends it.
    WriteFile("protocals.xml",
              "\xEF\xBB\xBF<r><protocal name='IEC 104 主站' index='0'/><protocal index='1'/>"
              "<protocal name='third'/></r>");
    std::vector<std::string> list{"stale"};
    LoadProtocolNames(list);
    // A protocol without a name keeps its place as an empty string, so positions in the list still
    // match the entries. The old content is gone.
    EXPECT_EQ(list, (std::vector<std::string>{"IEC 104 主站", "", "third"}));

    std::filesystem::remove(Path("protocals.xml"));
    // With the file missing the list is emptied, so names from an earlier load do not linger.
    LoadProtocolNames(list);
    EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace orvo
