#pragma once
// The simulated objects: information objects of every monitor-direction type
// as the outstation simulators hold and send them, with the simulators' own
// encoder (see sim_framing.h).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "config/point_list.h"
#include "iec60870/asdu_types.h"
#include "platform/local_time.h"
#include "sim/sim_framing.h"
#include "sim/station_responder.h"

namespace orvo::sim {

// The time tag an object carries: the PC's time when it is sent, or a fixed one.
struct SimTime {
    bool fixed = false;
    platform::LocalTimeValue value;  // when fixed (second and millisecond included)
    bool invalid = false;            // IV bit of the tag
    bool summer = false;             // SU bit (CP56Time2a only)
};

// One information object of any monitor-direction type: a point of a
// simulated station.
struct SimObject {
    uint8_t ti = 1;
    uint32_t address = 0;
    // The value: 0/1 single point, 0..3 double point or event state, -64..63
    // step position, the 32 bits of a bitstring, the 16 status bits of packed
    // single points, the start-event or output-circuit bits of a protection
    // event, else the measured value or the counter.
    double value = 0;
    uint32_t quality = 0;    // PointQuality bits; a total's sequence number in bits 16..20
    uint16_t changes = 0;    // packed single points: change detection bits
    uint16_t elapsedMs = 0;  // protection events: CP16Time2a
    SimTime time;
};

// Bytes after the object address (time tag included); 0 for a type the
// simulators do not send.
size_t SimElementSize(uint8_t ti);
// Whether the type carries a time tag (and so never goes out with SQ = 1).
bool SimHasTimeTag(uint8_t ti);
// Integrated totals: sent in answer to a counter interrogation, not a general one.
bool SimIsTotals(uint8_t ti);

void PutCp24Time2a(std::vector<uint8_t>& out, const platform::LocalTimeValue& t, bool invalid);
// The element of `object` after its address; `now` is the tag of an object
// whose time is not fixed.
void PutSimElement(std::vector<uint8_t>& out, const SimObject& object,
                   const platform::LocalTimeValue& now);

// How objects are packed into ASDUs.
enum class SimPacking {
    Addressed,  // SQ = 0: every object with its own address
    Runs,       // a run of two or more at consecutive addresses with SQ = 1, the rest SQ = 0
    AllRuns,    // SQ = 1 throughout: a gap in the addresses starts the next ASDU
};

// ASDUs carrying `objects`, in order: one type per ASDU, at most 127 objects
// and `maxObjectBytes` bytes of objects each. Types with a time tag always go
// out with SQ = 0.
// The object at `address`, in `first` before `second` (a station's points,
// then its other objects); null when neither has one.
const SimObject* FindSimObject(const std::vector<SimObject>& first,
                               const std::vector<SimObject>& second, uint32_t address);

std::vector<Bytes> PackSimObjects(const std::vector<SimObject>& objects, SimPacking packing,
                                  const SimAsduFormat& format, int commonAddress, uint8_t cot,
                                  size_t maxObjectBytes);

// The next value of an object that changes spontaneously.
void ChangeSimObject(SimObject& object);

// `perKind` objects of each of single points (TI 1) from address 1, double
// points (3) after them, normalised (9), scaled (11) and short-float (13)
// measured values from 0x4001 and integrated totals (15) from 0x6401: the
// master's default bases. Above 3072 of each, which the bases cannot hold
// apart, the kinds follow one another from 1.
std::vector<SimObject> DefaultPointSet(int perKind);

// A remote control whose executes move a status point, as a breaker's
// auxiliary contact follows its command.
struct SimFeedback {
    uint32_t control = 0;  // the command's object address
    uint32_t status = 0;   // the status point's object address
};

// A station serving a point list: status points as single points (a double
// point where the list's states are for one), measured values as short
// floats in the middle of their range, totals as counters, each at its
// listed address; every remote control with a feedback point gives a
// SimFeedback.
struct SimPointListSet {
    std::vector<SimObject> points;
    std::vector<SimFeedback> feedback;
};
SimPointListSet PointListObjects(const PointList& list, const KindBases& bases);

// The status point a confirmed execute of a single or double command moves:
// the command's state (single: SCS; double: DCS 1 off, 2 on) set on the
// feedback point of `feedback` in `points` (a single point takes 0 or 1, a
// double point 1 or 2). Null when the ASDU is no such execute, or nothing
// follows it.
const SimObject* ApplyFeedback(const uint8_t* asdu, size_t size, const SimAsduFormat& format,
                               const std::vector<SimFeedback>& feedback,
                               std::vector<SimObject>& points);

// One or more objects of every monitor-direction type a station sends (the
// CP24 types only with `withCp24`, as IEC 101 allows them and 104 does not),
// some with quality flags, fixed, invalid or summer-time tags. Status types
// from address 101, measured values from 0x4101, totals from 0x6501.
std::vector<SimObject> AllTypesObjects(bool withCp24);

}  // namespace orvo::sim
