#pragma once
// Commands of the views as QActions: each carries its command number as data
// and its string-table text as text (the prompt) and tooltip.

#include <QAction>
#include <QIcon>
#include <cstdint>

class QToolBar;
class QWidgetAction;
class QWidget;

namespace orvo::gui {

QAction* MakeCommandAction(int32_t id, QObject* parent, const QIcon& icon = QIcon());
// The same for a command shown as a control of its own on a toolbar (the
// protocol selector): the action carries `widget`.
QWidgetAction* MakeCommandWidgetAction(int32_t id, QWidget* widget, QObject* parent);
// Gives every button of the toolbar its action's text as accessible name.
void NameToolButtons(QToolBar* toolBar);

}  // namespace orvo::gui
