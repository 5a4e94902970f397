#include "dialogs/dialog_common.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QString>
#include <QWidget>
#include <limits>

#include "runtime/json_params.h"

namespace orvo::gui {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The name stays "状态", so the label's own name-change notice never comes:
// tell screen readers the line changed.
void AnnounceToScreenReaders(QLabel& status) {
    QAccessibleEvent changed(&status, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&changed);
}

StatusAnnouncer g_announcer = AnnounceToScreenReaders;  // GUI thread only

}  // namespace

int CountdownLimit(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int64_t value = 0;
    bool digits = false;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        digits = true;
        value = value * 10 + (text[i] - '0');
        if (value > std::numeric_limits<int32_t>::max()) return kDefaultTimeout;
    }
    if (!digits || negative || value == 0) return kDefaultTimeout;
    return static_cast<int>(value);
}

int32_t CommandAddress(std::string_view pointText, int32_t base) {
    const int64_t address = int64_t{LeadingInt(pointText)} + base;
    if (address > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (address < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(address);
}

QSize DialogUnits(const QWidget& widget, int width, int height) {
    // The dialog base units: the average width of the Latin letters and the
    // height of the font; a unit is a quarter of the one and an eighth of the other.
    const QFontMetrics metrics(widget.font());
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    const int baseX = (letters / 26 + 1) / 2;
    const int baseY = metrics.height();
    return QSize(width * baseX / 4, height * baseY / 8);
}

QString CountdownText(int seconds) {
    return QString::asprintf(dialog_text::kCountdown, seconds);
}

QLineEdit* DigitsEdit(QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
    return edit;
}

void SetStatus(QLabel& status, const QString& text) {
    status.setText(text);
    if (status.accessibleDescription() == text) return;
    status.setAccessibleDescription(text);
    g_announcer(status);
}

StatusAnnouncer SetStatusAnnouncer(StatusAnnouncer announcer) {
    StatusAnnouncer previous = g_announcer;
    g_announcer = announcer ? announcer : AnnounceToScreenReaders;
    return previous;
}

QString FieldName(const char* label) {
    QString name = QString::fromUtf8(label);
    if (name.endsWith(':')) name.chop(1);
    return name;
}

}  // namespace orvo::gui
