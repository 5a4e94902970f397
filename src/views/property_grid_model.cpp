/*
 * Presents the property model's rows as a two-level tree without copying them: lookups go to
 * model_ at the moment of the call. An index carries only a row, a column and an id that tells
 * category from parameter, and RowOf turns it back into a checked row number on which RowAt, data,
 * setData and flags build. Edits enter through setData, which passes the value to the property
 * model, compares the row before and after, and signals only a real difference. Once the property
 * model has replaced its rows, Rebuild must be called so that views drop their old indexes.
 */
#include "views/property_grid_model.h"

#include <QBrush>
#include <QColor>
#include <QFont>

namespace orvo::gui {

const char* const CPropertyGridModel::kIpRuleText =
    "不符合IP规范，正确格式为 a.b.c.d，每段取值 0~255";

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

// The property model is held by reference and must outlive this object.
CPropertyGridModel::CPropertyGridModel(CPropertyModel& model, QObject* parent)
    : QAbstractItemModel(parent), model_(model) {}

// Nothing stands between the two calls because no data is cached here; the reset alone makes views
// ask again and invalidates persistent indexes, including the one the delegate keeps for an open
// editor.
void CPropertyGridModel::Rebuild() {
    beginResetModel();
    endResetModel();
}

int CPropertyGridModel::RowOf(const QModelIndex& index) const {
    if (!index.isValid() || index.internalId() != kParameterId) return -1;
    // An index made before the rows shrank can still arrive here; the bound turns it into -1
    // instead of a read past the end.
    if (index.row() < 0 || static_cast<size_t>(index.row()) >= model_.Rows().size()) return -1;
    return index.row();
}

const PropertyRow* CPropertyGridModel::RowAt(const QModelIndex& index) const {
    int row = RowOf(index);
    return row < 0 ? nullptr : &model_.Rows()[static_cast<size_t>(row)];
}

QModelIndex CPropertyGridModel::CategoryIndex() const {
    return index(0, COL_CAPTION);
}

QModelIndex CPropertyGridModel::CellOf(int row, int column) const {
    return index(row, column, CategoryIndex());
}

bool CPropertyGridModel::IsInvalidAddress(int row) const {
    if (row < 0 || static_cast<size_t>(row) >= model_.Rows().size()) return false;
    const PropertyRow& r = model_.Rows()[static_cast<size_t>(row)];
    return r.kind == KIND_STRING_IP && !CPropertyModel::IsValidIPv4(r.text);
}

QModelIndex CPropertyGridModel::index(int row, int column, const QModelIndex& parent) const {
    if (column < 0 || column >= COLUMN_COUNT || row < 0) return {};
    // Without a parent only the single category row exists, and only while a category is set.
    // CategoryIndex is therefore invalid when there is none, and CellOf then yields an invalid
    // index as well.
    if (!parent.isValid()) {
        if (row != 0 || model_.Category() == nullptr) return {};
        return createIndex(0, column, kCategoryId);
    }
    if (parent.internalId() != kCategoryId || parent.column() != COL_CAPTION) return {};
    if (static_cast<size_t>(row) >= model_.Rows().size()) return {};
    return createIndex(row, column, kParameterId);
}

QModelIndex CPropertyGridModel::parent(const QModelIndex& child) const {
    if (!child.isValid() || child.internalId() != kParameterId) return {};
    // The caption column whatever the child's own column, matching index() and rowCount(), which
    // give children only to the caption cell.
    return createIndex(0, COL_CAPTION, kCategoryId);
}

int CPropertyGridModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return model_.Category() != nullptr ? 1 : 0;
    if (parent.internalId() == kCategoryId && parent.column() == COL_CAPTION)
        return static_cast<int>(model_.Rows().size());
    return 0;
}

int CPropertyGridModel::columnCount(const QModelIndex&) const {
    return COLUMN_COUNT;
}

QVariant CPropertyGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    if (index.internalId() == kCategoryId) {
        const CatalogProtocol* category = model_.Category();
        if (category == nullptr || index.column() != COL_CAPTION) return {};
        if (role == Qt::DisplayRole) return Q(category->caption.value_or(""));
        if (role == Qt::FontRole) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    }
    const PropertyRow* row = RowAt(index);
    if (row == nullptr) return {};
    switch (role) {
        case Qt::DisplayRole:
            if (index.column() == COL_CAPTION) return Q(row->caption);
            // A passphrase is never shown, not even its length.
            if (row->item != nullptr && row->item->secret) {
                return row->text.empty() ? QString() : QString(8, QChar(0x25CF));
            }
            return Q(row->text);
        case Qt::EditRole:
            if (index.column() == COL_CAPTION) return Q(row->caption);
            // Typed values, not the displayed words: the delegate's combo finds its entry by
            // comparing this bool or int with the data of its entries.
            if (row->kind == KIND_INT_BOOL) return row->boolValue;
            if (row->kind == KIND_INT_SELECT) return row->intValue;
            return Q(row->text);
        case Qt::ToolTipRole:
            if (index.column() == COL_CAPTION) return Q(row->caption);
            if (index.column() == COL_VALUE && IsInvalidAddress(index.row()))
                return QString::fromUtf8(kIpRuleText);
            return {};
        case Qt::FontRole:
            if (index.column() == COL_VALUE &&
                model_.RowUnsaved(static_cast<size_t>(index.row()))) {
                QFont bold;
                bold.setBold(true);
                return bold;
            }
            return {};
        case Qt::ForegroundRole:
            if (index.column() == COL_VALUE && IsInvalidAddress(index.row()))
                return QBrush(QColor(255, 0, 0));
            return {};
        case KindRole:
            return static_cast<int>(row->kind);
        case DescriptionRole:
            return Q(row->desc);
        default:
            return {};
    }
}

bool CPropertyGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    const int row = RowOf(index);
    if (row < 0 || index.column() != COL_VALUE || role != Qt::EditRole) return false;
    const size_t r = static_cast<size_t>(row);
    // A copy, since the Set calls below change the model's row; a reference would end up comparing
    // the row with itself.
    const PropertyRow before = model_.Rows()[r];
    bool ok = false;
    switch (before.kind) {
        case KIND_INT_BOOL:
            ok = model_.SetRowBool(r, value.toBool());
            break;
        case KIND_INT_SELECT:
            ok = model_.SetRowSelect(r, value.toInt());
            break;
        case KIND_INT_EDIT:
        case KIND_FLOAT_EDIT:
        case KIND_STRING_EDIT:
        case KIND_STRING_IP:
            ok = model_.SetRowText(r, value.toString().toStdString());
            break;
        default:
            return false;
    }
    if (!ok) return false;
    const PropertyRow& after = model_.Rows()[r];
    // The grid reports a change only when the value differs from what it held.
    const bool changed = after.text != before.text || after.boolValue != before.boolValue ||
                         after.intValue != before.intValue;
    // Committing the same value again returns true but sends no signal, so it starts no save.
    // dataChanged goes first, letting views refresh before the listeners of valueChanged run.
    if (changed) {
        emit dataChanged(index, index);
        emit valueChanged(row);
    }
    return true;
}

Qt::ItemFlags CPropertyGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const PropertyRow* row = RowAt(index);
    // The category row has no PropertyRow and so stays read-only, like the caption column and the
    // button rows.
    if (row != nullptr && index.column() == COL_VALUE && row->kind != KIND_OTHER_BUTTON)
        f |= Qt::ItemIsEditable;
    return f;
}

}  // namespace orvo::gui
