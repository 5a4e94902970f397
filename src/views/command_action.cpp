#include "views/command_action.h"

#include <QKeySequence>
#include <QString>
#include <QToolBar>
#include <QWidget>
#include <QWidgetAction>

#include "views/resource_ids.h"

namespace orvo::gui {

namespace {

// The string-table text is the prompt, a newline, and the tooltip.
void SetCommand(QAction* action, int32_t id) {
    const QString text = QString::fromUtf8(ids::CommandTextOf(id));
    const qsizetype nl = text.indexOf('\n');
    const QString prompt = nl < 0 ? text : text.left(nl);
    action->setText(prompt);
    const QString tip = nl < 0 ? text : text.mid(nl + 1);
    action->setToolTip(tip);
    action->setStatusTip(prompt);
    action->setData(id);
    // The tooltip names the command's keys ("启动测试 (F5)"), whichever they are now.
    QObject::connect(action, &QAction::changed, action, [action, tip] {
        const QKeySequence keys = action->shortcut();
        const QString shown = keys.isEmpty() ? tip
                                             : QStringLiteral("%1 (%2)").arg(
                                                   tip, keys.toString(QKeySequence::NativeText));
        if (action->toolTip() != shown) action->setToolTip(shown);
    });
}

}  // namespace

QAction* MakeCommandAction(int32_t id, QObject* parent, const QIcon& icon) {
    auto* action = new QAction(icon, QString(), parent);
    SetCommand(action, id);
    return action;
}

QWidgetAction* MakeCommandWidgetAction(int32_t id, QWidget* widget, QObject* parent) {
    auto* action = new QWidgetAction(parent);
    action->setDefaultWidget(widget);
    SetCommand(action, id);
    return action;
}

void NameToolButtons(QToolBar* toolBar) {
    for (QAction* action : toolBar->actions()) {
        // A field or a label placed in the bar has no text of its own and keeps its name.
        if (action->text().isEmpty()) continue;
        if (QWidget* button = toolBar->widgetForAction(action))
            button->setAccessibleName(action->text());
    }
}

}  // namespace orvo::gui
