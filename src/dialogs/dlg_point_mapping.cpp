/*
 * Lets the user say which sheets of a workbook to read and which column holds which field, with a
 * preview that is read again after each change. Every sheet has an entry in sheets_ (its choices)
 * and in used_ (whether it is read), at the same index as in book_.sheets and in the sheet_ box.
 * ShowSheet and FillColumns carry the stored choices into the widgets, TakeChoices carries them
 * back, and showing_ keeps the first from setting off the second. Mapping gathers the ticked
 * sheets, both for the preview and for the caller once the dialog is accepted.
 */
#include "dialogs/dlg_point_mapping.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace orvo::gui {
namespace {

constexpr const char* kTitle = "点表映射";
constexpr const char* kNone = "（无）";
constexpr const char* kKindFromColumn = "由类型列给出";
// The order must match the cells built in UpdatePreview, and the count the 7 used there and in
// setColumnCount.
constexpr const char* kPreviewColumns[] = {"类型", "点号", "地址",  "名称",
                                           "单位", "范围", "反馈点"};

// A kind without a label is shown as its number, so the row still says what was read.
QString KindLabel(int kind) {
    const char* label = PointKindLabel(kind);
    return label ? QString::fromUtf8(label) : QString::number(kind);
}

}  // namespace

CDlgPointMapping::CDlgPointMapping(const QString& path, const xlsx::Workbook& book,
                                   const KindBases& bases, const PointListMapping& start,
                                   QWidget* parent)
    : QDialog(parent), book_(book), bases_(bases) {
    setWindowTitle(kTitle);
    setAccessibleName(kTitle);
    // The choices given are matched to the workbook by sheet name. A sheet without a match starts
    // unticked with default choices, and given choices for a sheet the workbook lacks are dropped.
    for (const xlsx::Sheet& s : book_.sheets) {
        SheetMapping m;
        m.sheet = s.name;
        bool used = false;
        for (const SheetMapping& given : start.sheets) {
            if (given.sheet == s.name) {
                m = given;
                used = true;
            }
        }
        sheets_.push_back(m);
        used_.push_back(used);
    }

    auto* file = new QLabel(path, this);
    file->setAccessibleName("点表文件");
    sheet_ = new QComboBox(this);
    sheet_->setAccessibleName("工作表");
    for (const xlsx::Sheet& s : book_.sheets) {
        // No sheet may be left out here, because the index in this box is used directly for
        // sheets_ and used_. A sheet without a name is listed as CSV.
        sheet_->addItem(s.name.empty() ? QString("CSV") : QString::fromStdString(s.name));
    }
    read_ = new QCheckBox("读取此工作表", this);
    read_->setAccessibleName("读取此工作表");
    headerRow_ = new QSpinBox(this);
    headerRow_->setAccessibleName("表头行");
    headerRow_->setRange(1, 1000);
    kind_ = new QComboBox(this);
    kind_->setAccessibleName("类型");
    // The item data, not the index, is what gets stored: -1 leaves the kind to the type column,
    // while the entry for kind 0 sits at index 1.
    kind_->addItem(kKindFromColumn, -1);
    for (int k = 0; k < kPointKindCount; ++k) kind_->addItem(KindLabel(k), k);

    auto* form = new QFormLayout;
    form->addRow("工作表：", sheet_);
    form->addRow("", read_);
    form->addRow("表头行：", headerRow_);
    form->addRow("整表类型：", kind_);
    for (int f = 0; f < kListFieldCount; ++f) {
        auto* choice = new QComboBox(this);
        const QString name = QString::fromUtf8(ListFieldTitle(static_cast<ListField>(f)));
        choice->setAccessibleName(name + "列");
        fields_[static_cast<size_t>(f)] = choice;
        form->addRow(name + "列：", choice);
        // These boxes are still empty here. FillColumns fills them later with showing_ set, so
        // that filling does not count as a choice by the user.
        connect(choice, &QComboBox::currentIndexChanged, this, [this] { TakeChoices(); });
    }

    previewTable_ = new QTableWidget(this);
    previewTable_->setAccessibleName("预览");
    previewTable_->setColumnCount(7);
    QStringList titles;
    for (const char* t : kPreviewColumns) titles << QString::fromUtf8(t);
    previewTable_->setHorizontalHeaderLabels(titles);
    previewTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    previewTable_->verticalHeader()->hide();
    previewTable_->horizontalHeader()->setStretchLastSection(true);
    // The table's corner button selects every row.
    for (auto* corner : previewTable_->findChildren<QAbstractButton*>()) {
        corner->setAccessibleName("全选");
    }
    problems_ = new QListWidget(this);
    problems_->setAccessibleName("无法读取的行");
    summary_ = new QLabel(this);
    summary_->setAccessibleName("预览结果");

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setAccessibleName("确定");
    buttons->button(QDialogButtonBox::Cancel)->setAccessibleName("取消");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(file);
    layout->addLayout(form);
    layout->addWidget(new QLabel("预览：", this));
    layout->addWidget(previewTable_, 2);
    layout->addWidget(new QLabel("无法读取的行：", this));
    layout->addWidget(problems_, 1);
    layout->addWidget(summary_);
    layout->addWidget(buttons);
    resize(760, 720);

    // Connected after the sheet names were added, so adding the first one does not call ShowSheet
    // on a half-built dialog.
    connect(sheet_, &QComboBox::currentIndexChanged, this, [this](int i) { ShowSheet(i); });
    connect(read_, &QCheckBox::toggled, this, [this] { TakeChoices(); });
    connect(headerRow_, &QSpinBox::valueChanged, this, [this] {
        if (showing_) return;
        // TakeChoices comes first because FillColumns reads the header row and the columns from
        // the stored choices; the other way round it would title the columns from the old row.
        TakeChoices();
        FillColumns();  // the column names come from the header row
    });
    connect(kind_, &QComboBox::currentIndexChanged, this, [this] { TakeChoices(); });
    // The dialog opens on the first ticked sheet, or on sheet 0 when none is ticked.
    int first = 0;
    for (size_t i = 0; i < used_.size(); ++i) {
        if (used_[i]) {
            first = static_cast<int>(i);
            break;
        }
    }
    sheet_->setCurrentIndex(first);
    // Called directly because setCurrentIndex gives no signal when the index stays the same, as it
    // does for sheet 0. For an empty workbook the range check in ShowSheet returns at once.
    ShowSheet(first);
}

void CDlgPointMapping::FillColumns() {
    const int i = sheet_->currentIndex();
    if (i < 0) return;
    const xlsx::Sheet& s = book_.sheets[static_cast<size_t>(i)];
    const SheetMapping& m = sheets_[static_cast<size_t>(i)];
    // The header row counts from 1 as the user sees it, the cells from 0: header row 1 is row 0
    // here.
    const size_t header = static_cast<size_t>(m.headerRow - 1);
    size_t columns = 0;
    // Rows may differ in length, so the widest one decides how many columns are offered.
    for (const auto& row : s.rows) columns = std::max(columns, row.size());
    // ShowSheet calls this with showing_ already set, the header row handler with it clear, so the
    // former state is put back at the end. Without the flag, clearing and filling a box would make
    // TakeChoices store half-filled choices over the real ones.
    const bool was = showing_;
    showing_ = true;
    for (int f = 0; f < kListFieldCount; ++f) {
        QComboBox* choice = fields_[static_cast<size_t>(f)];
        choice->clear();
        choice->addItem(kNone, -1);
        for (size_t c = 0; c < columns; ++c) {
            const std::string& title = s.Cell(header, c);
            QString text = QString::fromStdString(xlsx::ColumnName(c));
            if (!title.empty()) text += ": " + QString::fromStdString(title);
            choice->addItem(text, static_cast<int>(c));
        }
        // 无 takes index 0, so stored column 2 is found at index 3. A column this sheet does not
        // have gives -1 from findData, which max turns into 无.
        choice->setCurrentIndex(std::max(0, choice->findData(m.columns[static_cast<size_t>(f)])));
    }
    showing_ = was;
}

void CDlgPointMapping::ShowSheet(int index) {
    if (index < 0 || static_cast<size_t>(index) >= sheets_.size()) return;
    // sheet_ may already stand on the new sheet while the other widgets still show the previous
    // one. Without the flag, the first widget set here would make TakeChoices write the old
    // sheet's choices into the new sheet's entry.
    showing_ = true;
    const SheetMapping& m = sheets_[static_cast<size_t>(index)];
    read_->setChecked(used_[static_cast<size_t>(index)]);
    headerRow_->setValue(m.headerRow);
    kind_->setCurrentIndex(std::max(0, kind_->findData(m.kind)));
    FillColumns();
    showing_ = false;
    // TakeChoices was held off while the widgets were set, so the preview is brought up to date
    // here, once.
    UpdatePreview();
}

// Stores all the widgets whichever one changed. An unticked sheet keeps its header row, kind and
// columns, so ticking it again brings them back into use.
void CDlgPointMapping::TakeChoices() {
    if (showing_) return;
    const int i = sheet_->currentIndex();
    if (i < 0) return;
    SheetMapping& m = sheets_[static_cast<size_t>(i)];
    used_[static_cast<size_t>(i)] = read_->isChecked();
    m.headerRow = headerRow_->value();
    m.kind = kind_->currentData().toInt();
    for (int f = 0; f < kListFieldCount; ++f) {
        m.columns[static_cast<size_t>(f)] = fields_[static_cast<size_t>(f)]->currentData().toInt();
    }
    UpdatePreview();
}

// The sheets come out in workbook order; with none ticked the mapping is empty.
PointListMapping CDlgPointMapping::Mapping() const {
    PointListMapping mapping;
    for (size_t i = 0; i < sheets_.size(); ++i) {
        if (used_[i]) mapping.sheets.push_back(sheets_[i]);
    }
    return mapping;
}

void CDlgPointMapping::UpdatePreview() {
    // Reads all ticked sheets again, not just the one on show, so the points and problems listed
    // can come from several sheets.
    preview_ = ReadPointList(book_, Mapping(), bases_);
    // The table stops at kPreviewRows, while the summary below counts all the points read.
    const int shown = std::min<int>(kPreviewRows, static_cast<int>(preview_.points.size()));
    previewTable_->setRowCount(shown);
    for (int r = 0; r < shown; ++r) {
        const ListedPoint& p = preview_.points[static_cast<size_t>(r)];
        // A negative feedback number means the point has none, and its cell stays empty.
        const QString cells[] = {KindLabel(p.kind),
                                 QString::number(p.point),
                                 QString::number(p.address),
                                 QString::fromStdString(p.name),
                                 QString::fromStdString(p.unit),
                                 QString::fromStdString(p.range),
                                 p.feedback >= 0 ? QString::number(p.feedback) : QString()};
        // The table owns the new item and deletes the one that was in the cell, so refilling it
        // leaks nothing.
        for (int c = 0; c < 7; ++c) previewTable_->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
    problems_->clear();
    for (const ListProblem& p : preview_.problems) {
        problems_->addItem(QString::fromStdString(p.Text()));
    }
    summary_->setText(QString("可读 %1 点，无法读取 %2 行")
                          .arg(preview_.points.size())
                          .arg(preview_.problems.size()));
}

// `mapping` supplies the starting choices and takes the result; after a cancel it is left as it
// was.
bool RunPointMappingDialog(QWidget* parent, const QString& path, const xlsx::Workbook& book,
                           const KindBases& bases, PointListMapping& mapping) {
    QPointer<CDlgPointMapping> dialog = new CDlgPointMapping(path, book, bases, mapping, parent);
    // The pointer is tested after exec, because the parent may delete the dialog while exec runs
    // its own event loop, and Mapping must not be called then.
    const bool taken = dialog->exec() == QDialog::Accepted && dialog;
    if (taken) mapping = dialog->Mapping();
    delete dialog.data();
    return taken;
}

}  // namespace orvo::gui
