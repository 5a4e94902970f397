#pragma once
// The property pane: a toolbar with the Save command over the property grid
// of the protocol chosen in the selector, and the selected row's description
// under the rows. Every committed change is saved at once; a value the save
// refused is drawn bold until it is saved or the edits are undone. The pane is
// registered as VIEW_PROPERTIES for its whole life: the Start command asks it
// synchronously to validate and save (WM_SAVE_PROPERTIES), and a protocol
// switch (WM_SELECT_PROTOCOL) rebuilds the grid.

#include <QPalette>
#include <QWidget>

#include "config/property_model.h"
#include "views/qt_window.h"

class QAction;
class QLabel;
class QToolBar;
class QTreeView;

namespace orvo::gui {

class CPropertyDelegate;
class CPropertyGridModel;

class CPaneProperties : public QWidget {
    Q_OBJECT
public:
    explicit CPaneProperties(QWidget* parent = nullptr);
    ~CPaneProperties() override;

    // While a test runs the grid is locked and drawn muted; Stop restores it.
    void SetRunning(bool running);
    bool IsRunning() const { return running_; }

    // The grid's open editor takes its text into the row (the value being
    // typed when a save is asked for).
    void CommitEdit();

    CPropertyModel& Model() { return model_; }
    QTreeView* Grid() const { return view_; }
    CPropertyGridModel* GridModel() const { return gridModel_; }
    QAction* SaveAction() const { return saveAction_; }
    // 撤销修改 and 恢复默认值.
    QAction* RevertAction() const { return revertAction_; }
    QAction* DefaultsAction() const { return defaultsAction_; }
    // The description area: the selected row's caption and text.
    QLabel* DescriptionTitle() const { return descTitle_; }
    QLabel* Description() const { return descText_; }

signals:
    // The grid shows another protocol; the configuration flags that go with it
    // (ping, start) have been set.
    void protocolShown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Rebuild();
    void FitColumns();
    void OnBatch(std::vector<WindowMessage>& batch);
    intptr_t OnSend(uint32_t msg, intptr_t wParam, intptr_t lParam);
    void OnValueChanged(int row);
    void OnSaveCommand();
    void OnEnter();
    void OnCurrentChanged(const QModelIndex& current);
    void ShowDescription(const QModelIndex& index);
    void SyncSaveAction();

    CPropertyModel model_;
    CPropertyGridModel* gridModel_ = nullptr;
    CPropertyDelegate* delegate_ = nullptr;
    QToolBar* toolbar_ = nullptr;
    QAction* saveAction_ = nullptr;
    QAction* revertAction_ = nullptr;
    QAction* defaultsAction_ = nullptr;
    QTreeView* view_ = nullptr;
    QLabel* descTitle_ = nullptr;
    QLabel* descText_ = nullptr;
    QPalette normalPalette_;
    QPalette runningPalette_;
    bool running_ = false;
    // Last: registered while everything it reaches exists.
    QtRegisteredWindow window_;
};

}  // namespace orvo::gui
