#pragma once
// The tables of the 对点 view: one row per listed point over the check model
// (state, kind, number, address, name, last value, quality, time, changes,
// first change, note), the filter of states, kinds and a search text, and
// the points outside the list. A row whose value changed is highlighted for
// a few seconds, as the data pane does; only the rows that changed are
// signalled.

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <vector>

#include "session/point_check.h"

namespace orvo::gui {

class CPointCheckModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        COL_STATE,
        COL_KIND,
        COL_POINT,
        COL_ADDRESS,
        COL_NAME,
        COL_VALUE,
        COL_QUALITY,
        COL_TIME,
        COL_CHANGES,
        COL_FIRST_CHANGE,
        COL_NOTE,
        COL_COUNT
    };
    static constexpr int64_t kHighlightMs = 5000;

    explicit CPointCheckModel(CPointCheck& check, QObject* parent = nullptr);

    // A steady clock in milliseconds (tests set their own).
    void SetClock(std::function<int64_t()> nowMs);
    // The check's rows changed (TakeChangedRows); `flash` highlights those
    // whose value came in.
    void RowsChanged(const std::vector<int>& rows, bool flash);
    // The check was replaced or reset: every row anew.
    void Reload();
    void ExpireHighlights();
    bool IsHighlighted(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    QString Text(int row, int column) const;
    static const char* ColumnTitle(int column);

private:
    CPointCheck& check_;
    std::function<int64_t()> now_;
    std::vector<int64_t> highlightUntil_;
    std::vector<int> highlighted_;
    QTimer highlightTimer_;
};

// States, kinds and a search over name, number and address.
class CPointCheckFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit CPointCheckFilter(CPointCheck& check, QObject* parent = nullptr);
    // -1: every state or kind.
    void SetState(int state);
    void SetKind(int kind);
    void SetSearch(const QString& text);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    CPointCheck& check_;
    int state_ = -1;
    int kind_ = -1;
    QString search_;
};

class CUnlistedModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit CUnlistedModel(CPointCheck& check, QObject* parent = nullptr);
    void Refresh();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    CPointCheck& check_;
    int rows_ = 0;
};

}  // namespace orvo::gui
