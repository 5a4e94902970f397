/*
 * The protocol-independent part of a master: it passes link state to other threads through a
 * locked snapshot, closes a control sequence the link cut off, and maps two plain commands onto
 * the virtual operations.
 */
#include "runtime/orvo_master.h"

#include "iec60870/asdu_types.h"
#include "runtime/records.h"
#include "runtime/wnd_info.h"

namespace orvo {

CommandKind IOrvoMaster::EndControlWithLink(bool selectHeld, bool deactivationPending) {
    // Reading and resetting in one atomic step means a second call finds idle and goes by the
    // flags alone.
    const int32_t state = ControlState.exchange(CONTROL_IDLE);
    // A held select outranks a pending deactivation: with both flags set the result is Select, not
    // Cancel.
    if (state == CONTROL_SELECT_SENT || state == CONTROL_SELECT_CONFIRMED || selectHeld)
        return CommandKind::Select;
    if (state == CONTROL_EXECUTE_SENT) return CommandKind::Execute;
    if (deactivationPending) return CommandKind::Cancel;
    return CommandKind::None;
}

void IOrvoMaster::TickStats(uint32_t now, const LinkSnapshot& link) {
    PublishLink(link);
    if (stats_->Tick(now, link.up)) sink_->PostLinkStatus(link.up);
}

LinkSnapshot IOrvoMaster::Link() const {
    std::lock_guard<std::mutex> lock(linkLock_);
    return link_;
}

void IOrvoMaster::PublishLink(const LinkSnapshot& now) {
    std::lock_guard<std::mutex> lock(linkLock_);
    // Skips copying the strings when a loop turn brought no change.
    if (!(link_ == now)) link_ = now;
}

void IOrvoMaster::IssueCommand(const CommandSpec& spec, CommandMode mode) {
    if (spec.ti == iec60870::C_SC_NA_1 && mode == CommandMode::Select && spec.qualifier == 0) {
        SelectControl(spec.address, spec.value != 0 ? 1 : 0);
    } else if (spec.ti == iec60870::C_SE_NC_1 && mode == CommandMode::Direct &&
               spec.qualifier == 0) {
        Setpoint(spec.address, static_cast<float>(spec.value));
    }
}

}  // namespace orvo
