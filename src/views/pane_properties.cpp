/*
 * Shows the parameters held by model_ in an editable two-column grid, with the description of the
 * current row below it. Posted messages reach model_ through OnBatch, and sent ones through
 * OnSend, which returns its answer to the sender. Whatever replaces the rows goes through Rebuild,
 * while smaller changes end in SyncSaveAction, which derives the state of the three commands from
 * model_. Text still in an open editor is unknown to model_ until CommitEdit writes it, so the
 * revert and defaults commands begin with that, and model_ holds it as a callback.
 */
#include "views/pane_properties.h"

#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <string>

#include "runtime/records.h"
#include "runtime/trace.h"
#include "views/property_delegate.h"
#include "views/property_grid_model.h"
#include "views/resource_ids.h"

namespace orvo::gui {
namespace {

// The first part of a command's string-table text (prompt), and the second (tooltip).
QString CommandPart(int32_t id, int part) {
    // A text of "Save\nSave the values" gives "Save" for part 0 and "Save the values" for part 1.
    // A part beyond the last one gives an empty string.
    const QStringList parts = QString::fromUtf8(ids::CommandTextOf(id)).split('\n');
    return part < parts.size() ? parts[part] : QString();
}

constexpr const char* kRevert = "撤销修改";
constexpr const char* kRevertTip = "撤销修改：未保存的参数恢复为已保存的值";
constexpr const char* kDefaults = "恢复默认值";
constexpr const char* kDefaultsTip = "恢复默认值：全部参数恢复为默认值并保存";

// Muted colours of the locked grid, so a running test is visible at a glance.
QPalette MutedPalette(const QPalette& normal) {
    QPalette muted = normal;
    const QColor base(0xE4, 0xE4, 0xE4);
    const QColor text(0x80, 0x80, 0x80);
    // All three groups are set because SetRunning also disables the view, which then draws from
    // the Disabled group. The grid therefore looks the same whether or not its window is active.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        muted.setColor(group, QPalette::Base, base);
        muted.setColor(group, QPalette::AlternateBase, base);
        muted.setColor(group, QPalette::Window, base);
        muted.setColor(group, QPalette::Text, text);
        muted.setColor(group, QPalette::WindowText, text);
        muted.setColor(group, QPalette::ButtonText, text);
    }
    return muted;
}

}  // namespace

CPaneProperties::CPaneProperties(QWidget* parent)
    : QWidget(parent), window_(VIEW_PROPERTIES, this, [this](std::vector<WindowMessage>& batch) {
          OnBatch(batch);
      }) {
    TraceScope scope("CPaneProperties::CPaneProperties");
    window_.SetSendHandler([this](uint32_t msg, intptr_t wParam, intptr_t lParam) {
        return OnSend(msg, wParam, lParam);
    });

    toolbar_ = new QToolBar(this);
    toolbar_->setAccessibleName(CommandPart(ids::ID_PANE_PROPERTIES, 0));
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    saveAction_ = toolbar_->addAction(style()->standardIcon(QStyle::SP_DialogSaveButton),
                                      CommandPart(ids::ID_SAVE_PROPERTIES, 0));
    saveAction_->setData(ids::ID_SAVE_PROPERTIES);
    saveAction_->setToolTip(CommandPart(ids::ID_SAVE_PROPERTIES, 1));
    saveAction_->setStatusTip(CommandPart(ids::ID_SAVE_PROPERTIES, 0));
    connect(saveAction_, &QAction::triggered, this, [this] { OnSaveCommand(); });
    revertAction_ = toolbar_->addAction(style()->standardIcon(QStyle::SP_ArrowBack),
                                        QString::fromUtf8(kRevert));
    revertAction_->setObjectName("revert_edits");
    revertAction_->setToolTip(QString::fromUtf8(kRevertTip));
    connect(revertAction_, &QAction::triggered, this, [this] {
        // The open editor is committed before the rows are replaced, so no typed text is left
        // pending over a grid that Rebuild sets up anew.
        CommitEdit();
        model_.RevertEdits();
        Rebuild();
    });
    defaultsAction_ = toolbar_->addAction(style()->standardIcon(QStyle::SP_DialogResetButton),
                                          QString::fromUtf8(kDefaults));
    defaultsAction_->setObjectName("restore_defaults");
    defaultsAction_->setToolTip(QString::fromUtf8(kDefaultsTip));
    connect(defaultsAction_, &QAction::triggered, this, [this] {
        // Committed first so that the defaults overwrite the typed value; in the other order the
        // editor could put its text back over a default.
        CommitEdit();
        model_.RestoreDefaults();
        Rebuild();
    });
    // The pane is narrow: the two new commands show their icons, named for screen readers.
    for (QAction* a : {revertAction_, defaultsAction_}) {
        // The button exists only once the action is in the tool bar. Its own style overrides the
        // text beside the icon that the bar sets for its buttons.
        if (auto* button = qobject_cast<QToolButton*>(toolbar_->widgetForAction(a))) {
            button->setToolButtonStyle(Qt::ToolButtonIconOnly);
            button->setAccessibleName(a->text());
        }
    }

    gridModel_ = new CPropertyGridModel(model_, this);
    delegate_ = new CPropertyDelegate(this);
    // Enter pressed inside an editor arrives through this hook; Enter pressed on the grid itself
    // arrives through eventFilter. Both end in OnEnter.
    delegate_->SetEnterHook([this] { OnEnter(); });
    connect(gridModel_, &CPropertyGridModel::valueChanged, this,
            [this](int row) { OnValueChanged(row); });

    view_ = new QTreeView(this);
    view_->setAccessibleName(CommandPart(ids::ID_PANE_PROPERTIES, 0));
    view_->setModel(gridModel_);
    view_->setItemDelegate(delegate_);
    view_->setHeaderHidden(true);
    view_->setRootIsDecorated(true);
    view_->setUniformRowHeights(true);
    // A long caption keeps its start and its end; the whole one is the tooltip.
    view_->setTextElideMode(Qt::ElideMiddle);
    view_->setAllColumnsShowFocus(true);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                           QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    view_->header()->setStretchLastSection(true);
    view_->header()->setSectionResizeMode(CPropertyGridModel::COL_CAPTION,
                                          QHeaderView::Interactive);
    view_->installEventFilter(this);
    // Connected after setModel, because that call gives the view a new selection model and a
    // connection to an earlier one would be lost.
    connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { OnCurrentChanged(current); });

    descTitle_ = new QLabel(this);
    descTitle_->setAccessibleName(QString::fromUtf8("参数名称"));
    QFont bold = descTitle_->font();
    bold.setBold(true);
    descTitle_->setFont(bold);
    descText_ = new QLabel(this);
    descText_->setAccessibleName(QString::fromUtf8("参数说明"));
    descText_->setWordWrap(true);
    descText_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    descText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* descArea = new QWidget(this);
    auto* descLayout = new QVBoxLayout(descArea);
    descLayout->setContentsMargins(4, 4, 4, 4);
    descLayout->addWidget(descTitle_);
    descLayout->addWidget(descText_, 1);
    // Three whole lines of description below the title: the margins and the
    // spacing between title and text come on top.
    const QMargins margins = descLayout->contentsMargins();
    // With a title 16 high, spacing 6, lines of 15 and margins of 4, this is 16 + 6 + 45 + 4 + 4 +
    // 2 = 77 pixels.
    descArea->setMinimumHeight(descTitle_->sizeHint().height() + descLayout->spacing() +
                               3 * descText_->fontMetrics().lineSpacing() + margins.top() +
                               margins.bottom() + 2);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolbar_);
    layout->addWidget(view_, 1);
    layout->addWidget(descArea);
    setFocusProxy(view_);

    // Taken while the grid is unlocked; SetRunning needs this copy to bring the colours back after
    // a run.
    normalPalette_ = view_->palette();
    runningPalette_ = MutedPalette(normalPalette_);

    model_.SetCommitEdit([this] { CommitEdit(); });
    model_.Refresh(0);
    // Comes last because it touches the grid, both labels and all three actions, which have to
    // exist by now.
    Rebuild();
}

CPaneProperties::~CPaneProperties() {
    // The grid and its item model refer to model_, which goes before the
    // QWidget base deletes its children; nothing may save on the way out.
    model_.SetCommitEdit(nullptr);
    // Cuts the way from the item model to OnValueChanged, so a change signalled while the view
    // goes down cannot reach a pane that is half destroyed.
    disconnect(gridModel_, nullptr, this, nullptr);
    // The view goes before the item model it displays.
    delete view_;
    delete gridModel_;
}

// The flag is set before SyncSaveAction, which reads it to lock revert and defaults. Disabling the
// view is what stops editing; the palette only makes that visible.
void CPaneProperties::SetRunning(bool running) {
    running_ = running;
    view_->setEnabled(!running);
    view_->setPalette(running ? runningPalette_ : normalPalette_);
    SyncSaveAction();
}

// Writes the editor's content through the delegate, the same way a normal end of editing does, so
// valueChanged follows as usual. Without an editor, with a hidden one or with an index that is no
// longer valid, nothing happens, so it may be called at any time.
void CPaneProperties::CommitEdit() {
    QWidget* editor = delegate_->OpenEditor();
    const QModelIndex index = delegate_->OpenIndex();
    if (editor == nullptr || !editor->isVisible() || !index.isValid()) return;
    delegate_->setModelData(editor, gridModel_, index);
}

// A rebuilt item model loses the view's expanded and spanned rows, so both are set again after it.
// The category, if there is one, is the first top-level row and takes the full width. The
// description is emptied because no row is current yet.
void CPaneProperties::Rebuild() {
    gridModel_->Rebuild();
    const QModelIndex category = gridModel_->CategoryIndex();
    if (category.isValid()) view_->setFirstColumnSpanned(0, QModelIndex(), true);
    view_->expandAll();
    FitColumns();
    ShowDescription(QModelIndex());
    SyncSaveAction();
}

// Each selection in the batch is handed to model_ in order, but the grid is rebuilt once: three
// selections cost one Rebuild and one signal. The signal comes after the rebuild, so listeners
// find the new rows in place.
void CPaneProperties::OnBatch(std::vector<WindowMessage>& batch) {
    bool refreshed = false;
    for (const WindowMessage& m : batch) {
        if (m.msg != WM_SELECT_PROTOCOL) continue;
        model_.HandlePosted(m);
        refreshed = true;
    }
    if (!refreshed) return;
    Rebuild();
    emit protocolShown();
}

intptr_t CPaneProperties::OnSend(uint32_t msg, intptr_t wParam, intptr_t lParam) {
    const intptr_t result = model_.HandleSend(msg, wParam, lParam);
    // A save can change the modified state, so the commands are checked again before the sender
    // gets its result.
    if (msg == WM_SAVE_PROPERTIES) SyncSaveAction();
    return result;
}

void CPaneProperties::OnValueChanged(int) {
    // Marks modified and saves at once, unless this change is the commit of
    // a save already running.
    model_.OnValueChanged();
    // The keyboard returns to the grid after an edit, but not while an editor is still open, since
    // that would take the focus away from it.
    if (delegate_->OpenEditor() == nullptr) view_->setFocus();
    SyncSaveAction();
}

void CPaneProperties::OnSaveCommand() {
    model_.OnSaveCommand();
    SyncSaveAction();
}

// Enter on a selected row marks the parameters as modified even if no value changed, which makes
// saving available. Without a selection the key has no effect here.
void CPaneProperties::OnEnter() {
    if (!view_->selectionModel()->hasSelection()) return;
    model_.MarkModified();
    SyncSaveAction();
}

// The caption column gets 45 percent of the width but at least 80 pixels: a view 300 wide gives
// 135, one 150 wide gives 67, raised to 80. It runs on each resize and each rebuild, so a divider
// the user has dragged moves back then.
void CPaneProperties::FitColumns() {
    // The divider keeps its share of the width, as in a property grid.
    view_->setColumnWidth(CPropertyGridModel::COL_CAPTION, std::max(80, view_->width() * 45 / 100));
}

// Only watches: the event goes on to the base class, so the view still handles the key and the
// resize itself.
bool CPaneProperties::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_ && event->type() == QEvent::Resize) FitColumns();
    if (watched == view_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) OnEnter();
    }
    return QWidget::eventFilter(watched, event);
}

void CPaneProperties::OnCurrentChanged(const QModelIndex& current) {
    // Keyboard edits go to the value, whichever column was clicked.
    if (gridModel_->RowOf(current) >= 0 && current.column() == CPropertyGridModel::COL_CAPTION) {
        // This enters the function again with the value column, which passes the test above and
        // shows the description; hence the return here. NoUpdate moves the current cell and leaves
        // the selection as it is.
        view_->selectionModel()->setCurrentIndex(
            current.siblingAtColumn(CPropertyGridModel::COL_VALUE), QItemSelectionModel::NoUpdate);
        return;
    }
    ShowDescription(current);
}

void CPaneProperties::ShowDescription(const QModelIndex& index) {
    const PropertyRow* row = gridModel_->RowAt(index);
    if (row == nullptr) {
        // A valid index without a property row is a category, which shows its own name and no
        // text. An invalid index empties both labels.
        const bool category = index.isValid();
        descTitle_->setText(category ? index.siblingAtColumn(0).data().toString() : QString());
        descText_->clear();
        return;
    }
    descTitle_->setText(QString::fromStdString(row->caption));
    descText_->setText(QString::fromStdString(row->desc));
}

// Has to run after anything that changes the values, the saved state or running_. Saving depends
// on the modified flag alone, while the other two are also locked during a run. Defaults are
// offered only when a category is shown and some value differs from its default.
void CPaneProperties::SyncSaveAction() {
    saveAction_->setEnabled(model_.Modified());
    revertAction_->setEnabled(!running_ && model_.AnyUnsaved());
    defaultsAction_->setEnabled(!running_ && model_.Category() != nullptr && !model_.AtDefaults());
    // Unsaved values are drawn bold.
    view_->viewport()->update();
}

}  // namespace orvo::gui
