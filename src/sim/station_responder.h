#pragma once
// The answers of a simulated station to the master's requests in control
// direction, shared by the 104 and 101 simulators. Each type the station
// knows is one row of a table (what kind of request it is, where its S/E bit
// sits); the reply policy says how commands are answered; everything else
// follows the causes the standard allows.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "sim/sim_framing.h"

namespace orvo::sim {

// How the station answers one step of a command.
enum class SimReply {
    Confirm,              // positive activation confirmation
    ConfirmAndTerminate,  // confirmation, then activation termination
    Refuse,               // negative confirmation (P/N set)
    Silent,               // no answer at all
};

// The cause a refusal on request answers with: the P/N bit on the cause of
// the confirmation (7, or 9 for a deactivation).
constexpr uint8_t kRefuseNegative = 0;

// A type the station refuses whatever the step, with its cause:
// kRefuseNegative, or one of the unknown type, cause, common address and
// object address causes (44-47); P/N is always set.
struct SimRefusal {
    uint8_t ti = 0;
    uint8_t cause = kRefuseNegative;
    friend bool operator==(const SimRefusal&, const SimRefusal&) = default;
};

// The replies to the steps of the commands. Control commands (single, double,
// regulating step) and setpoints each have a select and an execute reply;
// a deactivation is answered as the select was. A bitstring has no select:
// it is answered with the setpoint reply.
struct SimReplyPolicy {
    SimReply selectReply = SimReply::Confirm;
    SimReply executeReply = SimReply::ConfirmAndTerminate;
    SimReply setpointSelectReply = SimReply::Confirm;
    SimReply setpointReply = SimReply::Confirm;
    // One entry per type refused on request.
    std::vector<SimRefusal> refusals;
    // The object addresses commands and setpoints may go to, as inclusive
    // ranges; a command to any other is refused with cause 47. Empty: any.
    std::vector<std::pair<uint32_t, uint32_t>> commandAddresses;
    // The cause a type the station does not know is refused with (P/N set);
    // another than 44 only to play a faulty device.
    uint8_t unknownTypeCause = 44;
    // Interrogations end with their activation termination.
    bool interrogationTermination = true;
};

// Octets of the variable fields of the station's ASDUs.
struct SimAsduFormat {
    int cotBytes = 2;            // 1, or 2 with the originator address
    int commonAddressBytes = 2;  // 1 or 2
    int ioaBytes = 3;            // 2 (101) or 3 (104)
    // The types of IEC 104 (the time-tagged commands and the test command
    // 107), or those of IEC 101 (the test command 104).
    bool iec104 = true;

    size_t HeaderSize() const { return 2 + static_cast<size_t>(cotBytes + commonAddressBytes); }
    // Type, VSQ, cause (originator 0) and common address.
    Bytes Header(uint8_t ti, uint8_t vsq, uint8_t cot, int commonAddress) const;
    void PutIoa(Bytes& out, uint32_t address) const;
};

// What kind of request a type of the control direction is.
enum class SimRequest {
    Control,               // select/execute, the S/E bit in its qualifier; select policy
    Setpoint,              // the same with the setpoint replies
    Interrogation,         // confirmed, the interrogated objects, terminated
    CounterInterrogation,  // the same with the integrated totals
    Confirmed,             // an activation is confirmed, nothing more
    Read,                  // the object's current value, or an unknown object address
};

struct SimRequestRow {
    uint8_t ti;
    SimRequest kind;
    int qualifierOctet;  // offset of the S/E octet after the object address; -1 none
};

// The table row of `ti`; nullptr for a type the station does not know.
const SimRequestRow* FindSimRequest(uint8_t ti);
// Whether a station of `format`'s protocol answers `ti` (IEC 101 has no
// time-tagged command and no 107, IEC 104 no test command 104).
bool SimAccepts(const SimAsduFormat& format, uint8_t ti);

// One step of an answer: an ASDU, or the place where the station's
// interrogated objects (cause 20) or totals (cause 37) go.
struct SimAnswer {
    enum Kind { Asdu, InterrogatedObjects, InterrogatedTotals } kind = Asdu;
    Bytes asdu;  // Asdu: the request with its cause octet replaced
};

struct SimObject;
// The station's object at an information object address, for a read; null
// when it has none.
using SimObjectLookup = std::function<const SimObject*(uint32_t address)>;

// The answers to one request, in order; empty when there is none (a command
// the policy leaves unanswered, or an ASDU whose length does not fit its
// type). A read is answered with the object `lookup` finds (cause 5), its
// type and value as the station holds them.
std::vector<SimAnswer> AnswerRequest(const uint8_t* asdu, size_t size, const SimAsduFormat& format,
                                     const SimReplyPolicy& policy,
                                     const SimObjectLookup& lookup = {});

}  // namespace orvo::sim
