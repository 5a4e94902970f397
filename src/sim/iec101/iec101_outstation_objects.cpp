// The 101 outstation's objects of any monitor-direction type: interrogation
// answers and spontaneous changes.

#include "iec60870/asdu_types.h"
#include "sim/iec101/iec101_outstation.h"

namespace orvo::sim {

using namespace orvo::iec60870;

namespace {

constexpr int kIoaSize = 2;
// Room for information objects in one ASDU: a variable frame holds at most 255
// bytes from the control field on.
constexpr size_t kMaxObjectBytes = 230;

}  // namespace

void CIec101Outstation::QueueObjects(const std::vector<SimObject>& objects, uint8_t cot) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    QueueObjectAsdus(objects, cot, false);
}

void CIec101Outstation::QueueObjectAsdus(const std::vector<SimObject>& objects, uint8_t cot,
                                         bool sequence) {
    auto header = [this, cot](uint8_t ti, uint8_t vsq) {
        return BuildAsduHeader(opt_.format, ti, vsq, cot, 0, opt_.pubAddr);
    };
    for (Bytes& asdu : PackSimObjects(objects, sequence, kIoaSize, kMaxObjectBytes, header))
        QueueResponse(asdu, true);
}

void CIec101Outstation::QueueInterrogatedObjects(bool totals, uint8_t cot) {
    std::vector<SimObject> answer;
    for (const SimObject& o : opt_.objects)
        if (SimIsTotals(o.ti) == totals) answer.push_back(o);
    QueueObjectAsdus(answer, cot, opt_.sequenceAnswers);
}

void CIec101Outstation::SpontaneousObject() {
    if (opt_.objects.empty()) return;
    SimObject& o = opt_.objects[nextSpontaneousObject_++ % opt_.objects.size()];
    ChangeSimObject(o);
    QueueObjectAsdus({o}, COT_SPONTANEOUS, false);
}

}  // namespace orvo::sim
