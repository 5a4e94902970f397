#include "sim/station_responder.h"

#include "iec60870/asdu_types.h"

namespace orvo::sim {

using namespace orvo::iec60870;

namespace {

// One row per type the stations answer; a new type of the control direction
// is one more row.
constexpr SimRequestRow kRequests[] = {
    {C_SC_NA_1, SimRequest::Control, 0},   // SCO
    {C_SE_NC_1, SimRequest::Setpoint, 4},  // IEEE 754 value, QOS
    {C_IC_NA_1, SimRequest::Interrogation, -1}, {C_CI_NA_1, SimRequest::CounterInterrogation, -1},
    {C_CS_NA_1, SimRequest::Confirmed, -1},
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

std::vector<SimAnswer> AnswerRequest(const uint8_t* asdu, size_t size, const SimAsduFormat& format,
                                     const SimReplyPolicy& policy) {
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
    if (!row) {
        reply(COT_NEGATIVE | COT_UNKNOWN_TYPE);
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
                reply(COT_ACT_TERM);
            } else if (cause == COT_DEACTIVATION) {
                reply(COT_DEACT_CON);
            } else {
                reply(COT_NEGATIVE | COT_UNKNOWN_CAUSE);
            }
            break;
        case SimRequest::Confirmed:
            reply(cause == COT_ACTIVATION ? COT_ACT_CON : (COT_NEGATIVE | COT_UNKNOWN_CAUSE));
            break;
        case SimRequest::Control:
        case SimRequest::Setpoint: {
            bool select = false;
            if (row->qualifierOctet >= 0) {
                const size_t at = format.HeaderSize() + static_cast<size_t>(format.ioaBytes) +
                                  static_cast<size_t>(row->qualifierOctet);
                if (at >= size) return answers;  // no qualifier to read
                select = (asdu[at] & 0x80) != 0;
            }
            const bool control = row->kind == SimRequest::Control;
            const SimReply onSelect = control ? policy.selectReply : policy.setpointSelectReply;
            const SimReply onExecute = control ? policy.executeReply : policy.setpointReply;
            if (cause == COT_DEACTIVATION) {
                // A deactivation withdraws a select: answered as the select was.
                if (onSelect == SimReply::Refuse)
                    reply(COT_NEGATIVE | COT_DEACT_CON);
                else if (onSelect != SimReply::Silent)
                    reply(COT_DEACT_CON);
                break;
            }
            const SimReply how = select ? onSelect : onExecute;
            if (how == SimReply::Silent) break;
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
