/*
 * Reads the command dialogs' text fields into numbers and makes their widgets speak properly to
 * screen readers. The readers and the field builders keep no state. The first NamedChoice or
 * ReadoutLabel installs a factory through which Qt obtains the matching accessible interface by
 * class name. Status changes go through one replaceable function pointer, shared by all dialogs.
 */
#include "dialogs/dialog_common.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QString>
#include <QWidget>
#include <algorithm>
#include <limits>

#include "iec60870/command_checks.h"

namespace orvo::gui {
namespace {

// Plain comparisons accept any byte: those of multi-byte UTF-8 characters, negative where char is
// signed, are just not blank.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The label announces its own name change; its value changed with it.
void AnnounceToScreenReaders(QLabel& status) {
    QAccessibleValueChangeEvent changed(&status, status.text());
    QAccessible::updateAccessibility(&changed);
}

StatusAnnouncer g_announcer = AnnounceToScreenReaders;  // GUI thread only

class ChoiceAccessible : public QAccessibleWidget {
public:
    explicit ChoiceAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QString text(QAccessible::Text t) const override {
        // Name: the accessible name or the buddy label's text (QAccessibleWidget's).
        if (t == QAccessible::Value) return Box()->currentText();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        // The state is read from the popup list on each query, so it cannot go stale.
        s.expanded = Box()->view()->isVisible();
        return s;
    }
    // The list of items, where a screen reader walks the choices.
    int childCount() const override { return 1; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 ? QAccessible::queryAccessibleInterface(Box()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child != nullptr && child->object() == Box()->view() ? 0 : -1;
    }
    QStringList actionNames() const override {
        // Both actions do the same: they open the list, or close it when it is showing.
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name != showMenuAction() && name != pressAction()) {
            QAccessibleWidget::doAction(name);
        } else if (Box()->view()->isVisible()) {
            Box()->hidePopup();
        } else {
            Box()->showPopup();
        }
    }

private:
    QComboBox* Box() const { return static_cast<QComboBox*>(widget()); }
};

// The role is taken from the label when the interface is created.
class ReadoutAccessible : public QAccessibleWidget {
public:
    explicit ReadoutAccessible(ReadoutLabel* label) : QAccessibleWidget(label, label->Role()) {}

    QString text(QAccessible::Text t) const override {
        const auto* label = static_cast<const QLabel*>(widget());
        switch (t) {
            case QAccessible::Name:
                return label->accessibleName().isEmpty() ? label->text() : label->accessibleName();
            case QAccessible::Value:
                return label->text();
            default:
                return QAccessibleWidget::text(t);
        }
    }
};

// A null result lets Qt try its other factories. Qt also asks with the names of base classes, so a
// subclass of either widget is matched too.
QAccessibleInterface* DialogAccessibleFactory(const QString& key, QObject* object) {
    if (object == nullptr || !object->isWidgetType()) return nullptr;
    if (key == QLatin1String(NamedChoice::staticMetaObject.className()))
        return new ChoiceAccessible(static_cast<QComboBox*>(object));
    if (key == QLatin1String(ReadoutLabel::staticMetaObject.className()))
        return new ReadoutAccessible(static_cast<ReadoutLabel*>(object));
    return nullptr;
}

void InstallAccessibleFactory() {
    // A static local is initialised once, so later widgets install nothing; the comma expression
    // gives the void call a value to store.
    static const bool installed = (QAccessible::installFactory(DialogAccessibleFactory), true);
    (void)installed;
}

}  // namespace

NamedChoice::NamedChoice(QWidget* parent) : QComboBox(parent) {
    InstallAccessibleFactory();
}

ReadoutLabel::ReadoutLabel(QAccessible::Role role, QWidget* parent) : QLabel(parent), role_(role) {
    InstallAccessibleFactory();
}

// Reads a leading number and ignores what follows it: " 15s" gives 15, while "-5", "0", "abc" and
// "3000000000" all give 10.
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
        // Testing after each digit keeps the 64-bit value far from overflow, however long the text
        // is.
        if (value > std::numeric_limits<int32_t>::max()) return kDefaultTimeout;
    }
    if (!digits || negative || value == 0) return kDefaultTimeout;
    return static_cast<int>(value);
}

bool CommandAddress(std::string_view pointText, int32_t base, int32_t& address) {
    int32_t point = 0;
    if (!ReadPointNumber(pointText, point)) return false;
    // The sum is formed in 64 bits and then clamped: point 2147483647 with base 1 stays 2147483647
    // instead of overflowing.
    address = static_cast<int32_t>(std::clamp<int64_t>(int64_t{point} + base,
                                                       std::numeric_limits<int32_t>::min(),
                                                       std::numeric_limits<int32_t>::max()));
    return true;
}

QSize DialogUnits(const QWidget& widget, int width, int height) {
    // The dialog base units: the average width of the Latin letters and the
    // height of the font; a unit is a quarter of the one and an eighth of the other.
    const QFontMetrics metrics(widget.font());
    const int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Averages 52 letters with rounding: a total of 390 pixels gives 15, then 16 / 2 = 8 for a
    // mean of 7.5.
    const int baseX = (letters / 26 + 1) / 2;
    const int baseY = metrics.height();
    // Multiplying first keeps the fraction: 45 units at a base of 7 are 315 / 4 = 78 pixels, where
    // dividing first would give 45.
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

QLineEdit* PointEdit(QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    // The pattern checks the form, not the range: ten digits admit 2147483647 but also 9999999999.
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression("0|[1-9][0-9]{0,9}"), edit));
    return edit;
}

void SetStatus(QLabel& status, const QString& text, bool announce) {
    // Setting the same text again is no change, so it is not announced twice.
    if (status.text() == text) return;
    // The text must be set before the announcement, because the default announcer reads it from
    // the label.
    status.setText(text);
    if (announce) g_announcer(status);
}

StatusAnnouncer SetStatusAnnouncer(StatusAnnouncer announcer) {
    StatusAnnouncer previous = g_announcer;
    // Null restores the default announcer, so the pointer can always be called.
    g_announcer = announcer ? announcer : AnnounceToScreenReaders;
    return previous;
}

QString FieldName(const char* label) {
    QString name = QString::fromUtf8(label);
    // Only one trailing ASCII colon goes: "点号:" becomes "点号".
    if (name.endsWith(':')) name.chop(1);
    return name;
}

}  // namespace orvo::gui
