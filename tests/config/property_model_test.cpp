/*
 * Drives CPropertyModel, the grid of protocol parameters, without its window. The fixture writes a
 * catalogue in XML; the model reads it along with the parameter file when built, and Refresh turns
 * one protocol into rows of text. Edit calls change a row and save to protocals.json at once,
 * while the SetRow calls change the row alone and leave saving to a later step. Tests look at
 * three places: the rows, the JSON read back from disk, and the output lines collected by
 * TakeOutput. The last tests reach the model through the window registry, where a save is answered
 * at once and a selection waits in the mailbox.
 */
#include "config/property_model.h"

#include <gtest/gtest.h>

#include "config/param_file.h"
#include "config_fixture.h"
#include "platform/debug_output.h"
#include "runtime/mailbox.h"
#include "runtime/wnd_info.h"

namespace orvo {
namespace {

// Row order of protocol 0 as shown (the item with the unknown kind has no row).
enum Row : size_t { IP, INT, FLOAT, BOOL, SELECT, TEXT, BUTTON, NOKEY, ROW_COUNT };

// The catalogue holds the odd cases on purpose: a kind in the wrong case, an item without
// data_key, two entries with index 1, and an entry without a caption whose default address has
// only three parts. The XML declaration has to be the first thing in the document, so nothing may
// stand between the opening bracket and it.
constexpr const char* kCatalog = R"(<?xml version="1.0" encoding="UTF-8"?>
<protocals>
  <protocal name="P0" index="0" caption="测试协议" data_key="proto" ping="1" start="1">
    <item caption="设备地址" data_key="ip" data_type="string_ip" def_value="127.0.0.1" desc="IPv4"/>
    <item caption="整数" data_key="n" data_type="int_edit" def_value="7"/>
    <item caption="浮点" data_key="f" data_type="float_edit" def_value="0.1"/>
    <item caption="开关" data_key="b" data_type="int_bool" def_value="0"/>
    <item caption="选择" data_key="s" data_type="int_select" def_value="2">
      <select caption="一" value="1"/>
      <select caption="二" value="2"/>
    </item>
    <item caption="文本" data_key="t" data_type="string_edit" def_value="abc"/>
    <item caption="按钮" data_key="btn" data_type="other_button"/>
    <item caption="未知" data_key="u" data_type="INT_EDIT" def_value="1"/>
    <item caption="无键" data_type="int_edit" def_value="9"/>
  </protocal>
  <protocal name="P1" index="1" caption="第二" data_key="second" ping="0" start="0">
    <item caption="x" data_key="x" data_type="int_edit" def_value="1"/>
  </protocal>
  <protocal name="P1 again" index="1" caption="重复" data_key="dup">
    <item caption="y" data_key="y" data_type="int_edit" def_value="1"/>
  </protocal>
  <protocal name="P2" index="2" data_key="nocaption">
    <item data_key="addr" data_type="string_ip" def_value="1.2.3"/>
  </protocal>
</protocals>
)";

// Only the catalogue is written here, so a test starts without protocals.json unless it writes one
// itself. That must happen before the model is built.
class PropertyModelTest : public test::ConfigFixture {
protected:
    void SetUp() override {
        test::ConfigFixture::SetUp();
        WriteFile("protocals.xml", kCatalog);
    }

    // Reads the file from disk, not the model's memory, so it proves what was really saved. It
    // uses EXPECT because a gtest ASSERT cannot stand in a function that returns a value.
    Json::Value SavedFile() const {
        Json::Value doc;
        EXPECT_TRUE(ParseParamText(ReadFile(Path("protocals.json")), doc));
        return doc;
    }

    std::vector<std::string> Texts(const CPropertyModel& m) const {
        std::vector<std::string> texts;
        for (const PropertyRow& r : m.Rows()) texts.push_back(r.text);
        return texts;
    }
};

TEST_F(PropertyModelTest, MissingParameterFileShowsDefaultsAndSetsTheFlags) {
    // The capture must exist before the model, because the constructor already reads the parameter
    // file and traces the failure.
    platform::CaptureDebugOutput trace;
    CPropertyModel m;
    EXPECT_FALSE(m.Loaded());
    bool traced = false;
    for (const std::string& line : trace.Lines()) {
        traced = traced || line.find("配置文件解析失败") != std::string::npos;
    }
    EXPECT_TRUE(traced);

    m.Refresh(0);
    ASSERT_NE(m.Category(), nullptr);
    EXPECT_EQ(m.Category()->caption.value_or(""), "测试协议");
    // The rows format by kind: floats get five decimals, a bool a word, a select the caption of
    // its option (2 is 二), and the button a fixed text. The last row has no key and shows its
    // default, 9.
    EXPECT_EQ(Texts(m), (std::vector<std::string>{"127.0.0.1", "7", "0.10000", "否", "二", "abc",
                                                  "点按钮进入设置", "9"}));
    EXPECT_EQ(m.Rows()[INT].kind, KIND_INT_EDIT);
    EXPECT_EQ(m.Rows()[IP].desc, "IPv4");
    // The value passes through a float, so it is 0.1f widened to double, about 0.1000000015.
    // Comparing with the double 0.1 would fail.
    EXPECT_EQ(m.Rows()[FLOAT].doubleValue, static_cast<double>(0.1f));
    EXPECT_TRUE(CConfigMgr::Instance().EnablePing);
    EXPECT_TRUE(CConfigMgr::Instance().EnableStart);
    EXPECT_EQ(CConfigMgr::Instance().DeviceAddress(), "127.0.0.1");
    // Not loaded: the lookups leave nothing behind.
    EXPECT_FALSE(m.Parameters().isMember("proto"));
}

TEST_F(PropertyModelTest, UnmatchedIndexEmptiesTheGridAndKeepsTheFlags) {
    CPropertyModel m;
    m.Refresh(0);
    // The two flags get different values so that a reset in either direction would show: clearing
    // them would lose the true, setting them would lose the false.
    CConfigMgr::Instance().EnablePing = true;
    CConfigMgr::Instance().EnableStart = false;
    m.Refresh(7);
    EXPECT_EQ(m.Category(), nullptr);
    EXPECT_TRUE(m.Rows().empty());
    EXPECT_TRUE(CConfigMgr::Instance().EnablePing);
    EXPECT_FALSE(CConfigMgr::Instance().EnableStart);
}

TEST_F(PropertyModelTest, DuplicateIndexShowsOnlyTheFirstEntry) {
    CPropertyModel m;
    // Protocol 0 turns both flags on first, so the false values below must come from entry 1 and
    // are not just leftovers. The second entry with index 1 would show a row y.
    m.Refresh(0);
    m.Refresh(1);
    ASSERT_NE(m.Category(), nullptr);
    EXPECT_EQ(m.Category()->caption.value_or(""), "第二");
    ASSERT_EQ(m.Rows().size(), 1u);
    EXPECT_EQ(m.Rows()[0].caption, "x");
    EXPECT_FALSE(CConfigMgr::Instance().EnablePing);
    EXPECT_FALSE(CConfigMgr::Instance().EnableStart);
}

TEST_F(PropertyModelTest, StoredValuesBecomeRowTextsByKind) {
    // The same JSON value is read by an int row and a float row. Strings count up to the first
    // character that does not fit, so 12abc gives 12 and x gives 0. Too large a number is capped
    // at the largest value of the type: 1e300 becomes 2147483647 as an int and the largest float,
    // written out in full, as a float.
    const struct {
        const char* stored;  // JSON text of the value stored under both "n" and "f"
        const char* intText;
        const char* floatText;
    } cases[] = {
        {"2", "2", "2.00000"},
        {"2.0", "2", "2.00000"},
        {"2.5", "2", "2.50000"},  // "2.500000" read as an integer
        {"-5", "-5", "-5.00000"},
        {"0.1", "0", "0.10000"},
        {"\"12abc\"", "12", "12.00000"},
        {"\"x\"", "0", "0.00000"},
        {"1e300", "2147483647", "340282346638528859811704183484516925440.00000"},
        {"null", "7", "0.10000"},  // treated as missing
        {"true", "7", "0.10000"},  // neither number nor string: the default
        {"[1]", "7", "0.10000"},
        {"{\"a\":1}", "7", "0.10000"},
    };
    for (const auto& c : cases) {
        WriteFile("protocals.json",
                  std::string("{\"proto\":{\"n\":") + c.stored + ",\"f\":" + c.stored + "}}");
        // A new model for each case, since the file is read on construction: Loaded is already
        // true before Refresh.
        CPropertyModel m;
        ASSERT_TRUE(m.Loaded()) << c.stored;
        m.Refresh(0);
        EXPECT_EQ(m.Rows()[INT].text, c.intText) << c.stored;
        EXPECT_EQ(m.Rows()[FLOAT].text, c.floatText) << c.stored;
    }
}

// A key the file lacks shows what the master would use: the 104 master's
// acknowledgement time stays below a short t1 of a file older than the key,
// so a save of another row is not refused for a value nobody typed.
TEST_F(PropertyModelTest, AbsentAcknowledgementTimeShowsWhatTheMasterUses) {
    // This replaces the fixture's catalogue, so row 0 is now t1 and row 1 is t2_ack, and the Row
    // names do not apply.
    WriteFile("protocals.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<protocals>
  <protocal name="104" index="0" caption="104" data_key="iec104_master" ping="1" start="1">
    <item caption="t1" data_key="t1" data_type="int_edit" def_value="30"/>
    <item caption="t2_ack" data_key="t2_ack" data_type="int_edit" def_value="10"/>
  </protocal>
</protocals>
)");
    // With no t1 stored, its default 30 leaves the default 10 as it is, and editing t1 to 6 then
    // allows only 0 to 5, so 10 is refused. With t1 at 5, the absent t2_ack shows 5 - 1 = 4, which
    // still fits below 6 and is saved. A stored 9 is shown as it is and refused. savedT2Ack is
    // read only when the save goes through.
    const struct {
        const char* file;
        const char* shown;    // the t2_ack row
        const char* refused;  // after t1 is edited to 6; empty: saved
        int savedT2Ack;
    } cases[] = {
        {R"({"iec104_master":{}})", "10",
         "参数未保存：参数 t2_ack 的值 10 无效，允许值：0~5（小于 t1）", 0},
        {R"({"iec104_master":{"t1":5}})", "4", "", 4},
        {R"({"iec104_master":{"t1":5,"t2_ack":9}})", "9",
         "参数未保存：参数 t2_ack 的值 9 无效，允许值：0~5（小于 t1）", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        WriteFile("protocals.json", c.file);
        CPropertyModel m;
        m.Refresh(0);
        ASSERT_EQ(m.Rows().size(), 2u);
        EXPECT_EQ(m.Rows()[1].text, c.shown);
        // Drops the lines from loading, so that the first line taken below belongs to the edit.
        TakeOutput();
        m.EditText(0, "6");
        const std::vector<test::PostedLine> out = TakeOutput();
        ASSERT_FALSE(out.empty());
        if (c.refused[0] != '\0') {
            EXPECT_EQ(out.front().text, c.refused);
        } else {
            EXPECT_FALSE(m.Modified());
            EXPECT_EQ(SavedFile()["iec104_master"]["t2_ack"].asInt(), c.savedT2Ack);
        }
    }
}

TEST_F(PropertyModelTest, BoolSelectAndTextRowsFromTheFile) {
    WriteFile("protocals.json", R"({"proto":{"b":1,"s":1,"t":"hello","ip":" 127.0.0.2 "}})");
    CPropertyModel m;
    m.Refresh(0);
    EXPECT_EQ(m.Rows()[BOOL].text, "是");
    EXPECT_TRUE(m.Rows()[BOOL].boolValue);
    EXPECT_EQ(m.Rows()[SELECT].text, "一");
    EXPECT_EQ(m.Rows()[TEXT].text, "hello");
    // Loading keeps the spaces around an address, in the row and in DeviceAddress alike; they are
    // trimmed when it is saved.
    EXPECT_EQ(m.Rows()[IP].text, " 127.0.0.2 ");
    EXPECT_EQ(CConfigMgr::Instance().DeviceAddress(), " 127.0.0.2 ");
}

TEST_F(PropertyModelTest, RootOrMemberThatIsNotAnObjectShowsDefaultsAndStillSaves) {
    // These files are valid JSON of the wrong shape, so they count as loaded, unlike a missing
    // file. The lookups have to cope with a root or a member that cannot hold keys.
    const char* files[] = {"[1,2]",          "\"text\"",         "42",
                           R"({"proto":5})", R"({"proto":[1]})", R"({"proto":"x"})"};
    for (const char* file : files) {
        WriteFile("protocals.json", file);
        CPropertyModel m;
        ASSERT_TRUE(m.Loaded()) << file;
        m.Refresh(0);
        EXPECT_EQ(m.Rows()[INT].text, "7") << file;
        // The save puts an object where the array, number or string stood; otherwise there would
        // be no place for proto and n.
        ASSERT_TRUE(m.EditText(INT, "8")) << file;
        EXPECT_FALSE(m.Modified()) << file;
        EXPECT_EQ(SavedFile()["proto"]["n"].asInt(), 8) << file;
    }
}

TEST_F(PropertyModelTest, EditSavesAtOnceWithTypesByKind) {
    WriteFile("protocals.json", R"({"other":{"kept":[1,2]},"proto":{"n":1,"extra":"stays"}})");
    CPropertyModel m;
    m.Refresh(0);
    TakeOutput();

    // The edit itself saves: the file is written and Modified is false again without a call to
    // SaveParameters.
    ASSERT_TRUE(m.EditText(FLOAT, "0.1"));
    EXPECT_FALSE(m.Modified());
    auto lines = TakeOutput();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "参数已保存：[测试协议] " + Path("protocals.json"));
    EXPECT_EQ(lines[0].colour, COLOR_GREEN);

    const std::string raw = ReadFile(Path("protocals.json"));
    // 0.10000000149011612 is 0.1f written as a double, which is why the file does not say 0.1.
    EXPECT_NE(raw.find("\"f\" : 0.10000000149011612,\r\n"), std::string::npos) << raw;
    EXPECT_EQ(raw.find('\n'), raw.find("\r\n") + 1);  // CR LF line ends

    ASSERT_TRUE(m.EditBool(BOOL, true));
    ASSERT_TRUE(m.EditSelect(SELECT, 1));
    // An int row drops the fraction and shows the result again as 2, so the grid matches the file.
    ASSERT_TRUE(m.EditText(INT, "2.5"));
    EXPECT_EQ(m.Rows()[INT].text, "2");
    // Spaces in a text row belong to the value and are stored; those around an address are not.
    ASSERT_TRUE(m.EditText(TEXT, "  spaced  "));
    ASSERT_TRUE(m.EditText(IP, " 127.0.0.9 "));

    Json::Value doc = SavedFile();
    const Json::Value& p = doc["proto"];
    // A bool row is stored as the number 1, not as JSON true, the same form the catalogue default
    // 0 has.
    EXPECT_TRUE(p["b"].isInt());
    EXPECT_FALSE(p["b"].isBool());
    EXPECT_EQ(p["b"].asInt(), 1);
    EXPECT_EQ(p["s"].asInt(), 1);
    EXPECT_TRUE(p["n"].isInt());
    EXPECT_EQ(p["n"].asInt(), 2);
    EXPECT_EQ(p["f"].asDouble(), static_cast<double>(0.1f));
    EXPECT_EQ(p["t"].asString(), "  spaced  ");
    EXPECT_EQ(p["ip"].asString(), "127.0.0.9");
    EXPECT_EQ(CConfigMgr::Instance().DeviceAddress(), "127.0.0.9");
    // Members the catalogue does not name survive.
    EXPECT_EQ(p["extra"].asString(), "stays");
    EXPECT_EQ(doc["other"]["kept"].size(), 2u);
    // The button item and the item without a kind were looked up and left a null.
    EXPECT_TRUE(p.isMember("btn"));
    EXPECT_TRUE(p["btn"].isNull());
    EXPECT_TRUE(p.isMember("u"));
    // Rows without a key are never stored.
    EXPECT_EQ(p.size(), 9u);
    // Reading back shows the same texts; the address as it was stored, trimmed.
    CPropertyModel again;
    again.Refresh(0);
    std::vector<std::string> expected = Texts(m);
    expected[IP] = "127.0.0.9";
    EXPECT_EQ(Texts(again), expected);
}

TEST_F(PropertyModelTest, UnsavedRowsAreKnownUndoneOrReplacedByTheDefaults) {
    WriteFile("protocals.json", R"({"proto":{"ip":"127.0.0.2","n":3,"b":1,"s":1,"t":"x"}})");
    CPropertyModel m;
    m.Refresh(0);
    TakeOutput();
    EXPECT_FALSE(m.AnyUnsaved());
    EXPECT_FALSE(m.AtDefaults());

    // A committed edit is saved at once: nothing stays unsaved.
    ASSERT_TRUE(m.EditText(INT, "4"));
    EXPECT_FALSE(m.RowUnsaved(INT));
    EXPECT_EQ(SavedFile()["proto"]["n"].asInt(), 4);
    // One the save refuses stays unsaved, alone, until undone.
    ASSERT_TRUE(m.EditText(IP, "300.1.1.1"));
    // SetRowText changes the row without saving, like text typed but not yet committed.
    ASSERT_TRUE(m.SetRowText(TEXT, "typed"));  // still in its editor
    std::vector<size_t> unsaved;
    for (size_t r = 0; r < m.Rows().size(); ++r) {
        if (m.RowUnsaved(r)) unsaved.push_back(r);
    }
    EXPECT_EQ(unsaved, (std::vector<size_t>{IP, TEXT}));
    // Reverting goes back to the last saved state, not to the file as first loaded: n stays 4,
    // although the test started with 3. The address is undone in CConfigMgr as well.
    m.RevertEdits();
    EXPECT_FALSE(m.AnyUnsaved());
    EXPECT_FALSE(m.Modified());
    EXPECT_EQ(m.Rows()[IP].text, "127.0.0.2");
    EXPECT_EQ(m.Rows()[INT].text, "4") << "what was saved stays";
    EXPECT_EQ(CConfigMgr::Instance().DeviceAddress(), "127.0.0.2");
    EXPECT_EQ(SavedFile()["proto"]["ip"].asString(), "127.0.0.2");

    // The defaults of every stored row, saved as an edit is.
    TakeOutput();
    EXPECT_TRUE(m.RestoreDefaults());
    EXPECT_TRUE(m.AtDefaults());
    EXPECT_FALSE(m.AnyUnsaved());
    // Copied on purpose: SavedFile returns a temporary, and a reference into it would dangle after
    // this statement.
    const Json::Value p = SavedFile()["proto"];
    EXPECT_EQ(p["ip"].asString(), "127.0.0.1");
    EXPECT_EQ(p["n"].asInt(), 7);
    EXPECT_EQ(p["b"].asInt(), 0);
    EXPECT_EQ(p["s"].asInt(), 2);
    EXPECT_EQ(p["t"].asString(), "abc");
    EXPECT_EQ(m.Rows()[SELECT].text, "二");
    // Five rows changed (ip, n, b, s, t), yet there is one line, so the defaults are saved
    // together and not row by row.
    EXPECT_EQ(TakeOutput().size(), 1u);
    EXPECT_FALSE(m.RestoreDefaults()) << "already the defaults: nothing to do";
}

TEST_F(PropertyModelTest, SelectValueOutsideTheOptionsIsShownAndKept) {
    WriteFile("protocals.json", R"({"proto":{"s":14400}})");
    CPropertyModel m;
    m.Refresh(0);
    EXPECT_EQ(m.Rows()[SELECT].text, "14400");
    // Saving another row writes this one too, so a value without an option must pass through as a
    // number and not fall back to an option or the default.
    m.EditText(TEXT, "changed");
    EXPECT_EQ(SavedFile()["proto"]["s"].asInt(), 14400);
}

TEST_F(PropertyModelTest, NothingModifiedWritesNothing) {
    CPropertyModel m;
    m.Refresh(0);
    // True means that nothing stands in the way, not that a file was written.
    EXPECT_TRUE(m.SaveParameters());
    EXPECT_FALSE(std::filesystem::exists(Path("protocals.json")));
    EXPECT_TRUE(TakeOutput().empty());
    // Enter on a row marks the grid modified; the next save writes.
    m.MarkModified();
    EXPECT_TRUE(m.SaveParameters());
    EXPECT_TRUE(std::filesystem::exists(Path("protocals.json")));
}

TEST_F(PropertyModelTest, InvalidAddressRefusesAndKeepsModified) {
    CPropertyModel m;
    m.Refresh(0);
    TakeOutput();
    ASSERT_TRUE(m.EditText(IP, " 256.1.1.1 "));
    EXPECT_TRUE(m.Modified());
    EXPECT_FALSE(std::filesystem::exists(Path("protocals.json")));
    auto lines = TakeOutput();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(
        lines[0].text,
        "参数未保存：设备地址 \"256.1.1.1\" 不符合IP规范，正确格式为 a.b.c.d，每段取值 0~255");
    EXPECT_EQ(lines[0].colour, COLOR_RED);
    // Still refused: the bad text stays in the row until it is replaced, and asking again does not
    // get past the check.
    EXPECT_FALSE(m.SaveParameters());

    ASSERT_TRUE(m.EditText(IP, "127.0.0.1"));
    EXPECT_FALSE(m.Modified());
    EXPECT_EQ(SavedFile()["proto"]["ip"].asString(), "127.0.0.1");
}

TEST_F(PropertyModelTest, InvalidDefaultAddressBlocksEvenUnmodified) {
    CPropertyModel m;
    m.Refresh(2);  // default "1.2.3", item without caption
    TakeOutput();
    // The address is checked before the question of whether anything was modified; otherwise an
    // untouched grid would return true. The item has no caption, so the message calls it IP地址.
    EXPECT_FALSE(m.SaveParameters());
    auto lines = TakeOutput();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text,
              "参数未保存：IP地址 \"1.2.3\" 不符合IP规范，正确格式为 a.b.c.d，每段取值 0~255");
}

TEST_F(PropertyModelTest, SaveLabelFallsBackToThePathAlone) {
    CPropertyModel m;
    m.Refresh(2);
    TakeOutput();
    ASSERT_TRUE(m.EditText(0, "127.0.0.1"));
    auto lines = TakeOutput();
    ASSERT_EQ(lines.size(), 1u);
    // This entry has no caption, so the bracketed name is left out instead of appearing empty.
    EXPECT_EQ(lines[0].text, "参数已保存：" + Path("protocals.json"));
}

TEST_F(PropertyModelTest, WriteFailureReportsAndStaysModified) {
    CPropertyModel m;
    m.Refresh(0);
    // Removed only after Refresh, when the catalogue and the rows are already in memory, so that
    // only the write can fail.
    std::filesystem::remove_all(dir_);  // the folder is not created by a save
    TakeOutput();
    ASSERT_TRUE(m.EditText(INT, "3"));
    EXPECT_TRUE(m.Modified());
    auto lines = TakeOutput();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "参数保存失败：无法写入配置文件！");
    EXPECT_EQ(lines[0].colour, COLOR_RED);
    EXPECT_EQ(Boxes().size(), 2u);
    // The document already holds the value; the save succeeds once the folder is back.
    std::filesystem::create_directories(dir_);
    // No new edit is needed: the modified flag survived the failed write, so a plain save tries
    // again.
    EXPECT_TRUE(m.SaveParameters());
    EXPECT_EQ(SavedFile()["proto"]["n"].asInt(), 3);
}

TEST_F(PropertyModelTest, RowSettersRefuseOtherKindsAndBadRows) {
    CPropertyModel m;
    m.Refresh(0);
    EXPECT_FALSE(m.SetRowText(BOOL, "1"));
    EXPECT_FALSE(m.SetRowText(BUTTON, "x"));
    EXPECT_FALSE(m.SetRowBool(INT, true));
    EXPECT_FALSE(m.SetRowSelect(TEXT, 1));
    // ROW_COUNT is one past the last row, the first index that must be refused.
    EXPECT_FALSE(m.SetRowText(ROW_COUNT, "1"));
    EXPECT_FALSE(m.Modified());
}

TEST(IsValidIPv4, Rules) {
    // Exactly four decimal parts from 0 to 255. White space around the address is ignored,
    // including tab and CR LF, but not inside it. A lone 0 is fine while 01 and 00 are refused,
    // since some address parsers read a leading zero as octal. Signs and trailing characters are
    // refused too.
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"0.0.0.0", true},       {"255.255.255.255", true}, {"127.0.0.1", true},
        {" 192.168.1.1 ", true}, {"\t10.1.2.3\r\n", true},  {"256.1.1.1", false},
        {"01.2.3.4", false},     {"1.2.3.00", false},       {"1.2.3", false},
        {"1.2.3.4.5", false},    {"1..2.3", false},         {"1.2.3.4.", false},
        {".1.2.3", false},       {"a.b.c.d", false},        {"1.2.3.4a", false},
        {"1 .2.3.4", false},     {"1000.1.1.1", false},     {"", false},
        {"   ", false},          {"+1.2.3.4", false},       {"1.2.3.-4", false},
    };
    for (const auto& c : cases) EXPECT_EQ(CPropertyModel::IsValidIPv4(c.text), c.valid) << c.text;
}

// The model registered as the property pane, without its widget: sends are
// answered at once, posts wait in the mailbox.
class HeadlessPropertyPane : public Mailbox, public CWndInfo {
public:
    // Mailbox is the first base, so it is fully built when this is handed to CWndInfo. The handler
    // captures this and uses model_, so it may run only while both the pane and the model exist.
    explicit HeadlessPropertyPane(CPropertyModel& model)
        : CWndInfo(VIEW_PROPERTIES, this), model_(model) {
        SetSendHandler([this](uint32_t msg, intptr_t wParam, intptr_t lParam) {
            return model_.HandleSend(msg, wParam, lParam);
        });
    }
    // Unregisters in the destructor's body, while the bases are still intact, so the registry does
    // not keep a pointer to a dead pane.
    ~HeadlessPropertyPane() override { Unregister(); }

    // Stands in for the message loop: posted messages take effect only when a test calls this. It
    // returns how many were handled, so a test can tell that exactly one was posted.
    size_t DispatchPending() {
        std::vector<WindowMessage> batch = TakeBatch();
        for (const WindowMessage& m : batch) model_.HandlePosted(m);
        return batch.size();
    }

private:
    // Not owned: the model must outlive the pane, so the tests declare it first.
    CPropertyModel& model_;
};

class PropertyPaneHostTest : public PropertyModelTest {};

TEST_F(PropertyPaneHostTest, RegistryReachesTheModelForSaveAndSelect) {
    CPropertyModel m;
    m.Refresh(0);
    {
        // The inner block ends the pane's life before the last two checks, which need an empty
        // registry.
        HeadlessPropertyPane host(m);
        ASSERT_TRUE(CWndInfo::IsRegistered(VIEW_PROPERTIES));
        EXPECT_TRUE(CWndInfo::SaveProjectProperties());  // valid, nothing modified

        m.SetRowText(IP, "999.0.0.1");
        // SetRowText does not set the flag by itself. The flag set here stays on after the
        // refusal, so the corrected address below is saved without marking again.
        m.MarkModified();
        EXPECT_FALSE(CWndInfo::SaveProjectProperties());
        EXPECT_TRUE(m.Modified());

        m.SetRowText(IP, "127.0.0.1");
        EXPECT_TRUE(CWndInfo::SaveProjectProperties());
        EXPECT_FALSE(m.Modified());
        EXPECT_EQ(SavedFile()["proto"]["ip"].asString(), "127.0.0.1");

        // The selection is posted, not sent, so the model still shows protocol 0 until
        // DispatchPending runs.
        CWndInfo::SetSelectProtocal(1);
        EXPECT_EQ(host.DispatchPending(), 1u);
        ASSERT_NE(m.Category(), nullptr);
        EXPECT_EQ(m.Category()->dataKey.value_or(""), "second");
    }
    EXPECT_FALSE(CWndInfo::IsRegistered(VIEW_PROPERTIES));
    // Without a registered pane there is nothing to save, and the answer is true, so a caller is
    // not held up.
    EXPECT_TRUE(CWndInfo::SaveProjectProperties());
}

TEST_F(PropertyPaneHostTest, CommitDuringASaveDoesNotSaveAgain) {
    CPropertyModel m;
    m.Refresh(0);
    HeadlessPropertyPane host(m);
    // Starts at a value the handler is not expected to return, so the 1 checked below shows that
    // the nested request was really answered.
    intptr_t nested = -1;
    int commits = 0;
    // The editor still holds text: committing it raises the value-changed
    // notification, and a save request arrives while the first is running.
    m.SetCommitEdit([&] {
        ++commits;
        m.EditText(INT, "42");
        // Both requests arrive while the outer save is running. They must return without saving or
        // committing again; a second commit would call this function once more and never end.
        nested = m.OnSaveProperties();
        m.OnSaveCommand();
    });
    TakeOutput();
    // Nothing is modified when the save starts; the 42 arrives only through the commit. The save
    // therefore has to commit the editor first and check for changes afterwards, or the value
    // would be lost.
    EXPECT_TRUE(CWndInfo::SaveProjectProperties());
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(nested, 1);
    // The guard must be released at the end, or later saves would be taken for nested ones and
    // skipped.
    EXPECT_FALSE(m.Saving());
    EXPECT_FALSE(m.Modified());
    EXPECT_EQ(TakeOutput().size(), 1u);  // one save, one line
    EXPECT_EQ(SavedFile()["proto"]["n"].asInt(), 42);
}

}  // namespace
}  // namespace orvo
