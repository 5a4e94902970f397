/*
 * Holds one row per point for Qt table views, with a hash index from point number to row. Apply
 * merges batches of updates into existing rows or appends new ones, and Rebuild refits the rows to
 * a list of descriptions. Whatever moves rows must also refresh the index, since Apply, sort and
 * ExpireHighlights find rows through it. A changed value is coloured for a while: MarkChanged
 * queues a deadline by point number, and a timer that runs only while deadlines are queued
 * repaints the cell once it is due. Painting reads the same clock, so the colour itself is never
 * stored.
 */
#include "views/point_table_model.h"

#include <QColor>
#include <QTime>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <tuple>

#include "iec60870/point_format.h"

namespace orvo::gui {
namespace {

// Indexed directly by the COL_ constants, so the entries must stay in the order of that enum.
// Widths and titles share an entry.
constexpr struct {
    const char* title;
    int width;
} kColumns[CPointTableModel::COL_COUNT] = {
    {"点号", 64},      {"描述", 200}, {"值", 100},   {"次数", 56},
    {"更新时间", 100}, {"品质", 72},  {"原因", 110}, {"时标", 210},
};

// The soft background of a value that changed a moment ago, and the pen of a
// value that is invalid or not topical.
const QColor kChangedBackground(255, 236, 160);
const QColor kGreyedText(150, 150, 150);

// Monotonic, so setting the system's wall clock neither prolongs nor cuts short a highlight.
int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Flags and dayOfWeek count too, so a tag whose flags alone changed still gets its cell repainted.
bool SameTime(const PointTime& a, const PointTime& b) {
    return a.year == b.year && a.millisecond == b.millisecond && a.month == b.month &&
           a.day == b.day && a.dayOfWeek == b.dayOfWeek && a.hour == b.hour &&
           a.minute == b.minute && a.flags == b.flags;
}

// Tuples compare from left to right: rows without a time tag come before all tagged ones, and the
// rest run from year down to millisecond. The other flags and dayOfWeek do not affect the order.
auto TimeKey(const PointTime& t) {
    return std::make_tuple((t.flags & TIME_PRESENT) != 0, t.year, t.month, t.day, t.hour, t.minute,
                           t.millisecond);
}

}  // namespace

CPointTableModel::CPointTableModel(QObject* parent) : QAbstractTableModel(parent), now_(SteadyMs) {
    // The polling step, not the highlight's length: a cell can keep its colour up to about this
    // much longer than kHighlightMs.
    highlightTimer_.setInterval(250);
    connect(&highlightTimer_, &QTimer::timeout, this, &CPointTableModel::ExpireHighlights);
}

// An empty function restores the steady clock. Queued deadlines and changedAt hold readings of the
// clock in use when they were made, so they only compare sensibly with readings of that same
// clock.
void CPointTableModel::SetClock(std::function<int64_t()> nowMs) {
    now_ = nowMs ? std::move(nowMs) : std::function<int64_t()>(SteadyMs);
}

const char* CPointTableModel::ColumnTitle(int column) {
    return column >= 0 && column < COL_COUNT ? kColumns[column].title : "";
}

int CPointTableModel::ColumnWidth(int column) {
    return column >= 0 && column < COL_COUNT ? kColumns[column].width : 0;
}

// Takes a batch in order. New points gather in a separate vector so that the views get a single
// insertion, while existing rows are written in place and reported afterwards. displayMsOfDay is
// only shown; highlights are timed by now_.
void CPointTableModel::Apply(const std::vector<Incoming>& updates, int32_t displayMsOfDay,
                             const DescriptionMap& descriptions) {
    const int64_t now = now_();
    const int oldCount = static_cast<int>(rows_.size());
    std::vector<Row> fresh;
    struct Changed {
        int row;
        bool all;  // quality, cause or time tag changed too
    };
    std::vector<Changed> changed;
    changed.reserve(updates.size());
    for (const Incoming& in : updates) {
        const PointUpdate& u = *in.update;
        const PointValueChars text = FormatPointValue(u);
        const std::string_view value = text.View();
        auto it = index_.find(u.point);
        int at;
        if (it == index_.end()) {
            // The final row number is given out before the row is in rows_, so a point that occurs
            // twice in one batch finds its own new row. With 5 old rows, the second new point gets
            // 6 and lives in fresh[1] until the insertion.
            at = oldCount + static_cast<int>(fresh.size());
            index_.emplace(u.point, at);
            Row& row = fresh.emplace_back();
            row.point = u.point;
            auto d = descriptions.find(u.point);
            if (d != descriptions.end()) row.description = d->second;
        } else {
            at = it->second;
        }
        Row& row = at < oldCount ? rows_[at] : fresh[at - oldCount];
        // Compares the formatted texts, so a number that changes without changing its text is not
        // highlighted. The first value of a row is not highlighted either, as there was none
        // before it.
        if (!row.value.empty() && row.value != value) MarkChanged(row, now);
        // Must be worked out before the assignments below overwrite the old quality, cause and
        // time.
        bool all = row.quality != u.quality || row.cause != u.cause || !SameTime(row.time, u.time);
        // Fresh data ends staleness. The grey covers every column from the value on, so the whole
        // range needs repainting even when quality, cause and time are equal.
        if (row.stale) {
            row.stale = false;
            all = true;
        }
        row.value.assign(value);
        row.valueKind = u.valueKind;
        row.number = u.value;
        row.typeId = u.typeId;
        // Adds the posts merged into this update, not one: an update standing for 3 posts raises
        // the count by 3.
        row.updates += in.posts;
        row.updatedMs = displayMsOfDay;
        row.quality = u.quality;
        row.cause = u.cause;
        row.time = u.time;
        if (at < oldCount) changed.push_back({at, all});
    }
    if (!fresh.empty()) {
        // rows_ must keep its old size until this call, because Qt expects the row count to change
        // between begin and end. The rows go at the end whatever the sort order, so the row
        // numbers in changed stay valid; they take their sorted place at the next sort or Rebuild.
        beginInsertRows(QModelIndex(), oldCount, oldCount + static_cast<int>(fresh.size()) - 1);
        rows_.insert(rows_.end(), std::make_move_iterator(fresh.begin()),
                     std::make_move_iterator(fresh.end()));
        endInsertRows();
    }
    for (const Changed& c : changed) {
        // Value, count and update time change with each update; the columns after them are
        // included only when needed, which keeps repaints small.
        emit dataChanged(index(c.row, COL_VALUE), index(c.row, c.all ? COL_TIME : COL_UPDATED));
    }
}

// Keeps at most one queue entry per row. A row that changes again while queued only moves
// changedAt, and ExpireHighlights extends the deadline when the old one falls due.
void CPointTableModel::MarkChanged(Row& row, int64_t now) {
    row.changedAt = now;
    row.changed = true;
    if (row.highlightQueued) return;
    row.highlightQueued = true;
    // Stores the point rather than the row number, which a sort or Rebuild may change before the
    // deadline.
    deadlines_.push({now + kHighlightMs, row.point});
    if (!highlightTimer_.isActive()) highlightTimer_.start();
}

void CPointTableModel::ExpireHighlights() {
    const int64_t now = now_();
    // Stopping at the first entry not yet due relies on the queue keeping the earliest deadline on
    // top.
    while (!deadlines_.empty() && deadlines_.top().at <= now) {
        const Deadline d = deadlines_.top();
        deadlines_.pop();
        const int at = RowOf(d.point);
        // Rebuild may have dropped the point since it was queued.
        if (at < 0) continue;
        Row& row = rows_[at];
        if (!row.highlightQueued) continue;
        // For changes at 1000 and 1400, the entry due at 1000 + kHighlightMs is replaced by one
        // due at 1400 + kHighlightMs. This is the same test as in IsHighlighted, so a cell
        // repainted below is already past its colour.
        if (row.changed && row.changedAt + kHighlightMs > now) {
            deadlines_.push({row.changedAt + kHighlightMs, d.point});  // changed again since
            continue;
        }
        row.highlightQueued = false;
        const QModelIndex cell = index(at, COL_VALUE);
        emit dataChanged(cell, cell, {Qt::BackgroundRole});
    }
    if (deadlines_.empty()) highlightTimer_.stop();
}

bool CPointTableModel::IsHighlighted(int row) const {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return false;
    const Row& r = rows_[row];
    return r.changed && now_() - r.changedAt < kHighlightMs;
}

// Makes the rows match the descriptions exactly: known points keep their values, counts and
// highlight state, new ones start empty, and points without a description lose their row with its
// values. The index is rebuilt before endResetModel, when views start reading again.
void CPointTableModel::Rebuild(const DescriptionMap& descriptions) {
    beginResetModel();
    std::unordered_map<int32_t, Row> old;
    old.reserve(rows_.size());
    for (Row& r : rows_) old.emplace(r.point, std::move(r));
    rows_.clear();
    rows_.reserve(descriptions.size());
    for (const auto& [point, description] : descriptions) {
        auto it = old.find(point);
        Row row = it != old.end() ? std::move(it->second) : Row{};
        row.point = point;
        row.description = description;
        rows_.push_back(std::move(row));
    }
    if (sortColumn_ >= 0) SortRows();
    RebuildIndex();
    endResetModel();
}

// Keeps the rows, their descriptions and their order. highlightQueued stays set because the queue
// entry still exists; ExpireHighlights clears it when that entry falls due.
void CPointTableModel::ClearValues() {
    for (Row& r : rows_) {
        r.value.clear();
        r.valueKind = PointValueKind::None;
        r.number = 0;
        r.typeId = 0;
        r.updates = 0;
        r.updatedMs = -1;
        r.quality = 0;
        r.cause = 0;
        r.time = PointTime{};
        r.changed = false;
        r.stale = false;
    }
    if (!rows_.empty()) {
        emit dataChanged(index(0, COL_VALUE), index(static_cast<int>(rows_.size()) - 1, COL_TIME));
    }
}

// Rows that have no value are not marked. The old values remain readable in grey until Apply
// brings the point's next update.
void CPointTableModel::MarkStale() {
    for (Row& r : rows_) r.stale = !r.value.empty();
    if (!rows_.empty()) {
        emit dataChanged(index(0, COL_VALUE), index(static_cast<int>(rows_.size()) - 1, COL_TIME));
    }
}

bool CPointTableModel::IsStale(int row) const {
    return row >= 0 && row < static_cast<int>(rows_.size()) && rows_[row].stale;
}

// Rows come out in the current order of the model, so an export follows the last sort.
std::vector<PointTableRow> CPointTableModel::ExportRows() const {
    std::vector<PointTableRow> out;
    out.reserve(rows_.size());
    for (const Row& r : rows_) out.push_back({std::to_string(r.point), r.description, r.value});
    return out;
}

// Rebuilds an update from the stored fields. The kind comes from the caller since rows do not hold
// it; a row out of range gives a default PointUpdate.
PointUpdate CPointTableModel::Update(int kind, int row) const {
    PointUpdate u;
    if (row < 0 || row >= static_cast<int>(rows_.size())) return u;
    const Row& r = rows_[row];
    u.kind = kind;
    u.point = r.point;
    u.quality = r.quality;
    u.typeId = r.typeId;
    u.cause = r.cause;
    u.valueKind = r.valueKind;
    u.value = r.number;
    u.time = r.time;
    return u;
}

int CPointTableModel::RowOf(int32_t point) const {
    auto it = index_.find(point);
    return it != index_.end() ? it->second : -1;
}

void CPointTableModel::RebuildIndex() {
    index_.clear();
    index_.reserve(rows_.size());
    for (size_t i = 0; i < rows_.size(); ++i) index_.emplace(rows_[i].point, static_cast<int>(i));
}

QString CPointTableModel::Text(int row, int column) const {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return {};
    const Row& r = rows_[row];
    switch (column) {
        case COL_POINT:
            return QString::number(r.point);
        case COL_DESCRIPTION:
            return QString::fromStdString(r.description);
        case COL_VALUE:
            return QString::fromStdString(r.value);
        case COL_UPDATES:
            return r.updates == 0 ? QString() : QString::number(r.updates);
        case COL_UPDATED:
            // Negative means never updated. As an example, 3723004 shows as 01:02:03.004.
            return r.updatedMs < 0 ? QString()
                                   : QTime::fromMSecsSinceStartOfDay(r.updatedMs)
                                         .toString(QStringLiteral("hh:mm:ss.zzz"));
        case COL_QUALITY:
            return QString::fromStdString(QualityText(r.quality));
        case COL_CAUSE:
            return QString::fromStdString(CauseText(r.cause));
        case COL_TIME:
            return QString::fromStdString(PointTimeText(r.time));
        default:
            return {};
    }
}

int CPointTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int CPointTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : COL_COUNT;
}

QVariant CPointTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    switch (role) {
        case Qt::DisplayRole:
            return Text(index.row(), index.column());
        case Qt::BackgroundRole:
            if (index.column() == COL_VALUE && IsHighlighted(index.row()))
                return kChangedBackground;
            return {};
        case Qt::ForegroundRole:
            // A greyed quality dims the whole row, number and description included, while
            // staleness dims only the columns from the value on.
            if (QualityGreyed(rows_[index.row()].quality)) return kGreyedText;
            if (rows_[index.row()].stale && index.column() >= COL_VALUE) return kGreyedText;
            return {};
        default:
            return {};
    }
}

QVariant CPointTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < COL_COUNT) {
        return QString::fromUtf8(kColumns[section].title);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags CPointTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void CPointTableModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= COL_COUNT) return;
    sortColumn_ = column;
    sortOrder_ = order;
    // Must come before the persistent indexes are read, since views may create some in response to
    // this signal.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<int32_t> points;
    points.reserve(static_cast<size_t>(before.size()));
    // Remembers each index by its point, the one key that survives the reordering; RowOf turns it
    // back into a row once the index is rebuilt.
    for (const QModelIndex& i : before) points.push_back(rows_[i.row()].point);
    SortRows();
    RebuildIndex();
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype k = 0; k < before.size(); ++k) {
        after.push_back(index(RowOf(points[static_cast<size_t>(k)]), before[k].column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Sorts row numbers first and then moves each row once into its place. It leaves index_ out of
// date, so callers must run RebuildIndex afterwards.
void CPointTableModel::SortRows() {
    std::vector<size_t> order(rows_.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    auto less = [&](size_t ia, size_t ib) {
        const Row& a = rows_[ia];
        const Row& b = rows_[ib];
        switch (sortColumn_) {
            case COL_POINT:
                return a.point < b.point;
            case COL_DESCRIPTION:
                return a.description < b.description;
            case COL_VALUE: {
                // Values in numeric order (what the device sent, not its
                // text), NaN after the numbers, rows without a value last.
                const bool ha = a.valueKind != PointValueKind::None;
                const bool hb = b.valueKind != PointValueKind::None;
                if (ha != hb) return ha;
                if (!ha) return false;
                const double na = a.number, nb = b.number;
                // NaN compares false with everything, which would break the strict ordering
                // std::stable_sort requires; this keeps all NaNs together as equals.
                if (std::isnan(na) != std::isnan(nb)) return !std::isnan(na);
                return na < nb;
            }
            case COL_UPDATES:
                return a.updates < b.updates;
            case COL_UPDATED:
                return a.updatedMs < b.updatedMs;
            case COL_QUALITY:
                return a.quality < b.quality;
            case COL_CAUSE:
                return a.cause < b.cause;
            case COL_TIME:
                return TimeKey(a.time) < TimeKey(b.time);
            default:
                return false;
        }
    };
    if (sortOrder_ == Qt::AscendingOrder) {
        std::stable_sort(order.begin(), order.end(), less);
    } else {
        // Swapping the arguments rather than reversing the result keeps equal rows in their
        // previous order. The value column is mirrored entirely: 2, 10, NaN, no value becomes no
        // value, NaN, 10, 2.
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return less(b, a); });
    }
    std::vector<Row> sorted;
    sorted.reserve(rows_.size());
    for (size_t i : order) sorted.push_back(std::move(rows_[i]));
    rows_ = std::move(sorted);
}

}  // namespace orvo::gui
