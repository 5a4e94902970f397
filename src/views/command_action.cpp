#include "views/command_action.h"

#include <QString>
#include <QToolBar>
#include <QWidget>

#include "views/resource_ids.h"

namespace orvo::gui {

QAction* MakeCommandAction(int32_t id, QObject* parent, const QIcon& icon) {
    const QString text = QString::fromUtf8(ids::CommandTextOf(id));
    const qsizetype nl = text.indexOf('\n');
    const QString prompt = nl < 0 ? text : text.left(nl);
    const QString tip = nl < 0 ? text : text.mid(nl + 1);
    auto* action = new QAction(icon, prompt, parent);
    action->setToolTip(tip);
    action->setStatusTip(prompt);
    action->setData(id);
    return action;
}

void NameToolButtons(QToolBar* toolBar) {
    for (QAction* action : toolBar->actions()) {
        if (QWidget* button = toolBar->widgetForAction(action))
            button->setAccessibleName(action->text());
    }
}

}  // namespace orvo::gui
