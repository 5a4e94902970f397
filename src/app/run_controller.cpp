/*
 * Keeps a snapshot of the run's state and announces the differences. Update reads the test control
 * and the configuration flags, compares them with the stored values and emits signals for what
 * changed; OnLinkReport and SetReading do the same for the link and for reading a capture. Allows
 * answers from the snapshot, so a changed flag counts only after the next Update.
 */
#include "app/run_controller.h"

#include <atomic>

#include "runtime/config_mgr.h"
#include "views/resource_ids.h"

namespace orvo::gui {

using namespace ids;

namespace {

// The commands whose enabled state is a flag of the configuration manager.
struct FlagCommand {
    int32_t id;
    std::atomic<bool> CConfigMgr::*flag;
};
// The position in this table is the command's bit in flags_: ID_PING_TEST at index 1 has the mask
// 2. A 32-bit word leaves room for 32 entries.
constexpr FlagCommand kRunCommands[] = {
    {ID_SELECT_PROTOCOL, &CConfigMgr::EnableSelectProtocol},
    {ID_PING_TEST, &CConfigMgr::EnablePing},
    {ID_START_TEST, &CConfigMgr::EnableStart},
    {ID_STOP_TEST, &CConfigMgr::EnableStop},
    {ID_MANUAL_INTERROGATION, &CConfigMgr::EnableInterrogation},
    {ID_MANUAL_CLOCK_SYNC, &CConfigMgr::EnableClockSync},
    {ID_REMOTE_CONTROL, &CConfigMgr::EnableRemoteControl},
    {ID_SETPOINT, &CConfigMgr::EnableSetpoint},
};

int FlagBit(int32_t id) {
    for (size_t i = 0; i < std::size(kRunCommands); ++i) {
        if (kRunCommands[i].id == id) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

CRunController::CRunController(const CTestControl& control, QObject* parent)
    : QObject(parent), control_(control), flags_(ReadFlags()) {}

uint32_t CRunController::ReadFlags() const {
    const CConfigMgr& config = CConfigMgr::Instance();
    uint32_t flags = 0;
    for (size_t i = 0; i < std::size(kRunCommands); ++i) {
        if ((config.*kRunCommands[i].flag).load()) flags |= 1u << i;
    }
    return flags;
}

bool CRunController::Allows(int32_t id) const {
    // Opening a capture needs whatever starting a test needs.
    if (id == ID_FILE_OPEN_CAPTURE) return !reading_ && Allows(ID_START_TEST);
    const int bit = FlagBit(id);
    // Tested before the shift below, which a bit of -1 would make undefined.
    if (bit < 0) return true;
    if (id == ID_START_TEST && reading_) return false;
    return (flags_ >> bit) & 1u;
}

void CRunController::Update() {
    const uint32_t flags = ReadFlags();
    const bool running = control_.IsRunning();
    const bool stopping = control_.IsStopping();
    const bool startedOrStopped = running != running_;
    const bool stoppingChanged = stopping != stopping_;
    const bool flagsChanged = flags != flags_;
    // Stored before the first signal, so that a slot asking the controller sees the new state.
    running_ = running;
    stopping_ = stopping;
    flags_ = flags;
    if (startedOrStopped) {
        // A new run begins as Connecting, not as Down from the run before.
        linkWasUp_ = false;
        emit runningChanged(running);
    }
    if (startedOrStopped || stoppingChanged) {
        SetLink(running    ? (control_.LinkUp() ? LinkStatus::Up : LinkStatus::Connecting)
                : stopping ? LinkStatus::Stopping
                           : LinkStatus::Idle);
    }
    if (flagsChanged) emit commandsChanged();
}

void CRunController::OnLinkReport(bool up) {
    // A report of a master already stopped changes nothing; the state is the
    // running master's own, the report only says it changed.
    if (!running_ || !control_.IsRunning()) return;
    const bool now = control_.LinkUp();
    // An "up" report may arrive when the link has already dropped again; it still counts as having
    // been up, so the status becomes Down and not Connecting.
    if (up || now) linkWasUp_ = true;
    SetLink(now ? LinkStatus::Up : linkWasUp_ ? LinkStatus::Down : LinkStatus::Connecting);
}

void CRunController::SetReading(bool reading) {
    if (reading == reading_) return;
    reading_ = reading;
    emit commandsChanged();
}

void CRunController::SetLink(LinkStatus status) {
    if (status == link_) return;
    link_ = status;
    emit linkStatusChanged(status);
}

}  // namespace orvo::gui
