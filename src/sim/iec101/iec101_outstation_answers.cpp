// The 101 station's answers to the master's requests (the shared station
// responder decides them) and the data queues they go into.

#include "iec60870/asdu_types.h"
#include "sim/iec101/iec101_outstation.h"
#include "sim/iec101/iec101_outstation_link.h"
#include "sim/sim_command_log.h"

namespace orvo::sim {

using namespace orvo::iec60870;
using namespace outstation101;

// Only queues; the link procedures send later. Balanced mode has one queue and ignores the class.
// No lock is taken here, as the outside calls already hold lock_.
void CIec101Outstation::QueueResponse(const Bytes& asdu, bool classOne) {
    if (opt_.balanced)
        userQueue_.push_back(asdu);
    else if (classOne)
        class1_.push_back(asdu);
    else
        class2_.push_back(asdu);
}

void CIec101Outstation::QueueObjectAsdus(const std::vector<SimObject>& objects, uint8_t cot,
                                         bool sequence, bool classOne) {
    // The objects may need several ASDUs, which are queued in the order they were packed.
    for (const Bytes& asdu :
         PackSimObjects(objects, sequence ? SimPacking::Runs : SimPacking::Addressed, AsduFormat(),
                        opt_.pubAddr, cot, kMaxObjectBytes))
        QueueResponse(asdu, classOne);
}

void CIec101Outstation::QueueInterrogated(bool totals) {
    const uint8_t cot = totals ? COT_COUNTER_INTERROGATED : COT_INTERROGATED;
    // Points come before objects, and each list is packed on its own, so no ASDU mixes the two.
    for (const std::vector<SimObject>* list : {&opt_.points, &opt_.objects}) {
        std::vector<SimObject> answer;
        // Totals answer only the counter interrogation, and everything else only the general one.
        for (const SimObject& o : *list)
            if (SimIsTotals(o.ti) == totals) answer.push_back(o);
        QueueObjectAsdus(answer, cot, opt_.sequenceAnswers, true);
    }
}

Bytes CIec101Outstation::EndOfInitAsdu() const {
    Bytes asdu = AsduFormat().Header(M_EI_NA_1, 1, COT_INITIALISED, opt_.pubAddr);
    AsduFormat().PutIoa(asdu, 0);
    asdu.push_back(0);  // COI: local power on
    return asdu;
}

void CIec101Outstation::HandleAsdu(const Bytes& asdu) {
    AsduHeader header;
    // An ASDU too short for its header is dropped unrecorded and unanswered.
    if (!ParseAsduHeader(opt_.format, asdu, header)) return;
    // Recorded before the address check, so refused requests show up in ReceivedAsdus too.
    asdus_.push_back(
        {header.ti, header.cot, header.commonAddr,
         Bytes(asdu.begin() + static_cast<std::ptrdiff_t>(header.headerLength), asdu.end())});
    auto lookup = [this](uint32_t address) {
        return FindSimObject(opt_.points, opt_.objects, address);
    };
    // The broadcast address is all ones in whatever width the field has.
    const int broadcast = opt_.format.pubAddrLen == 2 ? 0xFFFF : 0xFF;
    if (opt_.checkCommonAddress && header.commonAddr != opt_.pubAddr &&
        header.commonAddr != broadcast) {
        Bytes answer = asdu;
        // The refusal is the request sent back with its cause byte replaced: cause 46 with the
        // negative bit is 0x6E.
        answer[2] = COT_NEGATIVE | COT_UNKNOWN_COMMON_ADDRESS;
        commandLog_.Add(SimCommandLine(asdu.data(), asdu.size(), AsduFormat(),
                                       {SimAnswer{SimAnswer::Asdu, answer}}));
        QueueResponse(answer, true);
        return;
    }
    const std::vector<SimAnswer> answers =
        AnswerRequest(asdu.data(), asdu.size(), AsduFormat(), opt_, lookup);
    // Logged even when the list of answers is empty, so an unanswered request leaves its line too.
    commandLog_.Add(SimCommandLine(asdu.data(), asdu.size(), AsduFormat(), answers));
    // The interrogated kinds carry no data of their own. They mark the place where the station's
    // objects go, so the queue keeps the order the responder chose.
    for (const SimAnswer& answer : answers) {
        switch (answer.kind) {
            case SimAnswer::Asdu:
                QueueResponse(answer.asdu, true);
                break;
            case SimAnswer::InterrogatedObjects:
                QueueInterrogated(false);
                break;
            case SimAnswer::InterrogatedTotals:
                QueueInterrogated(true);
                break;
        }
    }
}

}  // namespace orvo::sim
