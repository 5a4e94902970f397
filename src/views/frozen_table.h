#pragma once
// A table whose first column stays in place while the others scroll
// sideways: a second view over the same model and selection shows only that
// column on top of the table's left edge. The point tables keep the point
// number in sight this way however far 品质 or 时标 are scrolled to.

#include <QTableView>

namespace orvo::gui {

class CFrozenColumnTable : public QTableView {
    Q_OBJECT
public:
    explicit CFrozenColumnTable(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;
    // The view that shows the first column over the table.
    QTableView* FrozenView() const { return frozen_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void updateGeometries() override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

private:
    void PlaceFrozen();

    QTableView* frozen_ = nullptr;
};

}  // namespace orvo::gui
