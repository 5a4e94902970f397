#pragma once
// Information objects of the monitor direction, shared by the 104 and the 101
// masters: one table of types (element size, time tag, point table) and one
// reader per element form. The masters differ only in the size of the object
// address and in how they word their decoded lines.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "iec60870/records.h"
#include "iec60870/time_tags.h"
#include "platform/local_time.h"

namespace orvo {

enum class ElementForm : uint8_t {
    Single,            // SIQ
    Double,            // DIQ
    Step,              // VTI, QDS
    Bitstring,         // BSI (32 bits), QDS
    Normalised,        // NVA, QDS
    Scaled,            // SVA, QDS
    ShortFloat,        // IEEE 754 single, QDS
    NormalisedBare,    // NVA without quality
    Totals,            // BCR
    PackedSingle,      // SCD (16 status bits, 16 change bits), QDS
    ProtectionEvent,   // SEP, CP16Time2a elapsed time
    ProtectionStart,   // SPE, QDP, CP16Time2a relay duration
    ProtectionOutput,  // OCI, QDP, CP16Time2a relay operating time
};

enum class TimeTag : uint8_t { None, Cp24, Cp56 };

struct InfoObjectType {
    uint8_t ti;
    ElementForm form;
    TimeTag time;
    uint8_t elementSize;  // bytes after the object address, time tag included
    int32_t kind;         // PointKind of the values
    const char* name;     // readable name of the type, used in decoded lines
};

// The monitor-direction type `ti`, or nullptr when it is none.
const InfoObjectType* FindInfoObjectType(int ti);
// Every monitor-direction type, in order of type identification.
std::span<const InfoObjectType> InfoObjectTypes();

// How the master lays its objects out.
struct ObjectLayout {
    int ioaSize = 3;  // octets of the information object address
    // 104 reads time-tagged objects as a list of addressed objects whatever
    // the SQ bit says (the standard allows them only with SQ = 0).
    bool timeTaggedAlwaysListed = false;
};

// Base addresses of the status, measured-value and totals tables.
struct PointBases {
    int64_t status = 0;
    int64_t measured = 0;
    int64_t totals = 0;
};

// What a decoded line needs beyond the point update.
struct ObjectDetail {
    uint32_t address = 0;    // information object address
    int8_t bit = -1;         // packed single points: the status bit 0..15
    bool changed = false;    // packed single points: change detected
    uint8_t events = 0;      // protection start events or output circuits
    uint16_t elapsedMs = 0;  // protection events: CP16Time2a as received
};

struct DecodeOutcome {
    int objects = 0;         // information objects decoded
    bool truncated = false;  // an object did not fit what was left
    int bytesLeft = 0;       // bytes from that object to the end of the ASDU
    int bytesNeeded = 0;     // bytes that object needed
};

// Point number of an address relative to its table's base, computed without
// overflow and saturated to the range of a point number.
int32_t PointNumber(int64_t address, int64_t base);

// CP24Time2a as received; impossible fields are kept as they are and mark the
// time invalid. It is completed from `now` (the local clock), taking the hour
// before or after when the minute shows the tag is from there. (CP56Time2a is
// read by iec60870/time_tags.h.)
PointTime ReadCp24Time2a(const uint8_t* tag, const platform::LocalTimeValue& now);

// Decodes up to `count` objects of `type` from `body` (`length` bytes).
// Appends one point update per value (sixteen per packed object) and its
// detail to the two vectors, and stops at the first object that does not fit.
// `cause` is the cause of transmission's 6 bits. CP24 tags are completed from
// the local clock, read once per call.
DecodeOutcome DecodeInformationObjects(const InfoObjectType& type, const ObjectLayout& layout,
                                       bool sq, int count, uint8_t cause, const uint8_t* body,
                                       int length, const PointBases& bases,
                                       std::vector<PointUpdate>& points,
                                       std::vector<ObjectDetail>& details);

// " 品质=IV NT", the type's own details and " 时间=..." of a decoded object, as
// decoded lines append them after the value; empty when there is nothing to say.
std::string ObjectDetailText(const InfoObjectType& type, const PointUpdate& point,
                             const ObjectDetail& detail);
// The red line of an object that does not fit what is left of its ASDU.
std::string TruncatedObjectText(const InfoObjectType& type, const DecodeOutcome& outcome);

// Scratch space a master reuses for every ASDU, so that decoding allocates
// nothing once it has seen its largest ASDU.
struct DecodedObjects {
    std::vector<PointUpdate> points;
    std::vector<ObjectDetail> details;
    void Clear() {
        points.clear();
        details.clear();
    }
};

}  // namespace orvo
