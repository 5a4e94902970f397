/*
 * Sums the lines dropped from a view and shows the total with the store's limits in a red toolbar
 * label.
 */
#include "views/dropped_notice.h"

#include <QAction>
#include <QLabel>
#include <QToolBar>

#include "runtime/line_store.h"

namespace orvo::gui {
namespace {

constexpr const char* kDroppedText = "已达上限 (%2 行 / %3 MiB)，最早的 %1 行已移除";

}  // namespace

CDroppedNotice::CDroppedNotice(QToolBar* toolBar, const CLineStore& store, const QString& name)
    : store_(store) {
    label_ = new QLabel(toolBar);
    label_->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0);"));
    label_->setAccessibleName(name);
    // A widget added to a toolbar is shown and hidden through this action.
    action_ = toolBar->addWidget(label_);
    action_->setVisible(false);
}

void CDroppedNotice::Add(uint64_t lines) {
    if (lines == 0) return;
    count_ += lines;
    // arg() fills the lowest marker left, so the count goes to %1 though that stands last;
    // 67108864 bytes >> 20 shows as 64.
    label_->setText(QString::fromUtf8(kDroppedText)
                        .arg(static_cast<qulonglong>(count_))
                        .arg(static_cast<qulonglong>(store_.MaxLines()))
                        .arg(static_cast<qulonglong>(store_.MaxBytes() >> 20)));
    action_->setVisible(true);
}

void CDroppedNotice::Reset() {
    count_ = 0;
    action_->setVisible(false);
}

}  // namespace orvo::gui
