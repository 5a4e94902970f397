#pragma once
// The property grid's in-place editors, one per item kind: a drop-down list
// (no typing) for yes/no and option rows, a line editor for numbers and
// texts, and no editor for the button rows. The drop-down arrow and the "…"
// button are painted on every row, not only on the one being edited.

#include <QPersistentModelIndex>
#include <QPointer>
#include <QStyledItemDelegate>
#include <functional>

namespace orvo::gui {

class CPropertyDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // The text of a button row ("…").
    static const char* const kEllipsis;

    explicit CPropertyDelegate(QObject* parent = nullptr);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The editor open now (null when none) and the cell it edits.
    QWidget* OpenEditor() const { return editor_; }
    QModelIndex OpenIndex() const { return editorIndex_; }

    // Called for Enter pressed inside an editor, before the editor handles it.
    void SetEnterHook(std::function<void()> hook) { onEnter_ = std::move(hook); }

    // Where a row's in-place button sits inside its value cell.
    static QRect ButtonRect(const QRect& cell);
    // Whether the value cell of `index` shows an in-place button.
    static bool HasButton(const QModelIndex& index);

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    mutable QPointer<QWidget> editor_;
    mutable QPersistentModelIndex editorIndex_;
    std::function<void()> onEnter_;
};

}  // namespace orvo::gui
