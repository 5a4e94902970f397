// The simulated stations' side of a command: whatever a master sends is read
// by the station responder (every control-direction type, refusals, reads of
// the station's objects) and logged with its decoded fields. Every answer is
// checked: an ASDU of the station's format, with the request's type unless it
// is a read's object, and one log line without a line break.
//
// Input: one byte of settings, then the ASDU as the master sent it.
//   bit 0     IEC 101 station (else 104)
//   bit 1     cause of 1 octet (else 2)
//   bit 2     common address of 1 octet (else 2)
//   bit 3     object address of 2 octets (else 3)
//   bits 4-5  the select and execute replies: confirm, terminate, refuse, silent
//   bit 6     setpoints refused
//   bit 7     type 46 refused with cause 47

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "sim/sim_command_log.h"
#include "sim/sim_objects.h"
#include "sim/station_responder.h"

using namespace orvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<sim::SimObject> points = sim::DefaultPointSet(4);
    static const std::vector<sim::SimObject> objects = sim::AllTypesObjects(true);
    if (size < 1) return 0;
    const uint8_t settings = data[0];
    ++data;
    --size;

    sim::SimAsduFormat format;
    format.iec104 = (settings & 1) == 0;
    format.cotBytes = (settings & 2) ? 1 : 2;
    format.commonAddressBytes = (settings & 4) ? 1 : 2;
    format.ioaBytes = (settings & 8) ? 2 : 3;
    static const sim::SimReply kReplies[] = {sim::SimReply::Confirm,
                                             sim::SimReply::ConfirmAndTerminate,
                                             sim::SimReply::Refuse, sim::SimReply::Silent};
    sim::SimReplyPolicy policy;
    policy.selectReply = policy.setpointSelectReply = kReplies[(settings >> 4) & 3];
    policy.executeReply = kReplies[((settings >> 4) + 1) & 3];
    policy.setpointReply = (settings & 64) ? sim::SimReply::Refuse : policy.executeReply;
    if (settings & 128) policy.refusals.push_back({46, 47});

    const std::vector<sim::SimAnswer> answers = sim::AnswerRequest(
        data, size, format, policy,
        [](uint32_t address) { return sim::FindSimObject(points, objects, address); });
    for (const sim::SimAnswer& a : answers) {
        if (a.kind != sim::SimAnswer::Asdu) continue;
        if (a.asdu.size() < format.HeaderSize()) fuzz::Fail("answer shorter than its header");
        if (size > 0 && a.asdu[0] != data[0] && data[0] != 102)
            fuzz::Fail("answer of another type");
    }
    const std::string line = sim::SimCommandLine(data, size, format, answers);
    if (line.find_first_of("\r\n") != std::string::npos) fuzz::Fail("log line broken");
    return 0;
}
