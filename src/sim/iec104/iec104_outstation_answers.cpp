// The 104 station's answers to the master's requests: the shared station
// responder decides them, the station adds its interrogated objects.

#include <algorithm>

#include "iec60870/asdu_types.h"
#include "sim/iec104/iec104_outstation.h"
#include "sim/sim_command_log.h"

namespace orvo::sim {

using namespace orvo::iec60870;

namespace {

// Takes one ASDU from the master, lets the shared responder decide the answers and queues them as
// I-frames in the order given. Where an answer stands for interrogated objects, the station packs
// its own points and objects in that place. A confirmed command may then move a feedback point,
// which follows as a spontaneous change. config_ is read and changed here without a lock, so this
// belongs on the station's thread.
constexpr SimAsduFormat kFormat104{2, 2, 3};

}  // namespace

void CIec104Outstation::HandleAsdu(const uint8_t* asdu, size_t size) {
    auto lookup = [this](uint32_t address) {
        return FindSimObject(config_.points, config_.objects, address);
    };
    // The common address after type, VSQ and the two-octet cause; 0xFFFF is
    // the broadcast address.
    if (config_.checkCommonAddress && size >= kFormat104.HeaderSize()) {
        const uint16_t ca = static_cast<uint16_t>(asdu[4] | (asdu[5] << 8));
        if (ca != config_.commonAddress && ca != 0xFFFF) {
            Bytes answer(asdu, asdu + size);
            // Only the cause octet is replaced: the negative bit with cause 46 gives 0x6E, and the
            // rest of the request goes back as it came. The return below keeps the responder from
            // answering it too.
            answer[2] = COT_NEGATIVE | COT_UNKNOWN_COMMON_ADDRESS;
            RecordCommand(
                SimCommandLine(asdu, size, kFormat104, {SimAnswer{SimAnswer::Asdu, answer}}));
            QueueIFrame(answer);
            return;
        }
    }
    const std::vector<SimAnswer> answers = AnswerRequest(asdu, size, kFormat104, config_, lookup);
    RecordCommand(SimCommandLine(asdu, size, kFormat104, answers));
    for (const SimAnswer& answer : answers) {
        switch (answer.kind) {
            case SimAnswer::Asdu:
                QueueIFrame(answer.asdu);
                break;
            case SimAnswer::InterrogatedObjects:
                QueueInterrogated(false);
                break;
            case SimAnswer::InterrogatedTotals:
                QueueInterrogated(true);
                break;
        }
    }
    // A confirmed execute moves its feedback point, after the termination.
    const bool confirmed = std::any_of(answers.begin(), answers.end(), [](const SimAnswer& a) {
        // The low six bits hold the cause and 0x40 marks a refusal, so 0x07 counts as confirmed
        // and 0x47 does not.
        return a.kind == SimAnswer::Asdu && a.asdu.size() > 2 &&
               (a.asdu[2] & 0x3F) == COT_ACT_CON && (a.asdu[2] & 0x40) == 0;
    });
    if (!confirmed || config_.feedback.empty()) return;
    if (const SimObject* moved =
            ApplyFeedback(asdu, size, kFormat104, config_.feedback, config_.points)) {
        for (const Bytes& a : PointAsdus({*moved}, COT_SPONTANEOUS, false,
                                         config_.spontaneousWithTime, config_.commonAddress)) {
            QueueIFrame(a);
        }
    }
}

// Points go before objects, both filtered by the same totals test. Points are packed without time
// tags here, whatever spontaneousWithTime says.
void CIec104Outstation::QueueInterrogated(bool totals) {
    const uint8_t cot = totals ? COT_COUNTER_INTERROGATED : COT_INTERROGATED;
    std::vector<SimObject> points, objects;
    for (const SimObject& p : config_.points) {
        if (SimIsTotals(p.ti) == totals) points.push_back(p);
    }
    for (const SimObject& o : config_.objects) {
        if (SimIsTotals(o.ti) == totals) objects.push_back(o);
    }
    for (const Bytes& a :
         PointAsdus(points, cot, config_.giSequence, false, config_.commonAddress)) {
        QueueIFrame(a);
    }
    QueueObjects(objects, cot, config_.giSequence ? SimPacking::Runs : SimPacking::Addressed);
}

}  // namespace orvo::sim
