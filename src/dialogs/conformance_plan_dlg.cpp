/*
 * Shows one protocol's section of a test plan as a form and reads the form back into a plan. Two
 * tables of member pointers describe the number and flag fields; the constructor and Plan() walk
 * the same rows and find each widget by the row's key. The plan given to the dialog is kept
 * unchanged, and Plan() returns an edited copy. Accepting the dialog only closes it, so the caller
 * passes that copy to Save.
 */
#include "dialogs/conformance_plan_dlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <fstream>

#include "conformance/conformance_cases.h"

namespace orvo::gui {

using conformance::ProtocolPlan;

namespace {

// Each row sets one of the two member pointers and leaves the other null. The code tests intMember
// and otherwise goes through uintMember, so a row with neither would dereference a null member
// pointer.
struct NumberField {
    const char* key;
    const char* label;
    int low, high;
    int ProtocolPlan::*intMember;
    uint32_t ProtocolPlan::*uintMember;
};

// Addresses end at 0xFFFFFF, the largest value of a three-octet information object address. Rows
// that allow -1 need the signed member.
const NumberField kNumbers[] = {
    {"single", "单点遥控地址", 1, 0xFFFFFF, nullptr, &ProtocolPlan::singleCommandAddress},
    {"double", "双点遥控地址", 1, 0xFFFFFF, nullptr, &ProtocolPlan::doubleCommandAddress},
    {"setpoint", "设定值地址", 1, 0xFFFFFF, nullptr, &ProtocolPlan::setpointAddress},
    {"read", "读命令的已知地址", 0, 0xFFFFFF, nullptr, &ProtocolPlan::readAddress},
    {"unknown", "未知地址", 0, 0xFFFFFF, nullptr, &ProtocolPlan::unknownAddress},
    {"objects", "总召唤对象数（-1 不检查）", -1, 1000000, &ProtocolPlan::expectedObjects, nullptr},
    {"totals", "电度召唤对象数（-1 不检查）", -1, 1000000, &ProtocolPlan::expectedTotals, nullptr},
    {"clock", "对时允许偏差（毫秒）", 0, 3600000, nullptr, &ProtocolPlan::clockToleranceMs},
    {"quiet", "静默观察时间（毫秒）", 0, 600000, nullptr, &ProtocolPlan::quietMs},
};

// The key must be unique among the flags, because it is the index into flags_.
struct FlagField {
    const char* key;
    const char* label;
    bool ProtocolPlan::*member;
};

const FlagField kFlags[] = {
    {"select", "设备只接受先选择后执行", &ProtocolPlan::selectRequired},
    {"init", "设备发送初始化结束", &ProtocolPlan::endOfInit},
    {"tests", "设备以 TESTFR 检测空闲链路（104）", &ProtocolPlan::ownTestFrames},
    {"buffers", "设备缓存断线期间的事件（104）", &ProtocolPlan::buffersEvents},
};

// Any protocol other than Iec104 selects the 101 section. The result refers into the plan passed
// in and must not outlive it.
ProtocolPlan& Section(conformance::ConformancePlan& plan, Protocol protocol) {
    return protocol == Protocol::Iec104 ? plan.iec104 : plan.iec101;
}

}  // namespace

CConformancePlanDlg::CConformancePlanDlg(conformance::ConformancePlan plan, Protocol protocol,
                                         QWidget* parent)
    : QDialog(parent), plan_(std::move(plan)), protocol_(protocol) {
    setWindowTitle("测试计划");
    setAccessibleName("测试计划");
    const ProtocolPlan& section = Section(plan_, protocol_);
    auto* layout = new QVBoxLayout(this);

    cases_ = new QTreeWidget(this);
    cases_->setAccessibleName("测试项");
    cases_->setHeaderLabels({"编号", "测试项"});
    cases_->setRootIsDecorated(false);
    for (const conformance::CaseDefinition& c : conformance::CaseTableOf(protocol_)) {
        auto* item = new QTreeWidgetItem(
            cases_, {QString::fromStdString(c.info.id), QString::fromStdString(c.info.title)});
        // Setting a check state is what gives the item its check box.
        item->setCheckState(0, section.Runs(c.info.id) ? Qt::Checked : Qt::Unchecked);
        item->setToolTip(1, QString::fromStdString(c.info.rule));
    }
    cases_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    layout->addWidget(cases_, 1);

    auto* form = new QFormLayout;
    for (const NumberField& f : kNumbers) {
        auto* box = new QSpinBox(this);
        // The range must come before the value, because a spin box starts at 0 to 99 and clamps. A
        // stored value outside the row's range is clamped too: a clock tolerance of 5000000 is
        // shown, and later returned, as 3600000.
        box->setRange(f.low, f.high);
        box->setValue(f.intMember ? section.*f.intMember : static_cast<int>(section.*f.uintMember));
        box->setAccessibleName(f.label);
        form->addRow(f.label, box);
        numbers_[f.key] = box;
    }
    setpoint_ = new QDoubleSpinBox(this);
    setpoint_->setRange(-1e9, 1e9);
    // The default of two decimals would round the value as it is set, so the precision is raised
    // first; 1.23456 then becomes 1.235.
    setpoint_->setDecimals(3);
    setpoint_->setValue(section.setpointValue);
    setpoint_->setAccessibleName("设定值（短浮点）");
    form->addRow("设定值（短浮点）", setpoint_);
    for (const FlagField& f : kFlags) {
        auto* box = new QCheckBox(f.label, this);
        box->setChecked(section.*f.member);
        box->setAccessibleName(f.label);
        form->addRow(box);
        flags_[f.key] = box;
    }
    layout->addLayout(form);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText("确定");
    buttons->button(QDialogButtonBox::Ok)->setAccessibleName("确定");
    buttons->button(QDialogButtonBox::Cancel)->setText("取消");
    buttons->button(QDialogButtonBox::Cancel)->setAccessibleName("取消");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(560, 640);
}

conformance::ConformancePlan CConformancePlanDlg::Plan() const {
    conformance::ConformancePlan plan = plan_;
    ProtocolPlan& section = Section(plan, protocol_);
    for (int i = 0; i < cases_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = cases_->topLevelItem(i);
        // Every listed case gets an explicit true or false, keyed by the text of column 0, so that
        // column must hold the bare case id.
        section.cases[item->text(0).toStdString()] = item->checkState(0) == Qt::Checked;
    }
    for (const NumberField& f : kNumbers) {
        // at() throws for an unknown key; the constructor filled the map from this same table.
        const int v = numbers_.at(f.key)->value();
        if (f.intMember)
            section.*f.intMember = v;
        else
            section.*f.uintMember = static_cast<uint32_t>(v);
    }
    section.setpointValue = setpoint_->value();
    for (const FlagField& f : kFlags) section.*f.member = flags_.at(f.key)->isChecked();
    return plan;
}

bool CConformancePlanDlg::Load(conformance::ConformancePlan& plan, std::string& error) {
    return conformance::ReadPlanFile(conformance::PlanPath(), plan, error);
}

bool CConformancePlanDlg::Save(const conformance::ConformancePlan& plan, std::string& error) {
    const std::string path = conformance::PlanPath();
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << conformance::WritePlan(plan);
    // Closing flushes the buffer, so the test below catches a failed open, a failed write and a
    // failed flush alike.
    file.close();
    if (!file) {
        error = path + "：无法写入";
        return false;
    }
    return true;
}

}  // namespace orvo::gui
