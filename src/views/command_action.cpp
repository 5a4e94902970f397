#include "views/command_action.h"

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
    action->setToolTip(nl < 0 ? text : text.mid(nl + 1));
    action->setStatusTip(prompt);
    action->setData(id);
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
