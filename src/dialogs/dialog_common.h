#pragma once
// What the command dialogs share: the texts both of them show, how their
// fields are read, and their size in dialog units at the platform's font.

#include <QSize>
#include <QString>
#include <cstdint>
#include <string_view>

class QLabel;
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
inline constexpr const char* kHint = "提示";
inline constexpr const char* kTimeoutTitle = "超时提示";
// Accessible names of the controls that have no label of their own.
inline constexpr const char* kCountdownName = "倒计时";
inline constexpr const char* kStatusName = "状态";
}  // namespace dialog_text

// Seconds a command waits for its confirmation when the field gives none.
constexpr int kDefaultTimeout = 10;

// The time-out field: its number of seconds; 0 or less, blank, or
// unreadable (no number, or one beyond the integer range) gives 10.
int CountdownLimit(std::string_view text);

// The information object address of a point: the point field's decimal value
// plus the base of its kind, kept within the 32-bit range (the master refuses
// what the link cannot carry).
int32_t CommandAddress(std::string_view pointText, int32_t base);

// The size in pixels of `width` x `height` dialog units at the widget's font.
QSize DialogUnits(const QWidget& widget, int width, int height);

// A "%d 秒" countdown text.
QString CountdownText(int seconds);

// A field that takes digits only.
QLineEdit* DigitsEdit(QWidget* parent);
// The accessible name of a field after its label: the label without its colon.
QString FieldName(const char* label);

// The status line shows `text`. Its accessible name stays "状态"; the text
// is its accessible description, so a screen reader reads and announces
// every change (select confirmed, refusals, time-outs).
void SetStatus(QLabel& status, const QString& text);
// What announces a changed status line: by default a DescriptionChanged
// accessibility event. Tests install a recorder (the platform sends the
// events nowhere while no screen reader is active); returns the previous one.
using StatusAnnouncer = void (*)(QLabel& status);
StatusAnnouncer SetStatusAnnouncer(StatusAnnouncer announcer);

}  // namespace orvo::gui
