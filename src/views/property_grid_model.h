#pragma once
// The property grid's item model over CPropertyModel: one category row (the
// protocol) with one child row per parameter, caption and value columns. The
// operator's edits go into the property model's rows; a value that really
// changed is announced with valueChanged, which the pane turns into a save.

#include <QAbstractItemModel>

#include "config/property_model.h"

namespace orvo::gui {

class CPropertyGridModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Column { COL_CAPTION = 0, COL_VALUE = 1, COLUMN_COUNT = 2 };
    enum Role { KindRole = Qt::UserRole + 1, DescriptionRole };

    // The tooltip of an address that breaks the IP rule.
    static const char* const kIpRuleText;

    explicit CPropertyGridModel(CPropertyModel& model, QObject* parent = nullptr);

    // After the property model rebuilt its rows.
    void Rebuild();

    // The parameter row (index into CPropertyModel::Rows()) of a cell; -1 for
    // the category row or an invalid index.
    int RowOf(const QModelIndex& index) const;
    const PropertyRow* RowAt(const QModelIndex& index) const;
    QModelIndex CategoryIndex() const;
    QModelIndex CellOf(int row, int column = COL_VALUE) const;
    // A string_ip row whose text breaks the IP rule.
    bool IsInvalidAddress(int row) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    // The operator committed a value different from the row's current one.
    void valueChanged(int row);

private:
    // Internal ids: the category row and the parameter rows below it.
    static constexpr quintptr kCategoryId = 0;
    static constexpr quintptr kParameterId = 1;

    CPropertyModel& model_;
};

}  // namespace orvo::gui
