/*
 * Lets the user edit a private copy of the command list and two toolbar options, and leaves
 * applying the result to the caller. A row in the tree and an entry in `commands_` share the same
 * index, so the rows must stay in the order in which they were built. Each key change goes through
 * AssignKeys or ResetAll, which update `commands_` first and then have ShowKeys redraw the
 * shortcut column. Cancel does not roll the copy back, so a caller has to look at the dialog
 * result before using Commands().
 */
#include "app/customize_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/layout_file.h"

namespace orvo::gui {

CCustomizeDlg::CCustomizeDlg(std::vector<CustomizeCommand> commands, int iconSize,
                             bool textUnderIcons, QWidget* parent)
    : QDialog(parent), commands_(std::move(commands)) {
    setWindowTitle("自定义");
    setAccessibleName("自定义");
    pages_ = new QTabWidget(this);
    pages_->setAccessibleName("自定义页");
    pages_->addTab(BuildKeyboardPage(), "键盘");
    pages_->addTab(BuildOptionsPage(iconSize, textUnderIcons), "选项");

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText("确定");
    buttons->button(QDialogButtonBox::Ok)->setAccessibleName("确定");
    buttons->button(QDialogButtonBox::Cancel)->setText("取消");
    buttons->button(QDialogButtonBox::Cancel)->setAccessibleName("取消");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_);
    layout->addWidget(buttons);
    resize(520, 460);
}

// The list, key editor and note must all exist before the first row is selected at the end,
// because the slots that the selection and later edits run use them.
QWidget* CCustomizeDlg::BuildKeyboardPage() {
    auto* page = new QWidget(this);
    list_ = new QTreeWidget(page);
    list_->setAccessibleName("命令");
    list_->setHeaderLabels({"命令", "快捷键"});
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (const CustomizeCommand& command : commands_) {
        auto* item = new QTreeWidgetItem(list_, {command.name, QString()});
        item->setIcon(0, command.icon);
        item->setData(0, Qt::UserRole, command.id);
    }

    keyEdit_ = new QKeySequenceEdit(page);
    keyEdit_->setAccessibleName("新快捷键");
    auto* keyLabel = new QLabel("新快捷键(&K)：", page);
    keyLabel->setBuddy(keyEdit_);
    auto* clear = new QPushButton("删除(&D)", page);
    clear->setAccessibleName("删除快捷键");
    auto* reset = new QPushButton("全部重置(&R)", page);
    reset->setAccessibleName("全部重置");
    note_ = new QLabel(page);
    note_->setAccessibleName("提示");
    note_->setWordWrap(true);

    connect(list_, &QTreeWidget::itemSelectionChanged, this, &CCustomizeDlg::OnSelectionChanged);
    // Waits for editingFinished because a sequence may hold several chords; acting on each key
    // press would assign a half-typed one. With no current row the keys are dropped.
    connect(keyEdit_, &QKeySequenceEdit::editingFinished, this, [this] {
        const int index = SelectedIndex();
        if (index >= 0)
            AssignKeys(commands_[static_cast<size_t>(index)].id, keyEdit_->keySequence());
    });
    // An empty sequence takes the no-conflict path in AssignKeys, so deleting a shortcut leaves
    // the other commands alone.
    connect(clear, &QPushButton::clicked, this, [this] {
        const int index = SelectedIndex();
        if (index >= 0) AssignKeys(commands_[static_cast<size_t>(index)].id, QKeySequence());
        keyEdit_->clear();
    });
    connect(reset, &QPushButton::clicked, this, &CCustomizeDlg::ResetAll);

    auto* row = new QHBoxLayout;
    row->addWidget(keyLabel);
    row->addWidget(keyEdit_, 1);
    row->addWidget(clear);
    row->addWidget(reset);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(list_, 1);
    layout->addLayout(row);
    layout->addWidget(note_);
    ShowKeys();
    // Selecting the first row fires itemSelectionChanged, which fills the key editor. This works
    // because the signal is already connected.
    if (list_->topLevelItemCount() > 0) list_->setCurrentItem(list_->topLevelItem(0));
    return page;
}

QWidget* CCustomizeDlg::BuildOptionsPage(int iconSize, bool textUnderIcons) {
    auto* page = new QWidget(this);
    iconSize_ = new QComboBox(page);
    iconSize_->setAccessibleName("工具栏图标大小");
    for (int size : kIconSizes) {
        // Both %1 marks take the same number, so 24 reads "24 × 24". The bare number is stored as
        // item data for IconSize().
        iconSize_->addItem(QString("%1 × %1").arg(size), size);
        // The item just added is the last one, hence count() - 1. A size that is not in the list
        // leaves the first entry selected.
        if (size == iconSize) iconSize_->setCurrentIndex(iconSize_->count() - 1);
    }
    auto* sizeLabel = new QLabel("工具栏图标大小(&S)：", page);
    sizeLabel->setBuddy(iconSize_);
    textUnder_ = new QCheckBox("在图标下方显示文字(&T)", page);
    textUnder_->setAccessibleName("在图标下方显示文字");
    textUnder_->setChecked(textUnderIcons);

    auto* layout = new QFormLayout(page);
    layout->addRow(sizeLabel, iconSize_);
    layout->addRow(textUnder_);
    return page;
}

int CCustomizeDlg::IconSize() const {
    return iconSize_->currentData().toInt();
}

bool CCustomizeDlg::TextUnderIcons() const {
    return textUnder_->isChecked();
}

// Keeps a non-empty sequence on one command: if A holds Ctrl+S and B receives it, A's keys become
// empty, the note names A, and B gets Ctrl+S.
bool CCustomizeDlg::AssignKeys(int32_t id, const QKeySequence& keys) {
    CustomizeCommand* target = nullptr;
    for (CustomizeCommand& command : commands_) {
        if (command.id == id) target = &command;
    }
    if (target == nullptr) return false;
    note_->clear();
    if (!keys.isEmpty()) {
        for (CustomizeCommand& other : commands_) {
            // Skipping the target lets a command be given the keys it already has without a note
            // about losing them.
            if (&other == target || other.keys != keys) continue;
            other.keys = QKeySequence();
            note_->setText(QString("快捷键 %1 已从“%2”移除。")
                               .arg(keys.toString(QKeySequence::NativeText), other.name));
        }
    }
    target->keys = keys;
    ShowKeys();
    return true;
}

void CCustomizeDlg::ResetAll() {
    for (CustomizeCommand& command : commands_) command.keys = command.defaultKeys;
    note_->clear();
    ShowKeys();
    // ShowKeys redraws just the list column, so the key editor must be reloaded separately to show
    // the restored default.
    OnSelectionChanged();
}

void CCustomizeDlg::ShowKeys() {
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        list_->topLevelItem(i)->setText(
            1, commands_[static_cast<size_t>(i)].keys.toString(QKeySequence::NativeText));
    }
}

void CCustomizeDlg::OnSelectionChanged() {
    const int index = SelectedIndex();
    // setKeySequence does not emit editingFinished, so loading a row's keys here does not run
    // AssignKeys again.
    keyEdit_->setKeySequence(index >= 0 ? commands_[static_cast<size_t>(index)].keys
                                        : QKeySequence());
}

// Returns -1 when there is no current row; callers must test for that before indexing `commands_`.
int CCustomizeDlg::SelectedIndex() const {
    QTreeWidgetItem* item = list_->currentItem();
    return item != nullptr ? list_->indexOfTopLevelItem(item) : -1;
}

}  // namespace orvo::gui
