#pragma once
// The setpoint dialog: a point and a value sent in one step to the running
// master, confirmed by the outstation; a countdown gives up after the
// time-out. The master answers with WM_SETPOINT_RESULT posted to the
// dialog's window, which the dialog hands it on opening and takes back on
// every way of closing.

#include <QDialog>
#include <QTimer>

#include "runtime/orvo_master.h"
#include "views/qt_window.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace orvo::gui {

class CDlgYT : public QDialog {
    Q_OBJECT
public:
    CDlgYT(IOrvoMaster& master, QWidget* parent = nullptr);
    ~CDlgYT() override;

    // One second of the countdown. The timer calls it every second; tests
    // call it directly instead of waiting.
    void OnTimerTick();
    bool IsCounting() const { return counting_; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OnExecute();
    void OnCancel();
    void OnBatch(std::vector<WindowMessage>& batch);
    void OnSetpointResult(const WindowMessage& m);
    void StopCountdown();
    void SetExecuteEnabled(bool enabled);

    IOrvoMaster& master_;
    int timeout_ = 10;
    int elapsed_ = 0;
    bool counting_ = false;
    bool open_ = false;  // shown, and holding the master's setpoint dialog member

    QLineEdit* point_ = nullptr;
    QLineEdit* value_ = nullptr;
    QLineEdit* timeoutEdit_ = nullptr;
    QLabel* countdown_ = nullptr;
    QPushButton* execute_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QLabel* status_ = nullptr;
    QTimer timer_;
    // Last: its batch handler uses the members above.
    QtWindow window_;
};

}  // namespace orvo::gui
