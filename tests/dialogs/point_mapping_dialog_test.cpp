// The point list's mapping dialog: it starts from the mapping given, its
// choices change what the preview reads, and the rows it cannot read are
// listed with their reasons.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QTableWidget>

#include "dialogs/dlg_point_mapping.h"
#include "support/gui_test_env.h"

namespace orvo::gui {
namespace {

// Two sheets: one whose header the reader does not know, and notes.
xlsx::Workbook Book() {
    xlsx::Workbook book;
    xlsx::Sheet points;
    points.name = "开关量";
    points.rows = {{"序号", "信息体地址", "描述", "备注"},
                   {"1", "1", "断路器", ""},
                   {"2", "2", "刀闸", ""},
                   {"3", "abc", "坏行", ""}};
    xlsx::Sheet notes;
    notes.name = "说明";
    notes.rows = {{"由设计院提供"}};
    book.sheets = {points, notes};
    return book;
}

TEST(PointMappingDialog, ChoicesChangeThePreview) {
    testing::App();
    const xlsx::Workbook book = Book();
    CDlgPointMapping dialog("站点表.xlsx", book, kDefaultBases, DetectMapping(book));
    // Nothing detected: nothing read, and both sheets are said.
    EXPECT_EQ(dialog.Preview().points.size(), 0u);
    EXPECT_EQ(dialog.Problems()->count(), 2);
    EXPECT_FALSE(dialog.ReadSheet()->isChecked());

    dialog.ReadSheet()->setChecked(true);
    dialog.KindChoice()->setCurrentIndex(dialog.KindChoice()->findData(0));
    QComboBox* address = dialog.FieldChoice(ListField::Address);
    ASSERT_EQ(address->count(), 5);  // none, and the four columns
    EXPECT_EQ(address->itemText(2), "B: 信息体地址");
    address->setCurrentIndex(2);
    dialog.FieldChoice(ListField::Name)->setCurrentIndex(3);

    ASSERT_EQ(dialog.Preview().points.size(), 2u);
    EXPECT_EQ(dialog.PreviewTable()->rowCount(), 2);
    EXPECT_EQ(dialog.PreviewTable()->item(1, 3)->text(), "刀闸");
    EXPECT_EQ(dialog.PreviewTable()->item(1, 1)->text(), "1");  // address 2, status base 1
    ASSERT_EQ(dialog.Problems()->count(), 2);
    EXPECT_EQ(dialog.Problems()->item(0)->text(), "工作表 开关量 第 4 行: 地址不是非负整数: abc");
    EXPECT_EQ(dialog.Problems()->item(1)->text(),
              "工作表 说明: 没有找到表头（名称，点号或地址），未读取");
    EXPECT_EQ(dialog.Summary()->text(), "可读 2 点，无法读取 2 行");

    // The header row moves: its texts name the columns, and the first point
    // is read as the header.
    dialog.HeaderRow()->setValue(2);
    EXPECT_EQ(dialog.FieldChoice(ListField::Address)->itemText(2), "B: 1");
    EXPECT_EQ(dialog.Preview().points.size(), 1u);

    const PointListMapping mapping = dialog.Mapping();
    ASSERT_EQ(mapping.sheets.size(), 1u);
    EXPECT_EQ(mapping.sheets[0].sheet, "开关量");
    EXPECT_EQ(mapping.sheets[0].headerRow, 2);
    EXPECT_EQ(mapping.sheets[0].kind, 0);
    EXPECT_EQ(mapping.sheets[0].Column(ListField::Address), 1);
    EXPECT_EQ(mapping.sheets[0].Column(ListField::Name), 2);
    EXPECT_EQ(mapping.sheets[0].Column(ListField::Number), -1);
}

TEST(PointMappingDialog, StartsFromTheMappingGivenAndNamesEveryControl) {
    testing::App();
    const xlsx::Workbook book = Book();
    PointListMapping given;
    SheetMapping m;
    m.sheet = "开关量";
    m.kind = 0;
    m.Column(ListField::Address) = 1;
    m.Column(ListField::Name) = 2;
    given.sheets.push_back(m);
    CDlgPointMapping dialog("站点表.xlsx", book, kDefaultBases, given);
    EXPECT_TRUE(dialog.ReadSheet()->isChecked());
    EXPECT_EQ(dialog.FieldChoice(ListField::Name)->currentData().toInt(), 2);
    EXPECT_EQ(dialog.Preview().points.size(), 2u);
    // The second sheet shows its own choices.
    dialog.SheetChoice()->setCurrentIndex(1);
    EXPECT_FALSE(dialog.ReadSheet()->isChecked());
    EXPECT_EQ(dialog.FieldChoice(ListField::Name)->currentData().toInt(), -1);
    EXPECT_EQ(dialog.Mapping().sheets.size(), 1u);

    for (QWidget* w : dialog.findChildren<QWidget*>()) {
        const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) ||
                             qobject_cast<QSpinBox*>(w) || qobject_cast<QTableWidget*>(w) ||
                             qobject_cast<QListWidget*>(w);
        if (!control || !w->isVisibleTo(&dialog)) continue;
        EXPECT_FALSE(w->accessibleName().isEmpty()) << w->metaObject()->className();
    }
}

}  // namespace
}  // namespace orvo::gui
