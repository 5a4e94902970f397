// The property pane as the operator uses it: rows and in-place editors per
// item kind, changes saved at once, the Save command's state, the address
// check that blocks a start, protocol switches and the locked grid of a run.

#include "views/pane_properties.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QBrush>
#include <QComboBox>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QToolBar>
#include <QTreeView>
#include <QValidator>
#include <memory>

#include "config/config_fixture.h"
#include "config/param_file.h"
#include "config/protocol_catalog.h"
#include "session/test_control.h"
#include "support/gui_test_env.h"
#include "views/property_delegate.h"
#include "views/property_grid_model.h"
#include "views/resource_ids.h"

namespace orvo::gui {
namespace {

// Every item kind once (the shipped catalogue has no decimal or button rows).
constexpr const char* kAllKinds = R"(<?xml version="1.0" encoding="UTF-8"?>
<protocals>
  <protocal name="P0" index="0" caption="全部类型" data_key="proto" ping="1" start="1">
    <item caption="开关" data_key="b" data_type="int_bool" def_value="1" desc="是否"/>
    <item caption="选择" data_key="s" data_type="int_select" def_value="2" desc="选项">
      <select caption="一" value="1"/>
      <select caption="二" value="2"/>
    </item>
    <item caption="整数" data_key="n" data_type="int_edit" def_value="7"/>
    <item caption="浮点" data_key="f" data_type="float_edit" def_value="0.1"/>
    <item caption="文本" data_key="t" data_type="string_edit" def_value="abc"/>
    <item caption="地址" data_key="ip" data_type="string_ip" def_value="127.0.0.1"/>
    <item caption="口令" data_key="pw" data_type="string_edit" secret="1" def_value="abc"/>
    <item caption="按钮" data_key="btn" data_type="other_button"/>
  </protocal>
</protocals>
)";

// Captions in this file are UTF-8 literals, so they are converted explicitly before being compared
// with the grid's text.
QString Q(const char* s) {
    return QString::fromUtf8(s);
}

// A test first puts protocals.xml in place and then calls Open(). Grid(), View() and the helpers
// built on them dereference pane_, which is null until then and again after a reset.
class PanePropertiesTest : public test::ConfigFixture {
protected:
    // Members are destroyed only after TearDown() has returned, so without the reset the pane
    // would still be alive while the base fixture clears up beneath it.
    void TearDown() override {
        pane_.reset();
        test::ConfigFixture::TearDown();
    }

    // Copies the catalogue from the source tree into the test's own directory. Tests that use it
    // name its captions, keys and defaults, so an edit to the shipped file can require an edit
    // here.
    void UseShippedCatalogue() {
        WriteFile("protocals.xml",
                  ReadFile(std::string(ORVO_SOURCE_DIR) + "/config/protocals.xml"));
    }

    // The pane is sized and shown so that its rows have real rectangles to click on and editors
    // have a place to open. Assigning to pane_ builds the new pane before the old one is released,
    // so a test that opens a second pane must reset pane_ first.
    CPaneProperties& Open() {
        pane_ = std::make_unique<CPaneProperties>();
        pane_->resize(480, 640);
        pane_->show();
        QCoreApplication::processEvents();
        return *pane_;
    }

    CPropertyGridModel& Grid() { return *pane_->GridModel(); }
    QTreeView& View() { return *pane_->Grid(); }

    // The value cell of the row captioned `caption`.
    QModelIndex Cell(const std::string& caption) {
        // A row has the same position in the pane's model and in the grid, which is what lets the
        // index found here be handed to CellOf().
        const auto& rows = pane_->Model().Rows();
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].caption == caption) return Grid().CellOf(static_cast<int>(i));
        }
        // A fatal assertion cannot be used in a function that returns a value, so the failure is
        // recorded and the caller goes on with an invalid index.
        ADD_FAILURE() << "no row " << caption;
        return {};
    }

    // Returns the widget the view holds for the cell, or null when the row opens no editor. The
    // flag is checked first because asking a view to edit a cell that is not editable fails, and
    // the button row is such a cell.
    QWidget* OpenEditor(const QModelIndex& cell) {
        View().setCurrentIndex(cell);
        if (cell.flags() & Qt::ItemIsEditable) View().edit(cell);
        return View().indexWidget(cell);
    }

    // Events are sent straight to the target, so it needs no keyboard focus. The last step runs
    // whatever the key press queued, so that a commit made through the event loop is done before
    // the caller checks its result.
    static void Key(QWidget* target, int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &release);
        QCoreApplication::processEvents();
    }

    // Types into the row's editor and presses Enter, as the operator does.
    void Type(const std::string& caption, const QString& text) {
        // setText() is not checked by the editor's validator, so a test can enter text that could
        // not be typed by hand. If no line edit opens, the assertion leaves this helper but not
        // the test that called it.
        auto* edit = qobject_cast<QLineEdit*>(OpenEditor(Cell(caption)));
        ASSERT_NE(edit, nullptr) << caption;
        edit->setText(text);
        Key(edit, Qt::Key_Return);
    }

    void Choose(const std::string& caption, const QString& option) {
        auto* combo = qobject_cast<QComboBox*>(OpenEditor(Cell(caption)));
        ASSERT_NE(combo, nullptr) << caption;
        const int at = combo->findText(option);
        ASSERT_GE(at, 0) << option.toStdString();
        // Changing the index from code does not emit activated(), which Qt keeps for a choice made
        // by the user. It is emitted by hand so that the pane sees the choice as the operator's.
        combo->setCurrentIndex(at);
        emit combo->activated(at);
        QCoreApplication::processEvents();
    }

    // The point is in viewport coordinates, the same ones visualRect() returns, and the viewport
    // is the widget that gets a view's mouse events. On release no button is held any more, hence
    // NoButton as the second button argument.
    void Click(const QPoint& at) {
        QWidget* viewport = View().viewport();
        const QPointF global = viewport->mapToGlobal(QPointF(at));
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &release);
        QCoreApplication::processEvents();
    }

    // Goes through the registry, not the pane. The number is the protocol's index in the
    // catalogue, which need not be its position in the list.
    void SelectProtocol(int index) {
        CWndInfo::SetSelectProtocal(index);
        QCoreApplication::processEvents();
    }

    // Reads the file and not the pane's model, so a value found here has really been written. Text
    // that does not parse fails the test but does not stop it.
    Json::Value Saved() const {
        Json::Value doc;
        EXPECT_TRUE(ParseParamText(ReadFile(Path("protocals.json")), doc));
        return doc;
    }

    std::unique_ptr<CPaneProperties> pane_;
};

// What the in-place editor of a cell is: the list's entries, or the kind of
// text it takes; "none" when the row opens no editor.
std::string DescribeEditor(QWidget* editor) {
    if (editor == nullptr) return "none";
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        std::string items = combo->isEditable() ? "typed list" : "list";
        for (int i = 0; i < combo->count(); ++i) items += " " + combo->itemText(i).toStdString();
        return items;
    }
    auto* edit = qobject_cast<QLineEdit*>(editor);
    if (edit == nullptr) return "other";
    const QValidator* v = edit->validator();
    // The echo mode is looked at only where there is no validator, so the answers "text" and
    // "masked text" also say that the editor itself restricts nothing.
    if (v == nullptr) return edit->echoMode() == QLineEdit::Password ? "masked text" : "text";
    // The validator is probed with samples instead of being asked for its class, so any validator
    // that behaves the same is described the same. Intermediate counts as accepted, because a line
    // edit lets such text stand while typing goes on.
    auto accepts = [v](const char* s) {
        QString text = Q(s);
        int pos = 0;
        return v->validate(text, pos) != QValidator::Invalid;
    };
    // An integer editor takes "-12" but neither "1.5" nor "1a". A decimal one takes "-1.5e3",
    // exponent included, so it cannot pass the first test, and an integer one cannot pass the
    // second.
    if (accepts("-12") && !accepts("1.5") && !accepts("1a")) return "integer";
    if (accepts("-1.5e3") && !accepts("1a")) return "decimal";
    return "other";
}

TEST_F(PanePropertiesTest, EveryKindGetsItsTextAndEditor) {
    WriteFile("protocals.xml", kAllKinds);
    Open();
    ASSERT_TRUE(Grid().CategoryIndex().isValid());
    EXPECT_EQ(Grid().CategoryIndex().data().toString(), Q("全部类型"));
    EXPECT_TRUE(View().isExpanded(Grid().CategoryIndex()));

    struct Case {
        const char* caption;
        const char* shown;
        const char* editor;
        bool button;  // drop-down arrow or "…" painted on the row
    };
    // The shown texts follow from the defaults in kAllKinds: 1 becomes 是, option value 2 becomes
    // its caption 二, and 0.1 is written with five decimals. The secret abc shows eight dots, so
    // its length of three is not given away.
    const Case cases[] = {
        {"开关", "是", "list 是 否", true},
        {"选择", "二", "list 一 二", true},
        {"整数", "7", "integer", false},
        {"浮点", "0.10000", "decimal", false},
        {"文本", "abc", "text", false},
        {"地址", "127.0.0.1", "text", false},
        {"口令", "●●●●●●●●", "masked text", false},
        {"按钮", "点按钮进入设置", "none", true},
    };
    // Comparing the counts first catches a row that the catalogue has and this table does not,
    // which the loop by caption would pass over.
    ASSERT_EQ(Grid().rowCount(Grid().CategoryIndex()), static_cast<int>(std::size(cases)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        const QModelIndex cell = Cell(c.caption);
        EXPECT_EQ(cell.siblingAtColumn(0).data().toString(), Q(c.caption));
        EXPECT_EQ(cell.data().toString(), Q(c.shown));
        EXPECT_EQ(CPropertyDelegate::HasButton(cell), c.button);
        EXPECT_EQ(DescribeEditor(OpenEditor(cell)), c.editor);
    }
}

TEST_F(PanePropertiesTest, ShippedCatalogueRowsAndEditorsForEveryProtocol) {
    UseShippedCatalogue();
    // A second catalogue, loaded by the test from the same file, supplies the expected rows, so
    // the test follows the shipped file without a list of its own.
    CProtocolCatalog catalog;
    ASSERT_TRUE(catalog.Load(Path("protocals.xml")));
    Open();
    for (const CatalogProtocol& protocol : catalog.Protocols()) {
        SCOPED_TRACE(protocol.name);
        SelectProtocol(protocol.index);
        ASSERT_TRUE(Grid().CategoryIndex().isValid());
        EXPECT_EQ(Grid().CategoryIndex().data().toString().toStdString(),
                  protocol.caption.value_or(""));
        int row = 0;
        for (const CatalogItem& item : protocol.items) {
            // An item without a kind gets no row in the grid. The row counter therefore moves only
            // for the other items, and after the loop it must equal the grid's row count.
            if (item.kind == KIND_NONE) continue;
            SCOPED_TRACE(item.caption.value_or(""));
            const QModelIndex cell = Grid().CellOf(row++);
            EXPECT_EQ(cell.siblingAtColumn(0).data().toString().toStdString(),
                      item.caption.value_or(""));
            std::string expected;
            switch (item.kind) {
                case KIND_INT_BOOL:
                    expected = "list 是 否";
                    break;
                case KIND_INT_SELECT:
                    expected = "list";
                    for (const CatalogOption& o : item.options) expected += " " + o.caption;
                    break;
                case KIND_INT_EDIT:
                    expected = "integer";
                    break;
                case KIND_FLOAT_EDIT:
                    expected = "decimal";
                    break;
                case KIND_OTHER_BUTTON:
                    expected = "none";
                    break;
                default:
                    // The default branch takes the text kinds, the address among them. Their
                    // editors have no validator, so an address is checked when it is saved and not
                    // while it is typed.
                    expected = item.secret ? "masked text" : "text";
            }
            EXPECT_EQ(DescribeEditor(OpenEditor(cell)), expected);
        }
        EXPECT_EQ(Grid().rowCount(Grid().CategoryIndex()), row);
    }
}

TEST_F(PanePropertiesTest, CommittedChangesAreSavedAtOnceAndSaveIsDisabledAgain) {
    UseShippedCatalogue();
    Open();
    EXPECT_FALSE(pane_->SaveAction()->isEnabled());
    EXPECT_EQ(pane_->SaveAction()->data().toInt(), ids::ID_SAVE_PROPERTIES);
    EXPECT_EQ(pane_->SaveAction()->text(), Q("保存参数"));

    Type("设备端口", "2405");
    // The JSON comparison looks at the type as well as the value: the file must hold the number
    // 2405, not a string.
    EXPECT_EQ(Saved()["iec104_master"]["remote_port"], 2405);
    EXPECT_FALSE(pane_->SaveAction()->isEnabled());
    EXPECT_TRUE(test::HasLine(
        TakeOutput(), "参数已保存：[IEC 104 主站参数] " + CConfigMgr::Instance().ParamPath(),
        COLOR_GREEN));

    SelectProtocol(1);
    Choose("校验位", Q("偶校验"));
    // What is stored is the chosen option's value, 2, not its caption.
    EXPECT_EQ(Saved()["ph101_master"]["parity"], 2);
    EXPECT_FALSE(pane_->SaveAction()->isEnabled());

    // Committing the value a row already holds is no change and saves nothing.
    TakeOutput();
    // The default is already 1, so Enter here commits an unchanged value. The output was emptied
    // just before, so a save would show up as its message.
    Type("链路地址", "1");
    EXPECT_TRUE(TakeOutput().empty());
}

// The key passphrase: masked in the grid whatever its length, saved exactly
// as typed, and in no line of the output pane.
TEST_F(PanePropertiesTest, PassphraseIsMaskedAndSavedAsTyped) {
    UseShippedCatalogue();
    Open();
    const QModelIndex cell = Cell("TLS 私钥口令");
    EXPECT_EQ(cell.data().toString(), QString());  // none yet
    // The blanks at both ends matter: a passphrase may contain them, so they must reach the file,
    // unlike those around an address, which are cut off.
    const QString typed = Q(" 口令 with blanks ");
    Type("TLS 私钥口令", typed);
    EXPECT_EQ(Saved()["iec104_master"]["tls_key_password"].asString(), typed.toStdString());
    EXPECT_EQ(Cell("TLS 私钥口令").data().toString(), Q("●●●●●●●●"));
    for (const auto& line : TakeOutput()) {
        // The search is for a part from the middle of the phrase, so a line that quoted it without
        // its outer blanks would be found too.
        EXPECT_EQ(line.text.find("with blanks"), std::string::npos) << line.text;
    }
}

TEST_F(PanePropertiesTest, EnterOnASelectedRowEnablesSaveAndTheCommandWrites) {
    UseShippedCatalogue();
    Open();
    View().setCurrentIndex(Cell("公共地址"));
    // The key goes to the view with no editor open, so the value stays at its default. Save
    // becomes available all the same, and nothing is written until the command is triggered.
    Key(&View(), Qt::Key_Return);
    EXPECT_TRUE(pane_->SaveAction()->isEnabled());
    EXPECT_FALSE(std::filesystem::exists(Path("protocals.json")));

    pane_->SaveAction()->trigger();
    // The command writes the shown value, here the default 1, although no file existed before.
    EXPECT_EQ(Saved()["iec104_master"]["pub_addr"], 1);
    EXPECT_FALSE(pane_->SaveAction()->isEnabled());
}

TEST_F(PanePropertiesTest, StartRequestCommitsTheValueBeingTyped) {
    UseShippedCatalogue();
    Open();
    auto* edit = qobject_cast<QLineEdit*>(OpenEditor(Cell("t3 空闲测试(秒)")));
    ASSERT_NE(edit, nullptr);
    edit->setText("25");  // no Enter: still being typed

    // The save has to close the open editor and take its text first. Otherwise the file would hold
    // the former value and the test would start without the 25 seen on screen.
    EXPECT_TRUE(CWndInfo::SaveProjectProperties());
    EXPECT_EQ(Saved()["iec104_master"]["t3"], 25);
    EXPECT_FALSE(pane_->SaveAction()->isEnabled());
}

TEST_F(PanePropertiesTest, ClosingWithAnEditorOpenSavesNothingAndLeavesTheRegistry) {
    UseShippedCatalogue();
    Open();
    auto* edit = qobject_cast<QLineEdit*>(OpenEditor(Cell("设备端口")));
    ASSERT_NE(edit, nullptr);
    edit->setText("2499");
    // Destroying the pane drops the text in the open editor, whereas a start request commits it.
    // The 2499 must not reach a file.
    pane_.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(std::filesystem::exists(Path("protocals.json")));
    EXPECT_FALSE(CWndInfo::IsRegistered(VIEW_PROPERTIES));
    EXPECT_TRUE(CWndInfo::SaveProjectProperties());  // no pane: nothing to refuse
}

TEST_F(PanePropertiesTest, InvalidAddressIsMarkedKeepsSaveEnabledAndBlocksAStart) {
    UseShippedCatalogue();
    Open();
    // Four parts, but the first is above 255, so it is the range of a part that refuses this
    // address.
    Type("设备IP地址", "256.1.1.1");
    // This index is read again after the correction further down, so it relies on a commit leaving
    // the grid's rows in place.
    const QModelIndex cell = Cell("设备IP地址");
    EXPECT_TRUE(test::HasLine(TakeOutput(),
                              "参数未保存：设备IP地址 \"256.1.1.1\" 不符合IP规范，正确格式为 "
                              "a.b.c.d，每段取值 0~255",
                              COLOR_RED));
    EXPECT_TRUE(pane_->SaveAction()->isEnabled());
    EXPECT_FALSE(std::filesystem::exists(Path("protocals.json")));
    EXPECT_EQ(cell.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(255, 0, 0));
    EXPECT_EQ(cell.data(Qt::ToolTipRole).toString(), Q(CPropertyGridModel::kIpRuleText));

    CTestControl control;
    // Start() asks this hook before anything runs, and false cancels the start. Wiring it to the
    // registry carries the pane's refusal through to the controller.
    control.saveProperties = [] {
        return CWndInfo::SaveProjectProperties();
    };  // as the window does
    EXPECT_FALSE(control.Start(Protocol::Iec104));
    EXPECT_FALSE(control.IsRunning());
    EXPECT_TRUE(test::HasLine(
        TakeOutput(), "参数未通过校验，已取消启动，请修正属性面板中的参数后重试！", COLOR_RED));

    // The blanks around a good address are removed before it is saved. The same commit clears the
    // red text and the tooltip that the refusal had set.
    Type("设备IP地址", " 127.0.0.1 ");
    EXPECT_EQ(Saved()["iec104_master"]["remote_addr"], "127.0.0.1");
    EXPECT_FALSE(pane_->SaveAction()->isEnabled());
    EXPECT_FALSE(cell.data(Qt::ForegroundRole).isValid());
    EXPECT_FALSE(cell.data(Qt::ToolTipRole).isValid());
    EXPECT_TRUE(CWndInfo::SaveProjectProperties());
}

TEST_F(PanePropertiesTest, AnUnsavedValueIsBoldUntilUndoneAndDefaultsComeBack) {
    WriteFile("protocals.xml", kAllKinds);
    Open();
    QAction* revert = pane_->RevertAction();
    QAction* defaults = pane_->DefaultsAction();
    ASSERT_NE(revert, nullptr);
    ASSERT_NE(defaults, nullptr);
    for (QAction* a : {revert, defaults}) {
        // The toolbar builds the button for an action itself, so its accessible name is checked on
        // that widget, where a screen reader looks for it.
        QWidget* button = pane_->findChild<QToolBar*>()->widgetForAction(a);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->accessibleName(), a->text());
    }
    EXPECT_EQ(revert->text().toStdString(), "撤销修改");
    EXPECT_EQ(defaults->text().toStdString(), "恢复默认值");
    EXPECT_FALSE(revert->isEnabled());
    EXPECT_FALSE(defaults->isEnabled()) << "no file: the defaults are shown";
    // A cell that returns no font gives a default-constructed QFont here, so having no font role
    // counts as not bold.
    auto bold = [](const QModelIndex& cell) {
        return cell.data(Qt::FontRole).value<QFont>().bold();
    };

    Type("整数", "8");
    EXPECT_FALSE(bold(Cell("整数"))) << "saved at once";
    EXPECT_TRUE(defaults->isEnabled());
    // An address of three parts is refused, so the row keeps a value the file does not have. The
    // integer 8 was saved one step earlier and is therefore not bold.
    Type("地址", "1.2.3");  // refused by the save
    EXPECT_TRUE(bold(Cell("地址")));
    EXPECT_FALSE(bold(Cell("整数")));
    EXPECT_TRUE(revert->isEnabled());

    revert->trigger();
    EXPECT_FALSE(bold(Cell("地址")));
    EXPECT_EQ(Cell("地址").data().toString(), "127.0.0.1");
    EXPECT_EQ(Cell("整数").data().toString(), "8");
    EXPECT_FALSE(revert->isEnabled());
    EXPECT_FALSE(pane_->SaveAction()->isEnabled());

    // Restoring the defaults saves them too: n goes from 8 back to 7 in the file without the Save
    // command, and the action then has nothing left to restore.
    defaults->trigger();
    EXPECT_EQ(Cell("整数").data().toString(), "7");
    EXPECT_EQ(Saved()["proto"]["n"].asInt(), 7);
    EXPECT_FALSE(defaults->isEnabled());

    // A caption too long for its column keeps both ends; the tooltip has it all.
    EXPECT_EQ(View().textElideMode(), Qt::ElideMiddle);
    const QModelIndex caption = Cell("整数").siblingAtColumn(CPropertyGridModel::COL_CAPTION);
    EXPECT_EQ(caption.data(Qt::ToolTipRole).toString(), Q("整数"));

    // Locked while a test runs.
    Type("地址", "1.2.3");
    // The refused address just typed leaves an unsaved change, which would enable the undo action,
    // so finding it disabled below is the effect of the run.
    pane_->SetRunning(true);
    EXPECT_FALSE(revert->isEnabled());
    EXPECT_FALSE(defaults->isEnabled());
}

// A value the master would refuse at Start is refused before it reaches the
// file; the row keeps what the operator typed.
TEST_F(PanePropertiesTest, ValuesTheMasterRefusesAreNeverWritten) {
    UseShippedCatalogue();
    // These are whole numbers, so the editor's kind does not stop them and the range check has to.
    // The limits are met closely: 13 is one above 12, 0 is one below 1, and 65535 is one above
    // 65534.
    const struct {
        const char* caption;
        const char* typed;
        const char* line;
    } cases[] = {
        {"设备端口", "99999", "参数未保存：参数 remote_port 的值 99999 无效，允许值：1~65535"},
        {"w 接收确认帧数", "13", "参数未保存：参数 w 的值 13 无效，允许值：1~12（不大于 k）"},
        {"公共地址", "0", "参数未保存：参数 pub_addr 的值 0 无效，允许值：1~65534"},
        // The broadcast address names no one station.
        {"公共地址", "65535", "参数未保存：参数 pub_addr 的值 65535 无效，允许值：1~65534"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        // Every case starts without a file and with a fresh pane, so that a value refused in the
        // case before cannot be the reason for this refusal.
        std::filesystem::remove(Path("protocals.json"));
        pane_.reset();  // before the next one registers
        Open();
        // Empties the output of what opening the pane wrote, leaving the lines of the edit itself.
        TakeOutput();
        Type(c.caption, Q(c.typed));
        EXPECT_TRUE(test::HasLine(TakeOutput(), c.line, COLOR_RED));
        EXPECT_FALSE(std::filesystem::exists(Path("protocals.json")));
        EXPECT_EQ(Cell(c.caption).data().toString(), Q(c.typed));
        EXPECT_TRUE(pane_->SaveAction()->isEnabled());
        EXPECT_FALSE(CWndInfo::SaveProjectProperties());  // Start is refused too
    }
}

// A parameter file that does not parse is the operator's to repair: neither
// an edit nor a Start replaces it with what the pane shows (the defaults).
TEST_F(PanePropertiesTest, ABrokenParameterFileIsNeverReplaced) {
    UseShippedCatalogue();
    // The text breaks off inside a key, so it cannot be parsed, though its beginning looks like a
    // proper parameter file.
    const std::string broken = R"({"iec104_master": {"remote_addr": "127.0.0.1", "remote_po)";
    WriteFile("protocals.json", broken);
    Open();
    TakeOutput();
    CTestControl control;
    control.saveProperties = [] {
        return CWndInfo::SaveProjectProperties();
    };  // as the window does
    // Nothing has been edited yet, so this refusal comes from the state of the file alone. The
    // start after the edit below repeats the check with an unsaved value waiting in the pane.
    EXPECT_FALSE(control.Start(Protocol::Iec104));
    EXPECT_TRUE(test::HasLine(TakeOutput(),
                              "参数文件 " + CConfigMgr::Instance().ParamPath() +
                                  " 无法解析（不是有效的参数文件），已取消启动，请修正该文件后重试",
                              COLOR_RED));
    EXPECT_FALSE(control.IsRunning());

    Type("设备端口", "2405");
    EXPECT_TRUE(test::HasLine(TakeOutput(),
                              "参数未保存：参数文件 " + CConfigMgr::Instance().ParamPath() +
                                  " 无法解析，不予覆盖；请修正或删除该文件后重试",
                              COLOR_RED));
    // Compared as raw text, so even rewriting the same content in another layout would fail.
    EXPECT_EQ(ReadFile(Path("protocals.json")), broken);
    EXPECT_EQ(Cell("设备端口").data().toString(), Q("2405"));
    EXPECT_FALSE(control.Start(Protocol::Iec104));
    EXPECT_EQ(ReadFile(Path("protocals.json")), broken);
}

TEST_F(PanePropertiesTest, ProtocolSwitchKeepsTheOtherProtocolsSavedValues) {
    UseShippedCatalogue();
    Open();
    Type("设备端口", "2410");
    SelectProtocol(1);
    EXPECT_EQ(Grid().CategoryIndex().data().toString(), Q("平衡式 101 主站参数"));
    Type("链路地址", "9");

    SelectProtocol(0);
    EXPECT_EQ(Cell("设备端口").data().toString(), Q("2410"));
    SelectProtocol(1);
    EXPECT_EQ(Cell("链路地址").data().toString(), Q("9"));
    // The second save came from a pane that showed only protocol 1. Finding 2410 still here proves
    // that a save changes its own protocol's section and keeps the others.
    const Json::Value saved = Saved();
    EXPECT_EQ(saved["iec104_master"]["remote_port"], 2410);
    EXPECT_EQ(saved["ph101_master"]["link_addr"], 9);
}

TEST_F(PanePropertiesTest, DescriptionAreaShowsTheSelectedRow) {
    WriteFile("protocals.xml", kAllKinds);
    Open();
    View().setCurrentIndex(Cell("选择"));
    EXPECT_EQ(pane_->DescriptionTitle()->text(), Q("选择"));
    EXPECT_EQ(pane_->Description()->text(), Q("选项"));
    // A click on a caption selects the row and leaves the value current.
    View().setCurrentIndex(Cell("开关").siblingAtColumn(0));
    EXPECT_EQ(View().currentIndex(), Cell("开关"));
    EXPECT_EQ(pane_->Description()->text(), Q("是否"));
}

TEST_F(PanePropertiesTest, ButtonsActOnEveryRowAndTheEllipsisDoesNothing) {
    WriteFile("protocals.xml", kAllKinds);
    Open();
    // The arrow of a row that is not selected drops its list at once.
    const QRect select = View().visualRect(Cell("选择"));
    Click(CPropertyDelegate::ButtonRect(select).center());
    auto* delegate = qobject_cast<CPropertyDelegate*>(View().itemDelegate());
    ASSERT_NE(delegate, nullptr);
    auto* combo = qobject_cast<QComboBox*>(delegate->OpenEditor());
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(delegate->OpenIndex(), Cell("选择"));
    // An open popup is a window of its own that takes mouse input, so it is closed before the next
    // click.
    combo->hidePopup();

    const QRect button = View().visualRect(Cell("按钮"));
    // The click on another row also closes the list's editor. Nothing was chosen in it, so the
    // model stays unmodified and no file appears.
    Click(CPropertyDelegate::ButtonRect(button).center());
    EXPECT_EQ(delegate->OpenEditor(), nullptr);
    EXPECT_FALSE(pane_->Model().Modified());
    EXPECT_FALSE(std::filesystem::exists(Path("protocals.json")));
}

TEST_F(PanePropertiesTest, RunningLocksTheGridInAMutedStyleAndStopRestoresIt) {
    WriteFile("protocals.xml", kAllKinds);
    Open();
    // A copy taken before the lock. The view is disabled during a run and is then painted from the
    // Disabled colours, so those are compared. The last check takes the whole palette, so no trace
    // of the muted style may remain.
    const QPalette normal = View().palette();
    pane_->SetRunning(true);
    EXPECT_FALSE(View().isEnabled());
    EXPECT_NE(View().palette().color(QPalette::Disabled, QPalette::Base),
              normal.color(QPalette::Disabled, QPalette::Base));
    pane_->SetRunning(false);
    EXPECT_TRUE(View().isEnabled());
    EXPECT_EQ(View().palette(), normal);
}

}  // namespace
}  // namespace orvo::gui
