#pragma once
// What the command dialogs share: the texts both of them show, how their
// fields are read, and their size in dialog units at the platform's font.

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QSize>
#include <QString>
#include <cstdint>
#include <string_view>

class QLineEdit;
class QWidget;

namespace orvo::gui {

namespace dialog_text {
inline constexpr const char* kPointLabel = "点号:";
inline constexpr const char* kTimeoutLabel = "超时(秒):";
inline constexpr const char* kExecute = "执行";
inline constexpr const char* kCancel = "取消";
inline constexpr const char* kReady = "就绪";
inline constexpr const char* kExecuting = "执行中...";
inline constexpr const char* kCountdown = "%d 秒";
inline constexpr const char* kEnterPoint = "请输入点号!";
// A point field whose text is no point number: the field's name and the text.
inline constexpr const char* kBadPoint =
    "%s \"%s\" 无效，须为 0~2147483647 的十进制整数（不带符号、空格或前导零）!";
inline constexpr const char* kHint = "提示";
inline constexpr const char* kTimeoutTitle = "超时提示";
// Accessible names of the controls that have no label of their own; the
// status line is named by its text and described by kStatusName.
inline constexpr const char* kCountdownName = "倒计时";
inline constexpr const char* kStatusName = "状态";
}  // namespace dialog_text

// Seconds a command waits for its confirmation when the field gives none.
constexpr int kDefaultTimeout = 10;

// The time-out field: its number of seconds; 0 or less, blank, or
// unreadable (no number, or one beyond the integer range) gives 10.
int CountdownLimit(std::string_view text);

// The information object address of a point: false when the point field's
// whole text is no point number (ReadPointNumber, the rule orvo-cli reads
// POINT by); else the point plus the base of its kind, kept within the 32-bit
// range (the master refuses what the link cannot carry).
bool CommandAddress(std::string_view pointText, int32_t base, int32_t& address);

// The size in pixels of `width` x `height` dialog units at the widget's font.
QSize DialogUnits(const QWidget& widget, int width, int height);

// A "%d 秒" countdown text.
QString CountdownText(int seconds);

// A field that takes digits only.
QLineEdit* DigitsEdit(QWidget* parent);
// The point field: typing gives point numbers only (no leading zero). Text
// put in by other means (an accessibility client) is checked when it is used.
QLineEdit* PointEdit(QWidget* parent);
// The accessible name of a field after its label: the label without its colon.
QString FieldName(const char* label);

// A choice list named after what it chooses (its accessible name, or the
// label whose buddy it is), with the item chosen as its value. Qt's own
// combo box on Linux takes its current item for its name, so a screen reader
// would hear "单点" where the type of command is asked for.
class NamedChoice : public QComboBox {
    Q_OBJECT
public:
    explicit NamedChoice(QWidget* parent);
};

// A line of text a screen reader reads whole: its name is its accessible
// name where one is set (the countdown: "倒计时") and otherwise the text it
// shows (the status line); its value is always the text shown. `role`: the
// status line is the dialog's status bar.
class ReadoutLabel : public QLabel {
    Q_OBJECT
public:
    ReadoutLabel(QAccessible::Role role, QWidget* parent);
    QAccessible::Role Role() const { return role_; }

private:
    QAccessible::Role role_;
};

// The status line shows `text`. Screen readers read it as the line's name
// and value, and hear every change (select confirmed, refusals, time-outs)
// unless `announce` is false (a line that only counts down the seconds).
void SetStatus(QLabel& status, const QString& text, bool announce = true);
// What announces a changed status line: by default a value-change
// accessibility event (the label reports its name change itself). Tests
// install a recorder (the platform sends the events nowhere while no screen
// reader is active); returns the previous one.
using StatusAnnouncer = void (*)(QLabel& status);
StatusAnnouncer SetStatusAnnouncer(StatusAnnouncer announcer);

}  // namespace orvo::gui
