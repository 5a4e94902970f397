/*
 * Keeps the first column in sight by laying a second table over the left edge of the main one.
 * Both views share the model and the selection model, so rows and selection agree, while signal
 * connections carry column width, vertical scroll and sort indicator between them. Header clicks
 * and context menus on the overlay are passed on to the main table. PlaceFrozen copies font, row
 * height and geometry to the overlay, and runs again when the model, size or layout changes.
 */
#include "views/frozen_table.h"

#include <QHeaderView>
#include <QScrollBar>

namespace orvo::gui {

CFrozenColumnTable::CFrozenColumnTable(QWidget* parent) : QTableView(parent) {
    frozen_ = new QTableView(this);
    frozen_->setObjectName("frozen_column");
    // Keyboard focus stays with the main table, whose moveCursor and scrollTo allow for the
    // overlay.
    frozen_->setFocusPolicy(Qt::NoFocus);
    frozen_->verticalHeader()->hide();
    frozen_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    frozen_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frozen_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frozen_->setFrameShape(QFrame::NoFrame);
    frozen_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    frozen_->setSelectionBehavior(QAbstractItemView::SelectRows);
    frozen_->setWordWrap(false);
    // A pixel-wise scroll keeps both views' rows level.
    setVerticalScrollMode(ScrollPerPixel);
    setHorizontalScrollMode(ScrollPerPixel);
    frozen_->setVerticalScrollMode(ScrollPerPixel);
    // The overlay has to lie above the viewport, or the scrolled cells would cover it.
    viewport()->stackUnder(frozen_);

    connect(horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int column, int, int size) {
                if (column == 0) {
                    frozen_->setColumnWidth(0, size);
                    PlaceFrozen();
                }
            });
    // The two bars drive each other without looping, because setValue emits nothing when the value
    // is unchanged.
    connect(verticalScrollBar(), &QAbstractSlider::valueChanged, frozen_->verticalScrollBar(),
            &QAbstractSlider::setValue);
    connect(frozen_->verticalScrollBar(), &QAbstractSlider::valueChanged, verticalScrollBar(),
            &QAbstractSlider::setValue);
    // Sorting by the first column from its frozen header, the indicator shown on both.
    frozen_->horizontalHeader()->setSectionsClickable(true);
    frozen_->horizontalHeader()->setSortIndicatorShown(true);
    frozen_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    connect(frozen_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        if (column != 0 || !isSortingEnabled()) return;
        QHeaderView* header = horizontalHeader();
        // The main header holds the sort state: if column 0 is ascending, a click turns it
        // descending; from any other state it sorts ascending.
        const bool ascending = header->sortIndicatorSection() == 0 &&
                               header->sortIndicatorOrder() == Qt::AscendingOrder;
        sortByColumn(0, ascending ? Qt::DescendingOrder : Qt::AscendingOrder);
    });
    connect(horizontalHeader(), &QHeaderView::sortIndicatorChanged, this,
            [this](int section, Qt::SortOrder order) {
                // Sorting by column 2 passes -1 here, which clears the mark on the frozen header.
                frozen_->horizontalHeader()->setSortIndicator(section == 0 ? 0 : -1, order);
            });
    // A right click on the frozen column is one on the table.
    frozen_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(frozen_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        emit customContextMenuRequested(
            viewport()->mapFromGlobal(frozen_->viewport()->mapToGlobal(at)));
    });
    frozen_->horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(
        frozen_->horizontalHeader(), &QWidget::customContextMenuRequested, this,
        [this](const QPoint& at) {
            emit horizontalHeader()->customContextMenuRequested(
                horizontalHeader()->mapFromGlobal(frozen_->horizontalHeader()->mapToGlobal(at)));
        });
}

void CFrozenColumnTable::setModel(QAbstractItemModel* model) {
    QTableView::setModel(model);
    frozen_->setModel(model);
    // Set after both setModel calls, since each gives its view a selection model of its own;
    // sharing one shows a selected row in both.
    frozen_->setSelectionModel(selectionModel());
    for (int c = 1; c < model->columnCount(); ++c) frozen_->setColumnHidden(c, true);
    frozen_->setColumnWidth(0, columnWidth(0));
    PlaceFrozen();
}

void CFrozenColumnTable::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    PlaceFrozen();
}

void CFrozenColumnTable::updateGeometries() {
    QTableView::updateGeometries();
    PlaceFrozen();
}

void CFrozenColumnTable::PlaceFrozen() {
    if (frozen_ == nullptr) return;
    frozen_->setFont(font());
    frozen_->verticalHeader()->setDefaultSectionSize(verticalHeader()->defaultSectionSize());
    frozen_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    frozen_->horizontalHeader()->setFixedHeight(horizontalHeader()->height());
    // Starts right of the row header and inside the frame: a 40 pixel header and a 1 pixel frame
    // give x = 41.
    const int x = (verticalHeader()->isVisible() ? verticalHeader()->width() : 0) + frameWidth();
    frozen_->setGeometry(x, frameWidth(), columnWidth(0),
                         viewport()->height() + horizontalHeader()->height());
    frozen_->verticalScrollBar()->setValue(verticalScrollBar()->value());
}

QModelIndex CFrozenColumnTable::moveCursor(CursorAction cursorAction,
                                           Qt::KeyboardModifiers modifiers) {
    const QModelIndex current = QTableView::moveCursor(cursorAction, modifiers);
    // Moving left, a cell hidden under the frozen column is scrolled out from under it.
    if (cursorAction == MoveLeft && current.column() > 0 &&
        visualRect(current).topLeft().x() < frozen_->columnWidth(0)) {
        // Negative here: a cell at x 30 beside a 100 pixel column gives -70, and lowering the
        // scroll value by 70 moves the cell to x 100.
        const int shift = visualRect(current).topLeft().x() - frozen_->columnWidth(0);
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + shift);
    }
    return current;
}

void CFrozenColumnTable::scrollTo(const QModelIndex& index, ScrollHint hint) {
    // The first column is always in sight: only the row matters for it.
    if (index.column() > 0) {
        QTableView::scrollTo(index, hint);
    } else if (index.isValid()) {
        // The base class would also scroll sideways to reach column 0, so the horizontal position
        // is put back afterwards. An invalid index has column -1 and falls through both branches.
        const int across = horizontalScrollBar()->value();
        QTableView::scrollTo(index, hint);
        horizontalScrollBar()->setValue(across);
    }
}

}  // namespace orvo::gui
