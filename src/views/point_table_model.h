#pragma once
// One point table of the data pane: a row per point, in the order the points
// arrived (a rebuild lays them out by number), found through a point → row
// index so that an update costs O(1) and signals only the cells it changed.
// Besides number, description and value, a row counts the updates of its
// point, shows when the last one was displayed and the value's quality, cause
// and time tag; a value that changed is highlighted for a few seconds.

#include <QAbstractTableModel>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <queue>
#include <string>
#include <unordered_map>
#include <vector>

#include "config/point_descriptions.h"
#include "iec60870/records.h"

namespace orvo::gui {

class CPointTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        COL_POINT,
        COL_DESCRIPTION,
        COL_VALUE,
        COL_UPDATES,
        COL_UPDATED,
        COL_QUALITY,
        COL_CAUSE,
        COL_TIME,
        COL_COUNT
    };
    static constexpr int64_t kHighlightMs = 5000;

    // One point update of a batch, and how many posts it stands for (the
    // mailbox merges a point's updates that the GUI has not taken yet).
    struct Incoming {
        const PointUpdate* update;
        uint64_t posts;
    };

    explicit CPointTableModel(QObject* parent = nullptr);

    // A steady clock in milliseconds (tests set their own).
    void SetClock(std::function<int64_t()> nowMs);

    // New points become rows at the end; known ones change their cells.
    // `displayMsOfDay` is the local time of display, milliseconds since midnight.
    void Apply(const std::vector<Incoming>& updates, int32_t displayMsOfDay,
               const DescriptionMap& descriptions);
    // A row per described point in ascending number order, keeping what the
    // rows of those points showed; rows of undescribed points go.
    void Rebuild(const DescriptionMap& descriptions);
    // Empties every row's value (and what describes it); rows stay.
    void ClearValues();
    // At the start of a run: every value shown is the previous run's, drawn
    // grey until the device reports the point again.
    void MarkStale();
    bool IsStale(int row) const;
    // Ends highlights whose time is up (a timer calls it).
    void ExpireHighlights();

    // Number, description and value of every row, in table order.
    std::vector<PointTableRow> ExportRows() const;
    int RowOf(int32_t point) const;
    // The last update a row shows, as numbers (of table `kind`); no value
    // (PointValueKind::None) when it has none.
    PointUpdate Update(int kind, int row) const;
    QString Text(int row, int column) const;
    bool IsHighlighted(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Orders the rows once; rows of points new since then go at the end.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    static const char* ColumnTitle(int column);
    static int ColumnWidth(int column);

private:
    struct Row {
        int32_t point = 0;
        std::string description;
        std::string value;  // as shown, made once per update
        PointValueKind valueKind = PointValueKind::None;
        double number = 0;  // the value the device sent
        uint8_t typeId = 0;
        uint64_t updates = 0;
        int32_t updatedMs = -1;  // local time of display, ms since midnight; -1 none
        uint32_t quality = 0;
        uint8_t cause = 0;
        PointTime time;
        int64_t changedAt = 0;
        bool changed = false;  // changedAt holds the last change of value
        bool highlightQueued = false;
        bool stale = false;  // a value of an earlier run
    };
    struct Deadline {
        int64_t at;
        int32_t point;
        bool operator>(const Deadline& o) const { return at > o.at; }
    };

    void MarkChanged(Row& row, int64_t now);
    void RebuildIndex();
    void SortRows();

    std::vector<Row> rows_;
    std::unordered_map<int32_t, int> index_;
    std::priority_queue<Deadline, std::vector<Deadline>, std::greater<Deadline>> deadlines_;
    std::function<int64_t()> now_;
    QTimer highlightTimer_;
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
};

}  // namespace orvo::gui
