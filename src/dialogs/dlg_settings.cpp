/*
 * Builds a modal form from the stored tool settings and writes them back when it is accepted. The
 * constructor loads each setting once into its control, and from then on the controls alone hold
 * the pending choices. Browsing changes only the text of the folder field. Accepting reads the
 * controls and saves them in three separate calls, while rejecting reaches none of those calls.
 */
#include "dialogs/dlg_settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "config/tool_settings.h"
#include "dialogs/dialog_common.h"
#include "views/file_dialog.h"

namespace orvo::gui {
namespace {

constexpr const char* kCaption = "工具设置";
constexpr const char* kRealtimeParse = "实时解析报文";
constexpr const char* kOk = "确定";
constexpr const char* kSaveCapture = "保存报文捕获文件";
constexpr const char* kCaptureFolder = "报文捕获文件夹";
constexpr const char* kBrowse = "浏览…";
constexpr const char* kBrowseName = "选择报文捕获文件夹";
constexpr const char* kStaleLabel = "启动测试时上次运行的数值:";
constexpr const char* kStaleGrey = "显示为灰色，直到刷新";
constexpr const char* kStaleClear = "清空";

}  // namespace

CDlgSettings::CDlgSettings(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromUtf8(kCaption));
    setModal(true);

    realtimeParse_ = new QCheckBox(QString::fromUtf8(kRealtimeParse), this);
    realtimeParse_->setObjectName("realtime_parse");
    realtimeParse_->setAccessibleName(QString::fromUtf8(kRealtimeParse));
    realtimeParse_->setChecked(CToolSettings::LoadSetting());

    const CaptureSetting capture = CToolSettings::LoadCaptureSetting();
    saveCapture_ = new QCheckBox(QString::fromUtf8(kSaveCapture), this);
    saveCapture_->setObjectName("save_capture");
    saveCapture_->setAccessibleName(QString::fromUtf8(kSaveCapture));
    saveCapture_->setChecked(capture.save);
    captureFolder_ = new QLineEdit(QString::fromStdString(capture.folder), this);
    captureFolder_->setObjectName("capture_folder");
    captureFolder_->setAccessibleName(QString::fromUtf8(kCaptureFolder));
    // The toggled connections below are made after the box was set and fire only on a change, so
    // the folder field and its button need their first enabled state set here.
    captureFolder_->setEnabled(capture.save);
    browseFolder_ = new QPushButton(QString::fromUtf8(kBrowse), this);
    browseFolder_->setObjectName("browse_capture_folder");
    browseFolder_->setAccessibleName(QString::fromUtf8(kBrowseName));
    browseFolder_->setToolTip(QString::fromUtf8(kBrowseName));
    browseFolder_->setEnabled(capture.save);
    connect(saveCapture_, &QCheckBox::toggled, captureFolder_, &QLineEdit::setEnabled);
    connect(saveCapture_, &QCheckBox::toggled, browseFolder_, &QPushButton::setEnabled);
    connect(browseFolder_, &QPushButton::clicked, this, &CDlgSettings::OnBrowseFolder);

    auto* staleLabel = new QLabel(QString::fromUtf8(kStaleLabel), this);
    staleValues_ = new NamedChoice(this);
    staleValues_->setObjectName("stale_values");
    staleValues_->setAccessibleName(FieldName(kStaleLabel));
    // Each entry carries its enum value as item data, which accept() reads back, so the wording
    // can change without touching what is stored.
    staleValues_->addItem(QString::fromUtf8(kStaleGrey), static_cast<int>(StaleValues::Grey));
    staleValues_->addItem(QString::fromUtf8(kStaleClear), static_cast<int>(StaleValues::Clear));
    // The index follows the order of the two addItem calls: Clear is entry 1, and whatever else is
    // loaded shows entry 0, Grey. Reordering the entries means changing this line too.
    staleValues_->setCurrentIndex(CToolSettings::LoadStaleValues() == StaleValues::Clear ? 1 : 0);
    staleLabel->setBuddy(staleValues_);

    auto* ok = new QPushButton(QString::fromUtf8(kOk), this);
    ok->setObjectName("ok");
    ok->setDefault(true);
    auto* cancel = new QPushButton(QString::fromUtf8(dialog_text::kCancel), this);
    cancel->setObjectName("cancel");
    for (QPushButton* b : {ok, cancel}) b->setMinimumWidth(DialogUnits(*this, 50, 0).width());
    // Connecting to accept() runs the override below, so the settings are stored before the dialog
    // closes.
    connect(ok, &QPushButton::clicked, this, &CDlgSettings::accept);
    connect(cancel, &QPushButton::clicked, this, &CDlgSettings::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(realtimeParse_);
    layout->addWidget(saveCapture_);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(captureFolder_, 1);
    folderRow->addWidget(browseFolder_);
    layout->addLayout(folderRow);
    auto* staleRow = new QHBoxLayout;
    staleRow->addWidget(staleLabel);
    staleRow->addWidget(staleValues_, 1);
    layout->addLayout(staleRow);
    layout->addStretch(1);
    layout->addLayout(buttons);

    // Each call links one pair, so the chain must stay in the order shown on screen. Qt skips
    // disabled widgets: with recording off, Tab goes from the capture box straight to the stale
    // values.
    setTabOrder(realtimeParse_, saveCapture_);
    setTabOrder(saveCapture_, captureFolder_);
    setTabOrder(captureFolder_, browseFolder_);
    setTabOrder(browseFolder_, staleValues_);
    setTabOrder(staleValues_, ok);
    setTabOrder(ok, cancel);
    // The size in dialog units is a minimum: a larger size hint wins, so longer texts or bigger
    // fonts still fit.
    resize(DialogUnits(*this, 220, 80).expandedTo(sizeHint()));
}

void CDlgSettings::OnBrowseFolder() {
    FileDialogRequest request;
    request.folder = true;
    request.fileName = captureFolder_->text().trimmed();
    const QString folder = AskFileName(this, request);
    // An empty answer keeps the folder already entered. A chosen one is only shown in the field
    // and is not stored until accept().
    if (!folder.isEmpty()) captureFolder_->setText(folder);
}

void CDlgSettings::accept() {
    // Whether the file could be written is not reported; the switch is set anyway.
    CToolSettings::SaveSetting(realtimeParse_->isChecked());
    // The folder is saved even with recording off, because a disabled field keeps its text;
    // switching recording on later finds it again. Surrounding blanks are dropped, and the text is
    // stored as UTF-8.
    CToolSettings::SaveCaptureSetting(
        {saveCapture_->isChecked(), captureFolder_->text().trimmed().toStdString()});
    CToolSettings::SaveStaleValues(static_cast<StaleValues>(staleValues_->currentData().toInt()));
    QDialog::accept();
}

}  // namespace orvo::gui
