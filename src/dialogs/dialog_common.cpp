#include "dialogs/dialog_common.h"

#include <locale.h>
#include <stdlib.h>

#include <QFontMetrics>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QString>
#include <QWidget>
#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include "runtime/json_params.h"

namespace orvo::gui {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// strtod in the C locale: the process locale (set by the toolkit from the
// environment) may want a decimal comma, and the field is read with a point.
double StrtodC(const std::string& text) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return strtod_l(text.c_str(), nullptr, cLocale);
}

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

float SetpointValue(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) ++i;
    // The decimal number at the start, and nothing else: no hexadecimal, no
    // "inf" or "nan" spelled out.
    std::string number;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) number += text[i++];
    bool digits = false;
    for (; i < text.size() && IsDigit(text[i]); ++i, digits = true) number += text[i];
    if (i < text.size() && text[i] == '.') {
        number += text[i++];
        for (; i < text.size() && IsDigit(text[i]); ++i, digits = true) number += text[i];
    }
    if (!digits) return 0.0f;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < text.size() && IsDigit(text[j])) {
            while (j < text.size() && IsDigit(text[j])) ++j;
            number.append(text.substr(i, j - i));
        }
    }
    const double value = StrtodC(number);
    if (std::fabs(value) > FLT_MAX) {
        return value > 0 ? std::numeric_limits<float>::infinity()
                         : -std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(value);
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

QString FieldName(const char* label) {
    QString name = QString::fromUtf8(label);
    if (name.endsWith(':')) name.chop(1);
    return name;
}

}  // namespace orvo::gui
