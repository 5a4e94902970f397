#pragma once
// What the window shows of a run: whether a master runs, the state of its
// link, and which run commands the configuration flags allow now. Whoever
// changes one of them tells the controller (start and stop, the master's link
// reports arriving through the registry, the parameter pane showing another
// protocol, a capture being read back), and the controller announces what
// changed. Nothing polls.

#include <QObject>
#include <cstdint>

#include "session/test_control.h"

namespace orvo::gui {

// The status bar's account of the link of the running master.
// Stopping: the master was told to end and has not yet.
enum class LinkStatus { Idle, Connecting, Up, Down, Stopping };

class CRunController : public QObject {
    Q_OBJECT
public:
    explicit CRunController(const CTestControl& control, QObject* parent = nullptr);

    bool Running() const { return running_; }
    LinkStatus Link() const { return link_; }
    bool Reading() const { return reading_; }
    // Whether the command may be given now: the run commands by their flags,
    // Start and opening a capture also not while a capture is read back.
    // Commands that are not the run's are always allowed.
    bool Allows(int32_t id) const;

    // After a start or a stop, or the flags changed: reads them again.
    void Update();
    // The running master reported its link up or down.
    void OnLinkReport(bool up);
    // A capture is being read back (it uses the decoders and the clock of the lines).
    void SetReading(bool reading);

signals:
    void runningChanged(bool running);
    void linkStatusChanged(orvo::gui::LinkStatus status);
    // The set of allowed commands changed.
    void commandsChanged();

private:
    uint32_t ReadFlags() const;
    void SetLink(LinkStatus status);

    const CTestControl& control_;
    bool running_ = false;
    bool stopping_ = false;
    bool reading_ = false;
    bool linkWasUp_ = false;
    LinkStatus link_ = LinkStatus::Idle;
    uint32_t flags_ = 0;  // bit per run command, in the order of kRunCommands
};

}  // namespace orvo::gui
