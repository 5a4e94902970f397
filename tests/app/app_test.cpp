// The program's options, the About box, the update check and the customise
// dialog.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QTranslator>

#include "app/about_dlg.h"
#include "app/customize_dlg.h"
#include "app/download_page.h"
#include "app/orvo_app.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "runtime/config_mgr.h"
#include "support/gui_test_env.h"
#include "support/help_lists.h"

namespace orvo::gui {
namespace {

// An English locale still gets simplified Chinese, and zh_TW gets the traditional wording, so the
// expected text follows the script and not just the language.
TEST(QtTranslationTest, QtsOwnTextsAreChineseInTheLocalesScript) {
    testing::App();
    const struct {
        const char* locale;
        const char* saveAs;
    } cases[] = {
        {"en_US", "另存为"},
        {"zh_CN", "另存为"},
        {"zh_TW", "另存新檔"},
    };
    for (const auto& c : cases) {
        QTranslator* translator = InstallQtTranslation(QString::fromUtf8(c.locale));
        ASSERT_NE(translator, nullptr) << c.locale << ": is qt6-translations-l10n installed?";
        EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Save As").toStdString(), c.saveAs)
            << c.locale;
        // Each translator is taken out before the next locale is tried, so no lookup can be
        // answered by the one before it. The caller owns the pointer and deletes it after the
        // removal.
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    // The source text is back, which shows that the loop left no translator installed.
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Save As").toStdString(), "Save As");
}

// Each row holds the arguments, the expected problem text and the values expected after a good
// read. Rows that leave an option out pin its default, such as 3000 ms for the grab delay. The
// refused rows cover an unknown name, a missing value, and values outside a range or form: "0100"
// is refused although it would read as 100, and "1:16,5:1" because its second kind, 5, lies above
// 4.
TEST(AppOptionsTest, ProgramOptionsAndQtsOwn) {
    const struct {
        std::vector<std::string> args;
        const char* problem;  // empty: read
        std::optional<Protocol> protocol;
        bool simulator;
        std::string grab;
        int grabDelay;
    } kCases[] = {
        {{}, "", std::nullopt, false, "", 3000},
        {{"--simulator", "--protocol", "ph101", "--start"},
         "",
         Protocol::Iec101Balanced,
         true,
         "",
         3000},
        {{"--grab", "/tmp/w.png", "--grab-delay", "1500", "--protocol", "iec101"},
         "",
         Protocol::Iec101Unbalanced,
         false,
         "/tmp/w.png",
         1500},
        {{"-platform", "offscreen", "--protocol", "104"}, "", Protocol::Iec104, false, "", 3000},
        {{"--protocol", "modbus"},
         "bad value for --protocol: modbus (104, ph101 or iec101)",
         std::nullopt,
         false,
         "",
         3000},
        {{"--grab"}, "--grab needs a value", std::nullopt, false, "", 3000},
        {{"--grab-delay", "soon"},
         "bad value for --grab-delay: soon (0..600000)",
         std::nullopt,
         false,
         "",
         3000},
        {{"--grab-delay", "-5"},
         "bad value for --grab-delay: -5 (0..600000)",
         std::nullopt,
         false,
         "",
         3000},
        {{"--grab-delay", "0100"},
         "bad value for --grab-delay: 0100 (0..600000)",
         std::nullopt,
         false,
         "",
         3000},
        {{"--sim-changes", "0"},
         "bad value for --sim-changes: 0 (more than 0, at most 10000)",
         std::nullopt,
         false,
         "",
         3000},
        {{"--trend", "1:16,5:1"},
         "bad value for --trend: 1:16,5:1 (KIND:POINT[,KIND:POINT...] with KIND 0..4)",
         std::nullopt,
         false,
         "",
         3000},
        {{"--fullscreen"}, "unknown option --fullscreen", std::nullopt, false, "", 3000},
    };
    for (const auto& c : kCases) {
        AppOptions options;
        std::string problem;
        const platform::ArgResult result = ReadAppOptions(c.args, options, problem);
        EXPECT_EQ(problem, c.problem) << ::testing::PrintToString(c.args);
        // Tests the first character, so an empty text means the row must be read. For a refused
        // row the remaining columns are not compared.
        if (*c.problem) {
            EXPECT_EQ(result, platform::ArgResult::Error);
            continue;
        }
        ASSERT_EQ(result, platform::ArgResult::Ok);
        EXPECT_EQ(options.protocol, c.protocol);
        EXPECT_EQ(options.simulator, c.simulator);
        EXPECT_EQ(options.grabPath, c.grab);
        EXPECT_EQ(options.grabDelayMs, c.grabDelay);
    }

    AppOptions values;
    std::string problem;
    ASSERT_EQ(
        ReadAppOptions({"--trend", "1:16,0:3", "--sim-changes", "2.5", "--stats"}, values, problem),
        platform::ArgResult::Ok)
        << problem;
    // Pairs keep the order of the command line, kind first and point second.
    EXPECT_EQ(values.trendPoints, (std::vector<std::pair<int32_t, int32_t>>{{1, 16}, {0, 3}}));
    EXPECT_EQ(values.simChanges, 2.5);
    EXPECT_TRUE(values.showStats);

    const platform::ArgTable table = AppTable(values);
    const std::string help = platform::HelpText(table);
    // Walks the same table the help text is made from, so an option added there is checked here
    // without touching the test.
    for (const platform::ArgOption& option : table.options)
        for (const std::string& name : option.names)
            EXPECT_TRUE(orvo::testing::HelpLists(help, name)) << name;
    // --fullscreen alone is an error in the table above; with --help after it, the request for
    // help wins.
    EXPECT_EQ(ReadAppOptions({"--fullscreen", "--help"}, values, problem),
              platform::ArgResult::Help);
}

// Replaces the function that opens links with one that records the address in opened_, so no
// browser starts and a test can compare exactly what would have been opened. The configured page
// lives in QSettings under kKey.
class DownloadPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::App();
        SetUrlOpener([this](const QUrl& url) {
            opened_.push_back(url.toString().toStdString());
            return true;
        });
    }
    // The opener captures this fixture and the message box presenters capture locals of a test, so
    // both are reset before those objects are gone. Removing the key keeps one test's page from
    // reaching the next.
    void TearDown() override {
        SetUrlOpener({});
        platform::SetMessageBoxPresenter({});
        QSettings().remove(kKey);
    }
    static void Configure(const QString& page) {
        if (page.isEmpty()) {
            // An empty page removes the key, so the code under test meets a setting that does not
            // exist rather than an empty one.
            QSettings().remove(kKey);
        } else {
            QSettings().setValue(kKey, page);
        }
    }
    static constexpr const char* kKey = "Settings/DownloadPage";
    static constexpr const char* kPage = "https://downloads.test/orvo";
    std::vector<std::string> opened_;
};

TEST_F(DownloadPageTest, WithoutAConfiguredPageNothingOffersOne) {
    Configure("");
    EXPECT_TRUE(DownloadPageUrl().isEmpty());
    std::vector<std::string> boxes;
    // Records each box as "title: text"; the presenter receives the text first. The comparison
    // after RunUpdateCheck also proves that exactly one box came up.
    platform::SetMessageBoxPresenter([&](const std::string& t, const std::string& c,
                                         platform::MessageBoxIcon, platform::MessageBoxButtons b) {
        boxes.push_back(c + ": " + t);
        EXPECT_EQ(b, platform::MessageBoxButtons::Ok);
        return platform::MessageBoxResult::Ok;
    });
    RunUpdateCheck();
    EXPECT_EQ(boxes, std::vector<std::string>{"检查更新: 未配置下载页面"});
    CAboutDlg about;
    // The dialog has to be shown first: the children of a hidden window are never visible, so the
    // check on the button would pass whatever the dialog did.
    about.show();
    EXPECT_FALSE(about.DownloadButton()->isVisible());
    // Called directly, past the hidden button, it must still open nothing.
    OpenDownloadPage();
    EXPECT_TRUE(opened_.empty());
}

TEST_F(DownloadPageTest, UpdateCheckOpensThePageOnlyOnOk) {
    Configure(kPage);
    for (auto answer : {platform::MessageBoxResult::Ok, platform::MessageBoxResult::Cancel}) {
        // Cleared for each answer, otherwise the page opened on Ok would still be listed when
        // Cancel is checked.
        opened_.clear();
        std::string text, title;
        platform::MessageBoxIcon icon{};
        platform::MessageBoxButtons buttons{};
        // Set again on each turn, because it refers to the text, title, icon and buttons declared
        // inside the loop.
        platform::SetMessageBoxPresenter([&](const std::string& t, const std::string& c,
                                             platform::MessageBoxIcon i,
                                             platform::MessageBoxButtons b) {
            text = t;
            title = c;
            icon = i;
            buttons = b;
            return answer;
        });
        RunUpdateCheck();
        EXPECT_EQ(text, "点击确定打开下载页面检查新版本");
        EXPECT_EQ(title, "检查更新");
        EXPECT_EQ(icon, platform::MessageBoxIcon::Information);
        EXPECT_EQ(buttons, platform::MessageBoxButtons::OkCancel);
        // The box is the same for both answers; only Ok leads to an opened page, and to exactly
        // one.
        const bool ok = answer == platform::MessageBoxResult::Ok;
        EXPECT_EQ(opened_, ok ? std::vector<std::string>{kPage} : std::vector<std::string>{});
    }
}

TEST_F(DownloadPageTest, AboutBoxShowsTheVersionAndOffersThePage) {
    Configure(kPage);
    CAboutDlg about;
    EXPECT_EQ(about.windowTitle().toStdString(), "About Orvo");
    EXPECT_EQ(about.VersionLabel()->text().toStdString(), "版本: 1.0.26.1021");
    bool named = false;
    // Goes through all labels of the dialog, since the one with the program's name has no accessor
    // used here; the text must match in full.
    for (QLabel* label : about.findChildren<QLabel*>()) named |= label->text() == "Orvo";
    EXPECT_TRUE(named);
    EXPECT_EQ(about.DownloadButton()->text().toStdString(), "Download Page");
    EXPECT_TRUE(about.OkButton()->isDefault());

    about.show();
    EXPECT_TRUE(about.DownloadButton()->isVisible());
    about.DownloadButton()->click();
    EXPECT_EQ(opened_, std::vector<std::string>{kPage});
    EXPECT_TRUE(about.isVisible());  // the box stays open
    about.OkButton()->click();
    EXPECT_EQ(about.result(), QDialog::Accepted);
    EXPECT_FALSE(about.isVisible());
}

// Tests run in parallel, one process per test: the settings and the
// configuration folder a test writes must be its process's own, never the
// user's or the copy beside the binaries another test process reads.
TEST_F(DownloadPageTest, SettingsAndConfigurationArePrivateToTheTestProcess) {
    // rfind(prefix, 0) looks at position 0 only, so a result of 0 means "starts with".
    const std::string home = QDir::homePath().toStdString();
    EXPECT_EQ(home.rfind("/tmp/orvo_proc_", 0), 0u) << home;
    const std::string settings = QSettings().fileName().toStdString();
    EXPECT_EQ(settings.rfind(home + "/", 0), 0u) << settings;
    const std::string config = CConfigMgr::Instance().ConfigDir();
    // Cutting the home path at its last slash gives its parent: a home of /tmp/orvo_proc_7/home
    // would require the configuration to start with /tmp/orvo_proc_7/config/. The folder is thus a
    // sibling of the home, not inside it.
    EXPECT_EQ(config.rfind(home.substr(0, home.rfind('/')) + "/config/", 0), 0u) << config;
    EXPECT_NE(config, platform::ProgramDir() + "/config/");
}

TEST(CustomizeDlgTest, AShortcutBelongsToOneCommand) {
    testing::App();
    // F5 belongs to the first command and the third has no keys, so assigning F5 to the third
    // creates the conflict under test.
    std::vector<CustomizeCommand> commands = {
        {32779, "启动测试", {}, QKeySequence("F5"), QKeySequence("F5")},
        {32781, "停止测试", {}, QKeySequence("Shift+F5"), QKeySequence("Shift+F5")},
        {32782, "手动总招", {}, QKeySequence(), QKeySequence()},
    };
    CCustomizeDlg dialog(commands, 24, false);
    // The assignment succeeds and takes F5 away from its former owner, so the two commands never
    // hold it together.
    EXPECT_TRUE(dialog.AssignKeys(32782, QKeySequence("F5")));
    EXPECT_EQ(dialog.Commands()[2].keys, QKeySequence("F5"));
    EXPECT_TRUE(dialog.Commands()[0].keys.isEmpty());
    // No command has the id 1, so there is nothing to assign to.
    EXPECT_FALSE(dialog.AssignKeys(1, QKeySequence("F6")));
    // Undoes both sides of the move: F5 returns to the first command and the third is empty again.
    dialog.ResetAll();
    EXPECT_EQ(dialog.Commands()[0].keys, QKeySequence("F5"));
    EXPECT_TRUE(dialog.Commands()[2].keys.isEmpty());

    EXPECT_EQ(dialog.IconSize(), 24);
    // Selects the entry by its stored value 32, so the test does not depend on the entry's
    // position or wording.
    dialog.IconSizeBox()->setCurrentIndex(dialog.IconSizeBox()->findData(32));
    dialog.TextUnderIconsBox()->setChecked(true);
    EXPECT_EQ(dialog.IconSize(), 32);
    EXPECT_TRUE(dialog.TextUnderIcons());
}

}  // namespace
}  // namespace orvo::gui
