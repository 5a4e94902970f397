/*
 * Edits and paints the value cells of the property grid. A left click reaches editorEvent, which
 * asks the view to edit; the view then calls createEditor and setEditorData, and the editor's
 * content goes back through setModelData as an EditRole value. createEditor records the open
 * editor and destroyEditor forgets it, which lets editorEvent drop a list down at once. Cells for
 * which RowOf gives null get the base painting and no editor. ButtonRect serves both painting and
 * hit testing, so the drawn button and the clickable area coincide.
 */
#include "views/property_delegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QStyleOptionButton>
#include <algorithm>

#include "config/property_model.h"
#include "views/property_grid_model.h"

namespace orvo::gui {

const char* const CPropertyDelegate::kEllipsis = "…";

namespace {

// What the number editors let through while typing: a sign, digits, and for
// decimals a point and an exponent. The row reads the leading number of it.
const char* const kIntegerPattern = "[+-]?[0-9]*";
// Each part is optional, so half-typed text such as "-", "2." or "1e" already matches as a whole,
// as does "1.5e-3", while "1,5" is refused at the comma.
const char* const kDecimalPattern = "[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]*)?([eE][+-]?[0-9]*)?";

// Null for the caption column, the category row and a model that is not the grid itself, such as a
// proxy. The pointer leads into the property model's own rows, so it must not be kept past a
// rebuild.
const PropertyRow* RowOf(const QModelIndex& index) {
    const auto* grid = qobject_cast<const CPropertyGridModel*>(index.model());
    if (grid == nullptr || index.column() != CPropertyGridModel::COL_VALUE) return nullptr;
    return grid->RowAt(index);
}

QLineEdit* NumberEdit(QWidget* parent, const char* pattern) {
    auto* edit = new QLineEdit(parent);
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), edit));
    return edit;
}

}  // namespace

CPropertyDelegate::CPropertyDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

bool CPropertyDelegate::HasButton(const QModelIndex& index) {
    const PropertyRow* row = RowOf(index);
    return row != nullptr && (row->kind == KIND_INT_BOOL || row->kind == KIND_INT_SELECT ||
                              row->kind == KIND_OTHER_BUTTON);
}

// QRect::right() is left + width - 1, hence the + 1 for a square flush with the right edge: a cell
// at x 100, 80 wide and 20 high, gives a button from x 160 to 179.
QRect CPropertyDelegate::ButtonRect(const QRect& cell) {
    const int side = cell.height();
    return QRect(cell.right() - side + 1, cell.top(), side, cell.height());
}

QWidget* CPropertyDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                         const QModelIndex& index) const {
    const PropertyRow* row = RowOf(index);
    if (row == nullptr) return nullptr;
    QWidget* editor = nullptr;
    switch (row->kind) {
        case KIND_INT_BOOL:
        case KIND_INT_SELECT: {
            auto* combo = new QComboBox(parent);
            combo->setEditable(false);
            if (row->kind == KIND_INT_BOOL) {
                combo->addItem(QString::fromUtf8(CPropertyModel::BoolText(true)), true);
                combo->addItem(QString::fromUtf8(CPropertyModel::BoolText(false)), false);
            } else {
                for (const CatalogOption& option : row->item->options)
                    combo->addItem(QString::fromStdString(option.caption), option.value);
            }
            // Choosing from the list is the edit: commit at once, as the grid does.
            auto* self = const_cast<CPropertyDelegate*>(this);
            // activated fires for the user's choice, even of the entry already selected, but not
            // for setCurrentIndex, so filling the combo in setEditorData commits nothing. The
            // commit must come before the close, because closing disposes of the editor whose
            // choice is to be read.
            connect(combo, &QComboBox::activated, self, [self, combo] {
                emit self->commitData(combo);
                emit self->closeEditor(combo);
            });
            editor = combo;
            break;
        }
        case KIND_INT_EDIT:
            editor = NumberEdit(parent, kIntegerPattern);
            break;
        case KIND_FLOAT_EDIT:
            editor = NumberEdit(parent, kDecimalPattern);
            break;
        case KIND_STRING_EDIT:
        case KIND_STRING_IP: {
            auto* line = new QLineEdit(parent);
            if (row->item != nullptr && row->item->secret) line->setEchoMode(QLineEdit::Password);
            editor = line;
            break;
        }
        default:
            return nullptr;  // button rows take no typing
    }
    editor->setAccessibleName(QString::fromStdString(row->caption));
    // Recorded before the view fills and shows the editor, so editorEvent finds it as soon as
    // view->edit() returns. Rows without an editor have left the function earlier and do not touch
    // the record.
    editor_ = editor;
    editorIndex_ = index;
    return editor;
}

void CPropertyDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    const QVariant value = index.data(Qt::EditRole);
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        int at = combo->findData(value);
        if (at < 0) {
            // A stored value outside the options stays choosable, so opening
            // the list never changes it behind the operator's back.
            combo->addItem(index.data(Qt::DisplayRole).toString(), value);
            // With options 1, 2 and 3 and a stored 7, findData gives -1, the 7 is appended and its
            // index is 3.
            at = combo->count() - 1;
        }
        combo->setCurrentIndex(at);
    } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
        // Only when the text differs: a refresh must not move the caret under typing.
        if (edit->text() != value.toString()) edit->setText(value.toString());
    }
}

void CPropertyDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                     const QModelIndex& index) const {
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        if (combo->currentIndex() >= 0) model->setData(index, combo->currentData(), Qt::EditRole);
    } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
        model->setData(index, edit->text(), Qt::EditRole);
    }
}

void CPropertyDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const {
    // Another editor may have been opened before this one is destroyed; the comparison keeps the
    // record of the newer one.
    if (editor == editor_) {
        editor_ = nullptr;
        editorIndex_ = QPersistentModelIndex();
    }
    QStyledItemDelegate::destroyEditor(editor, index);
}

void CPropertyDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    const PropertyRow* row = RowOf(index);
    if (!HasButton(index)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QRect button = ButtonRect(option.rect);
    QStyleOptionViewItem text = option;
    // The base class draws text and background only up to the button, so a long text stops before
    // it instead of running underneath.
    text.rect.setRight(button.left() - 1);
    QStyledItemDelegate::paint(painter, text, index);

    const QWidget* widget = option.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    QStyleOptionButton bevel;
    bevel.rect = button;
    bevel.palette = option.palette;
    bevel.state = QStyle::State_Raised | (option.state & QStyle::State_Enabled);
    if (row->kind == KIND_OTHER_BUTTON) {
        bevel.text = QString::fromUtf8(kEllipsis);
        style->drawControl(QStyle::CE_PushButton, &bevel, painter, widget);
        return;
    }
    style->drawControl(QStyle::CE_PushButtonBevel, &bevel, painter, widget);
    QStyleOption arrow;
    arrow.rect = button.adjusted(button.width() / 4, button.height() / 4, -button.width() / 4,
                                 -button.height() / 4);
    arrow.palette = option.palette;
    arrow.state = bevel.state;
    style->drawPrimitive(QStyle::PE_IndicatorArrowDown, &arrow, painter, widget);
}

QSize CPropertyDelegate::sizeHint(const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    // The height only grows: with font metrics 16 high the row becomes at least 24 high.
    // ButtonRect makes the button as wide as the cell is high, so a taller row also gets a wider
    // button.
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Room for the in-place editors and buttons.
    size.setHeight(std::max(size.height(), option.fontMetrics.height() + 8));
    return size;
}

bool CPropertyDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                    const QStyleOptionViewItem& option, const QModelIndex& index) {
    const PropertyRow* row = RowOf(index);
    auto* view = qobject_cast<QAbstractItemView*>(const_cast<QWidget*>(option.widget));
    if (event != nullptr && event->type() == QEvent::MouseButtonRelease && row != nullptr &&
        view != nullptr) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) return false;
        const bool onButton = ButtonRect(option.rect).contains(mouse->position().toPoint());
        // The button of a button row does nothing; its text takes no typing.
        if (row->kind == KIND_OTHER_BUTTON) return onButton;
        // One click on a value opens its editor, and a click on the arrow
        // drops the list down at once.
        view->setCurrentIndex(index);
        // The view calls createEditor before edit() returns, so editor_ can be examined right
        // below.
        view->edit(index);
        if (auto* combo = qobject_cast<QComboBox*>(editor_.data());
            combo != nullptr && onButton && HasButton(index)) {
            combo->showPopup();
        }
        return editor_ != nullptr;
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool CPropertyDelegate::eventFilter(QObject* watched, QEvent* event) {
    // The hook runs while the typed text is still only in the editor; the key then goes on to the
    // base class, which handles the commit. Key_Return is the main key, Key_Enter the keypad's.
    if (event->type() == QEvent::KeyPress && onEnter_) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) onEnter_();
    }
    return QStyledItemDelegate::eventFilter(watched, event);
}

}  // namespace orvo::gui
