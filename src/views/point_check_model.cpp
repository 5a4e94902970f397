/*
 * Presents a CPointCheck to Qt's table views: the listed points, a filter over them, and the
 * points outside the list. The models keep no copy of the values but read them from the check by
 * row number, so a row of the source model is the same row in check_.Rows(). Changes do not
 * announce themselves: whoever alters the check has to call RowsChanged, Reload or Refresh.
 * CPointCheckModel adds the highlight times of its rows, which must be as many as the rows of the
 * check.
 */
#include "views/point_check_model.h"

#include <QColor>
#include <algorithm>
#include <chrono>

#include "iec60870/point_format.h"
#include "iec60870/point_quality.h"

namespace orvo::gui {
namespace {

// In the order of CPointCheckModel::Column, which indexes this array.
constexpr const char* kTitles[CPointCheckModel::COL_COUNT] = {
    "状态", "类型", "点号", "地址", "名称", "值", "品质", "时间", "变化次数", "首次变化", "备注"};
constexpr const char* kUnlistedTitles[] = {"类型", "点号", "地址", "值", "次数", "首次收到"};
// Must match the length of kUnlistedTitles and the cases in CUnlistedModel::data.
constexpr int kUnlistedColumns = 6;

// The data pane's soft background of a value that changed a moment ago.
const QColor kChangedBackground(255, 236, 160);

QColor StateColour(CheckState state) {
    switch (state) {
        case CheckState::Confirmed:
            return QColor(0, 128, 0);
        case CheckState::Wrong:
        case CheckState::OutOfRange:
            return QColor(200, 0, 0);
        case CheckState::Changed:
            return QColor(0, 0, 200);
        default:
            return QColor(100, 100, 100);
    }
}

// The steady clock does not jump when the system time is set, which would end a highlight early or
// leave it standing.
int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A kind without a label is shown as its number.
QString KindLabel(int kind) {
    const char* label = PointKindLabel(kind);
    return label ? QString::fromUtf8(label) : QString::number(kind);
}

// The device's time tag when the value had one, else when it arrived.
QString TimeText(const CheckRow& r) {
    if ((r.time.flags & TIME_PRESENT) != 0) return QString::fromStdString(PointTimeText(r.time));
    return QString::fromStdString(CheckTimeText(r.lastMs));
}

// The user's note followed by the feedback text, with "；" between them only when both are present.
QString NoteText(const CheckRow& r) {
    QString note = QString::fromStdString(r.note);
    if (!r.feedbackText.empty()) {
        if (!note.isEmpty()) note += QStringLiteral("；");
        note += QString::fromStdString(r.feedbackText);
    }
    return note;
}

}  // namespace

CPointCheckModel::CPointCheckModel(CPointCheck& check, QObject* parent)
    : QAbstractTableModel(parent), check_(check), now_(SteadyMs) {
    // One end time per row; 0 means the row is not highlighted and not in highlighted_.
    highlightUntil_.assign(check_.Rows().size(), 0);
    // The timer only repaints rows whose time is over, so the colour may stay on the screen up to
    // about a quarter of a second past its end.
    highlightTimer_.setInterval(250);
    connect(&highlightTimer_, &QTimer::timeout, this, &CPointCheckModel::ExpireHighlights);
}

void CPointCheckModel::SetClock(std::function<int64_t()> nowMs) {
    // An empty function brings the steady clock back, so now_ can be called without a test.
    now_ = nowMs ? std::move(nowMs) : std::function<int64_t()>(SteadyMs);
}

void CPointCheckModel::Reload() {
    beginResetModel();
    // The old end times and row numbers belong to the former rows. Left in place, highlighted_
    // could make ExpireHighlights index past the new, shorter array. A timer still running stops
    // itself at its next tick, when it finds the list empty.
    highlightUntil_.assign(check_.Rows().size(), 0);
    highlighted_.clear();
    endResetModel();
}

// Takes the changed rows in any order, duplicates included, starts or prolongs their highlight
// when flash is set, and signals them to the views.
void CPointCheckModel::RowsChanged(const std::vector<int>& rows, bool flash) {
    if (rows.empty()) return;
    std::vector<int> sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    const int64_t now = now_();
    for (int row : sorted) {
        if (!flash || row < 0 || static_cast<size_t>(row) >= highlightUntil_.size()) continue;
        // An end time that is not 0 means the row is in highlighted_ already; it is added once,
        // and a further change merely moves its end. A change at 1000 ends at 6000, and another at
        // 3000 moves that to 8000.
        if (highlightUntil_[row] == 0) highlighted_.push_back(row);
        highlightUntil_[row] = now + kHighlightMs;
    }
    if (!highlighted_.empty() && !highlightTimer_.isActive()) highlightTimer_.start();
    // One signal per run of adjacent rows.
    for (size_t i = 0; i < sorted.size();) {
        // Rows 5, 2, 3 and 3 are sorted to 2, 3, 3, 5 and give two signals, for 2 to 3 and for 5.
        // The comparison with <= lets a duplicate pass within its run.
        size_t j = i;
        while (j + 1 < sorted.size() && sorted[j + 1] <= sorted[j] + 1) ++j;
        emit dataChanged(index(sorted[i], 0), index(sorted[j], COL_COUNT - 1));
        i = j + 1;
    }
}

// Ends the highlights whose time is over and stops the timer with the last one.
void CPointCheckModel::ExpireHighlights() {
    const int64_t now = now_();
    std::vector<int> ended;
    // The signals wait until the erasing is done: a slot that came back into the model meanwhile
    // would meet highlighted_ half rewritten.
    std::erase_if(highlighted_, [&](int row) {
        if (highlightUntil_[row] > now) return false;
        highlightUntil_[row] = 0;
        ended.push_back(row);
        return true;
    });
    for (int row : ended) emit dataChanged(index(row, 0), index(row, COL_COUNT - 1));
    if (highlighted_.empty()) highlightTimer_.stop();
}

// Decided by the clock and not by the timer, so a repaint for another reason shows the row plain
// as soon as its time is over.
bool CPointCheckModel::IsHighlighted(int row) const {
    return row >= 0 && static_cast<size_t>(row) < highlightUntil_.size() &&
           highlightUntil_[row] > now_();
}

int CPointCheckModel::rowCount(const QModelIndex& parent) const {
    // A table has no children: a valid parent must give 0, or a view would take the cells for
    // branches.
    return parent.isValid() ? 0 : static_cast<int>(check_.Rows().size());
}

int CPointCheckModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : COL_COUNT;
}

const char* CPointCheckModel::ColumnTitle(int column) {
    return column >= 0 && column < COL_COUNT ? kTitles[column] : "";
}

// The text of a cell, shared by display and accessibility. A row outside the check gives an empty
// text.
QString CPointCheckModel::Text(int row, int column) const {
    if (row < 0 || static_cast<size_t>(row) >= check_.Rows().size()) return {};
    const CheckRow& r = check_.Rows()[static_cast<size_t>(row)];
    switch (column) {
        case COL_STATE:
            return QString::fromUtf8(CheckStateText(r.State()));
        case COL_KIND:
            return KindLabel(r.listed.kind);
        case COL_POINT:
            return QString::number(r.listed.point);
        case COL_ADDRESS:
            return QString::number(r.listed.address);
        case COL_NAME:
            return QString::fromStdString(r.listed.name);
        case COL_VALUE: {
            QString value = QString::fromStdString(r.value);
            // Type identifications 3, 4 and 31 are the double-point types of IEC 60870-5;
            // StateWord is told, because the same number means another state there than in a
            // single point.
            const bool dbl = r.typeId == 3 || r.typeId == 4 || r.typeId == 31;
            if (r.numeric && r.listed.kind == 0) {
                const std::string word = r.listed.StateWord(r.number, dbl);
                if (!word.empty()) value += " " + QString::fromStdString(word);
            }
            // The unit waits for the first value, so an unseen point does not show a unit on its
            // own: "12.5" with unit "kV" reads "12.5 kV".
            if (!r.listed.unit.empty() && r.seen)
                value += " " + QString::fromStdString(r.listed.unit);
            return value;
        }
        case COL_QUALITY:
            return QString::fromStdString(QualityText(r.quality));
        case COL_TIME:
            return r.seen ? TimeText(r) : QString();
        case COL_CHANGES:
            return r.seen ? QString::number(r.changes) : QString();
        case COL_FIRST_CHANGE:
            return QString::fromStdString(CheckTimeText(r.firstChangeMs));
        case COL_NOTE:
            return NoteText(r);
        default:
            return {};
    }
}

QVariant CPointCheckModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const int row = index.row();
    switch (role) {
        case Qt::DisplayRole:
            return Text(row, index.column());
        case Qt::BackgroundRole:
            // The background covers the whole row, whichever column is asked for; the state colour
            // below is for the state column alone.
            if (IsHighlighted(row)) return kChangedBackground;
            return {};
        case Qt::ForegroundRole:
            if (index.column() == COL_STATE) {
                return StateColour(check_.Rows()[static_cast<size_t>(row)].State());
            }
            return {};
        case Qt::AccessibleTextRole:
            return Text(row, index.column());
        default:
            return {};
    }
}

QVariant CPointCheckModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) {
        return QString::fromUtf8(ColumnTitle(section));
    }
    return {};
}

CPointCheckFilter::CPointCheckFilter(CPointCheck& check, QObject* parent)
    : QSortFilterProxyModel(parent), check_(check) {
    // A row whose state changes leaves or joins a state's filter at once.
    setDynamicSortFilter(true);
}

// Takes the number of a CheckState; a negative number lets every state through.
void CPointCheckFilter::SetState(int state) {
    state_ = state;
    invalidateFilter();
}

void CPointCheckFilter::SetKind(int kind) {
    kind_ = kind;
    invalidateFilter();
}

void CPointCheckFilter::SetSearch(const QString& text) {
    // Blanks around the text are dropped, so a search of blanks alone filters nothing.
    search_ = text.trimmed();
    invalidateFilter();
}

// Kind, state and search must all agree. The row number goes straight to the check, so the source
// model has to be the CPointCheckModel of the same check.
bool CPointCheckFilter::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
    if (sourceRow < 0 || static_cast<size_t>(sourceRow) >= check_.Rows().size()) return false;
    const CheckRow& r = check_.Rows()[static_cast<size_t>(sourceRow)];
    if (kind_ >= 0 && r.listed.kind != kind_) return false;
    if (state_ >= 0 && static_cast<int>(r.State()) != state_) return false;
    if (search_.isEmpty()) return true;
    // A name matches on a part of it, whatever the case, but the numbers must match whole: "12"
    // finds point 12 and not point 112.
    return QString::fromStdString(r.listed.name).contains(search_, Qt::CaseInsensitive) ||
           QString::number(r.listed.point) == search_ ||
           QString::number(r.listed.address) == search_;
}

CUnlistedModel::CUnlistedModel(CPointCheck& check, QObject* parent)
    : QAbstractTableModel(parent), check_(check) {}

// Brings rows_, the count the views know of, up to the size of the list. A shorter list resets the
// table. A longer one is announced as rows added at the end: from 3 to 5 inserts rows 3 to 4.
void CUnlistedModel::Refresh() {
    const int now = static_cast<int>(check_.Unlisted().size());
    if (now < rows_) {
        beginResetModel();
        rows_ = now;
        endResetModel();
        return;
    }
    if (now > rows_) {
        beginInsertRows(QModelIndex(), rows_, now - 1);
        rows_ = now;
        endInsertRows();
    }
    // The values and counts of known points may have changed too, so all rows are signalled.
    if (rows_ > 0) emit dataChanged(index(0, 0), index(rows_ - 1, kUnlistedColumns - 1));
}

int CUnlistedModel::rowCount(const QModelIndex& parent) const {
    // Gives the announced count, not the list's present size: Qt requires rows to appear between
    // beginInsertRows and endInsertRows, and the list grows before Refresh is called.
    return parent.isValid() ? 0 : rows_;
}

int CUnlistedModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kUnlistedColumns;
}

QVariant CUnlistedModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)) return {};
    // The list may have become shorter than rows_ before Refresh has run.
    if (static_cast<size_t>(index.row()) >= check_.Unlisted().size()) return {};
    const UnlistedPoint& p = check_.Unlisted()[static_cast<size_t>(index.row())];
    switch (index.column()) {
        case 0:
            return KindLabel(p.kind);
        case 1:
            return QString::number(p.point);
        case 2:
            return QString::number(p.address);
        case 3:
            return QString::fromStdString(p.value);
        case 4:
            return QString::number(p.updates);
        case 5:
            return QString::fromStdString(CheckTimeText(p.firstSeenMs));
        default:
            return {};
    }
}

QVariant CUnlistedModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < kUnlistedColumns) {
        return QString::fromUtf8(kUnlistedTitles[section]);
    }
    return {};
}

}  // namespace orvo::gui
