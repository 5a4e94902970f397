#include "sim/station_responder.h"

#include "iec60870/asdu_types.h"
#include "iec60870/command_encoding.h"
#include "iec60870/command_events.h"
#include "sim/sim_objects.h"

namespace orvo::sim {

using namespace orvo::iec60870;

namespace {

// One row per type the stations answer; a new type of the control direction
// is one more row. The offset is that of the S/E octet after the object
// address (-1: the type has none); a time tag follows the element.
constexpr SimRequestRow kRequests[] = {
    {C_SC_NA_1, SimRequest::Control, 0},                // SCO
    {C_DC_NA_1, SimRequest::Control, 0},                // DCO
    {C_RC_NA_1, SimRequest::Control, 0},                // RCO
    {C_SC_TA_1, SimRequest::Control, 0},                // SCO, CP56Time2a
    {C_DC_TA_1, SimRequest::Control, 0},                // DCO, CP56Time2a
    {C_RC_TA_1, SimRequest::Control, 0},                // RCO, CP56Time2a
    {C_SE_NA_1, SimRequest::Setpoint, 2},               // NVA, QOS
    {C_SE_NB_1, SimRequest::Setpoint, 2},               // SVA, QOS
    {C_SE_NC_1, SimRequest::Setpoint, 4},               // IEEE 754 value, QOS
    {C_BO_NA_1, SimRequest::Setpoint, -1},              // BSI, executed at once
    {C_SE_TA_1, SimRequest::Setpoint, 2},               // NVA, QOS, CP56Time2a
    {C_SE_TB_1, SimRequest::Setpoint, 2},               // SVA, QOS, CP56Time2a
    {C_SE_TC_1, SimRequest::Setpoint, 4},               // IEEE 754 value, QOS, CP56Time2a
    {C_BO_TA_1, SimRequest::Setpoint, -1},              // BSI, CP56Time2a
    {C_IC_NA_1, SimRequest::Interrogation, -1},         // QOI
    {C_CI_NA_1, SimRequest::CounterInterrogation, -1},  // QCC
    {C_RD_NA_1, SimRequest::Read, -1},                  // the address alone
    {C_CS_NA_1, SimRequest::Confirmed, -1},             // CP56Time2a
    {C_TS_NA_1, SimRequest::Confirmed, -1},             // FBP (IEC 101)
    {C_RP_NA_1, SimRequest::Confirmed, -1},             // QRP
    {C_TS_TA_1, SimRequest::Confirmed, -1},             // TSC, CP56Time2a (IEC 104)
    {P_ME_NA_1, SimRequest::Confirmed, -1},             // NVA, QPM
    {P_ME_NB_1, SimRequest::Confirmed, -1},             // SVA, QPM
    {P_ME_NC_1, SimRequest::Confirmed, -1},             // IEEE 754 value, QPM
    {P_AC_NA_1, SimRequest::Confirmed, -1},             // QPA
};

// The causes of the answers to a command step, as the policy has it.
std::vector<uint8_t> CommandCauses(SimReply reply) {
    switch (reply) {
        case SimReply::Confirm:
            return {COT_ACT_CON};
        case SimReply::ConfirmAndTerminate:
            return {COT_ACT_CON, COT_ACT_TERM};
        case SimReply::Refuse:
            return {COT_NEGATIVE | COT_ACT_CON};
        case SimReply::Silent:
            break;
    }
    return {};
}

AsduLayout LayoutOf(const SimAsduFormat& format) {
    return {format.cotBytes, format.commonAddressBytes, format.ioaBytes};
}

}  // namespace

Bytes SimAsduFormat::Header(uint8_t ti, uint8_t vsq, uint8_t cot, int commonAddress) const {
    Bytes out{ti, vsq, cot};
    if (cotBytes == 2) out.push_back(0);
    out.push_back(static_cast<uint8_t>(commonAddress & 0xFF));
    if (commonAddressBytes == 2) out.push_back(static_cast<uint8_t>((commonAddress >> 8) & 0xFF));
    return out;
}

void SimAsduFormat::PutIoa(Bytes& out, uint32_t address) const {
    for (int i = 0; i < ioaBytes; ++i) out.push_back(static_cast<uint8_t>(address >> (8 * i)));
}

const SimRequestRow* FindSimRequest(uint8_t ti) {
    for (const SimRequestRow& row : kRequests) {
        if (row.ti == ti) return &row;
    }
    return nullptr;
}

bool SimAccepts(const SimAsduFormat& format, uint8_t ti) {
    if (FindSimRequest(ti) == nullptr) return false;
    if (!IsCommandType(ti)) return true;  // interrogations and clock synchronisation
    return format.iec104 ? OnIec104(ti) : OnIec101(ti);
}

std::vector<SimAnswer> AnswerRequest(const uint8_t* asdu, size_t size, const SimAsduFormat& format,
                                     const SimReplyPolicy& policy, const SimObjectLookup& lookup) {
    std::vector<SimAnswer> answers;
    if (size < format.HeaderSize()) return answers;
    auto reply = [&](uint8_t cot) {
        SimAnswer a;
        a.asdu.assign(asdu, asdu + size);
        a.asdu[2] = cot;
        answers.push_back(std::move(a));
    };
    const uint8_t cause = asdu[2] & COT_CAUSE_MASK;
    const SimRequestRow* row = FindSimRequest(asdu[0]);
    if (!row || !SimAccepts(format, asdu[0])) {
        reply(COT_NEGATIVE | (policy.unknownTypeCause & COT_CAUSE_MASK));
        return answers;
    }
    // What the station cannot read as its type is not answered: no cause
    // says so (the command log does).
    ReceivedCommand command;
    if (!ReadReceivedCommand(LayoutOf(format), asdu, size, command) || !command.LengthFits())
        return answers;
    for (const SimRefusal& refusal : policy.refusals) {
        if (refusal.ti != asdu[0]) continue;
        const uint8_t confirmation = cause == COT_DEACTIVATION ? COT_DEACT_CON : COT_ACT_CON;
        reply(COT_NEGATIVE | (refusal.cause == kRefuseNegative ? confirmation : refusal.cause));
        return answers;
    }
    switch (row->kind) {
        case SimRequest::Interrogation:
        case SimRequest::CounterInterrogation:
            if (cause == COT_ACTIVATION) {
                reply(COT_ACT_CON);
                answers.push_back({row->kind == SimRequest::Interrogation
                                       ? SimAnswer::InterrogatedObjects
                                       : SimAnswer::InterrogatedTotals,
                                   {}});
                if (policy.interrogationTermination) reply(COT_ACT_TERM);
            } else if (cause == COT_DEACTIVATION) {
                reply(COT_DEACT_CON);
            } else {
                reply(COT_NEGATIVE | COT_UNKNOWN_CAUSE);
            }
            break;
        case SimRequest::Confirmed:
            reply(cause == COT_ACTIVATION ? COT_ACT_CON : (COT_NEGATIVE | COT_UNKNOWN_CAUSE));
            break;
        case SimRequest::Read: {
            // Cause 5 is the read's own; the activation is taken as well.
            if (cause != COT_REQUEST && cause != COT_ACTIVATION) {
                reply(COT_NEGATIVE | COT_UNKNOWN_CAUSE);
                break;
            }
            const SimObject* object = lookup ? lookup(command.event.objectAddress) : nullptr;
            if (object == nullptr) {
                reply(COT_NEGATIVE | COT_UNKNOWN_OBJECT_ADDRESS);
                break;
            }
            const std::vector<Bytes> packed =
                PackSimObjects({*object}, SimPacking::Addressed, format,
                               command.event.commonAddress, COT_REQUEST, 255);
            if (packed.empty()) {  // an object of a type the station cannot send
                reply(COT_NEGATIVE | COT_UNKNOWN_OBJECT_ADDRESS);
                break;
            }
            SimAnswer a;
            a.asdu = packed.front();
            if (format.cotBytes == 2) a.asdu[3] = asdu[3];  // the originator asked
            answers.push_back(std::move(a));
            break;
        }
        case SimRequest::Control:
        case SimRequest::Setpoint: {
            const bool select = row->qualifierOctet >= 0 && command.selectBit;
            const bool control = row->kind == SimRequest::Control;
            const SimReply onSelect = control ? policy.selectReply : policy.setpointSelectReply;
            const SimReply onExecute = control ? policy.executeReply : policy.setpointReply;
            if (cause == COT_DEACTIVATION && row->qualifierOctet >= 0) {
                // A deactivation withdraws a select: answered as the select was.
                if (onSelect == SimReply::Refuse)
                    reply(COT_NEGATIVE | COT_DEACT_CON);
                else if (onSelect != SimReply::Silent)
                    reply(COT_DEACT_CON);
                break;
            }
            const SimReply how = select ? onSelect : onExecute;
            if (how == SimReply::Silent) break;
            if (!policy.commandAddresses.empty()) {
                const uint32_t address = command.event.objectAddress;
                bool known = false;
                for (const auto& [first, last] : policy.commandAddresses)
                    known = known || (address >= first && address <= last);
                if (!known) {
                    reply(COT_NEGATIVE | COT_UNKNOWN_OBJECT_ADDRESS);
                    break;
                }
            }
            if (cause != COT_ACTIVATION) {
                reply(COT_NEGATIVE | COT_UNKNOWN_CAUSE);
                break;
            }
            for (uint8_t cot : CommandCauses(how)) reply(cot);
            break;
        }
    }
    return answers;
}

}  // namespace orvo::sim
