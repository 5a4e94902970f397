#pragma once
// The remote control dialog: select before operate on one point of the
// running master. The operator enters a point and a state, presses select,
// waits for the select confirmation, presses execute and waits for the
// execute confirmation; a countdown gives up after the time-out. The master
// answers with WM_CONTROL_RESULT posted to the dialog's window, which the
// dialog hands it on opening and takes back on every way of closing. Closing
// with a select outstanding cancels it, so the device is not left selected
// and the next select is not refused as busy. Execute is never the default
// button: it takes a click, Space or Alt+E, never a stray Enter.

#include <QDialog>
#include <QTimer>

#include "runtime/orvo_master.h"
#include "views/qt_window.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace orvo::gui {

class CDlgYK : public QDialog {
    Q_OBJECT
public:
    // What the countdown waits for.
    enum Pending { PENDING_NONE = 0, PENDING_SELECT = 1, PENDING_EXECUTE = 2 };

    CDlgYK(IOrvoMaster& master, QWidget* parent = nullptr);
    ~CDlgYK() override;

    // One second of the countdown. The timer calls it every second; tests
    // call it directly instead of waiting.
    void OnTimerTick();
    bool IsCounting() const { return counting_; }
    int PendingCommand() const { return pending_; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OnSelect();
    void OnExecute();
    void OnCancel();
    void OnBatch(std::vector<WindowMessage>& batch);
    void OnControlResult(const WindowMessage& m);
    void OnNotSent(intptr_t state, const QString& reason);
    void StartCountdown(int pending);
    void StopCountdown();
    // Select enabled, execute disabled: a new select may start.
    void BackToReady();
    void SetButtons(bool selectEnabled, bool executeEnabled);

    IOrvoMaster& master_;
    int timeout_ = 10;
    int elapsed_ = 0;
    bool counting_ = false;
    int pending_ = PENDING_NONE;
    bool open_ = false;  // shown, and holding the master's control dialog member

    QLineEdit* point_ = nullptr;
    QRadioButton* off_ = nullptr;
    QRadioButton* on_ = nullptr;
    QLineEdit* timeoutEdit_ = nullptr;
    QLabel* countdown_ = nullptr;
    QPushButton* select_ = nullptr;
    QPushButton* execute_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QLabel* status_ = nullptr;
    QTimer timer_;
    // Last: its batch handler uses the members above.
    QtWindow window_;
};

}  // namespace orvo::gui
