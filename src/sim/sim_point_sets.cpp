// The point sets the simulators start from: the default set of each kind at
// the master's bases, and one object of every monitor-direction type.

#include "iec60870/asdu_types.h"
#include "iec60870/records.h"
#include "sim/sim_objects.h"

namespace orvo::sim {

using namespace orvo::iec60870;

// Builds the kinds one after another, each at consecutive addresses, so that PackSimObjects can
// send them as runs. A negative count is treated as 0 and gives an empty set.
std::vector<SimObject> DefaultPointSet(int perKind) {
    std::vector<SimObject> points;
    const auto n = static_cast<uint32_t>(perKind < 0 ? 0 : perKind);
    // The master's default bases hold up to 3072 of each kind (the three
    // measured kinds share 0x4001..0x6400); a larger set runs the kinds one
    // after another from address 1, so no two points share an address.
    const bool atBases = n <= (0x6401 - 0x4001) / 3;
    const uint32_t single = 1, dbl = 1 + n;
    // With 4000 of each, too many for the bases, the measured values start at 8001 and the totals
    // at 20001, after two and five kinds respectively.
    const uint32_t measured = atBases ? 0x4001 : 1 + 2 * n;
    const uint32_t totals = atBases ? 0x6401 : 1 + 5 * n;
    points.reserve(size_t{n} * 6);
    // Members not set here keep their defaults: no quality flags and the time of sending.
    auto add = [&points](uint8_t ti, uint32_t address, double value) {
        SimObject o;
        o.ti = ti;
        o.address = address;
        o.value = value;
        points.push_back(o);
    };
    for (uint32_t i = 0; i < n; ++i) add(M_SP_NA_1, single + i, i % 2);
    // Alternates 1 and 2, the definite off and on states, and so avoids 0 and 3.
    for (uint32_t i = 0; i < n; ++i) add(M_DP_NA_1, dbl + i, 1 + i % 2);
    for (uint32_t i = 0; i < n; ++i) add(M_ME_NA_1, measured + i, 100.0 * i);
    for (uint32_t i = 0; i < n; ++i) add(M_ME_NB_1, measured + n + i, -1.0 - i);
    for (uint32_t i = 0; i < n; ++i) add(M_ME_NC_1, measured + 2 * n + i, 220.5 + i);
    for (uint32_t i = 0; i < n; ++i) add(M_IT_NA_1, totals + i, 1000.0 * i);
    return points;
}

std::vector<SimObject> AllTypesObjects(bool withCp24) {
    platform::LocalTimeValue fixed;
    // The weekday is not worked out from the date, so the two must be changed together; 7 is
    // Sunday in CP56Time2a.
    fixed.year = 2026, fixed.month = 5, fixed.day = 17, fixed.dayOfWeek = 7;
    fixed.hour = 8, fixed.minute = 30, fixed.second = 15, fixed.millisecond = 250;
    const SimTime now;
    const SimTime fixedTime{true, fixed, false, false};
    const SimTime fixedSummer{true, fixed, false, true};
    const SimTime invalidTime{true, fixed, true, false};
    // A total's sequence number shares the quality word with the flags; the encoder shifts it back
    // down into the counter's status octet.
    const uint32_t seq3 = 3u << kQualitySequenceShift;
    const uint32_t seq4 = 4u << kQualitySequenceShift;
    const uint32_t seq5 = 5u << kQualitySequenceShift;

    // The rows fill SimObject by position: type, address, value, quality, change bits, elapsed
    // milliseconds, time. Reordering its members would change what the rows mean. No type appears
    // twice, so each object ends up in an ASDU of its own.
    std::vector<SimObject> o = {
        // Status points, from address 101.
        {1, 101, 1, 0, 0, 0, now},
        {3, 102, 2, QUALITY_NT, 0, 0, now},
        {7, 103, 0x12345678, 0, 0, 0, now},
        {20, 104, 0x8001, 0, 0x0001, 0, now},
        {30, 105, 1, 0, 0, 0, fixedTime},
        {31, 106, 1, QUALITY_IV, 0, 0, now},
        {33, 107, 0xDEADBEEF, 0, 0, 0, invalidTime},
        {38, 108, 2, 0, 0, 150, fixedTime},
        {39, 109, 0x03, QUALITY_EI, 0, 250, now},
        {40, 110, 0x05, 0, 0, 40, now},
        // Measured values, from 0x4101.
        {5, 0x4101, -3, QUALITY_TRANSIENT, 0, 0, now},
        {9, 0x4102, 16384, 0, 0, 0, now},
        {11, 0x4103, -1200, QUALITY_OV, 0, 0, now},
        {13, 0x4104, 230.25, 0, 0, 0, now},
        {21, 0x4105, 1234, 0, 0, 0, now},
        {32, 0x4106, 17, 0, 0, 0, now},
        {34, 0x4107, -100, 0, 0, 0, now},
        {35, 0x4108, 321, QUALITY_SB, 0, 0, now},
        {36, 0x4109, 49.875, 0, 0, 0, fixedSummer},
        // Integrated totals, from 0x6501.
        {15, 0x6501, 100000, QUALITY_CARRY | seq3, 0, 0, now},
        {37, 0x6502, 4242, QUALITY_ADJUSTED | seq4, 0, 0, now},
    };
    if (withCp24) {
        // Addresses go on where each range above ends: 111, 0x410A and 0x6503. A new row above
        // must not take one of these.
        const std::vector<SimObject> cp24 = {
            {2, 111, 1, 0, 0, 0, now},          {4, 112, 2, QUALITY_BL, 0, 0, now},
            {8, 113, 0xA5A5A5A5, 0, 0, 0, now}, {17, 114, 1, 0, 0, 20, now},
            {18, 115, 0x21, 0, 0, 30, now},     {19, 116, 0x0F, 0, 0, 50, invalidTime},
            {6, 0x410A, 5, 0, 0, 0, now},       {10, 0x410B, 200, 0, 0, 0, now},
            {12, 0x410C, -7, 0, 0, 0, now},     {14, 0x410D, 0.5, 0, 0, 0, now},
            {16, 0x6503, 77, seq5, 0, 0, now},
        };
        o.insert(o.end(), cp24.begin(), cp24.end());
    }
    return o;
}

SimPointListSet PointListObjects(const PointList& list, const KindBases& bases) {
    SimPointListSet set;
    for (const ListedPoint& p : list.points) {
        // An object address has at most three octets. An entry outside that range is dropped
        // whole, a control together with its feedback.
        if (p.address < 0 || p.address > 0xFFFFFF) continue;
        SimObject o;
        o.address = static_cast<uint32_t>(p.address);
        switch (p.kind) {
            case 0:
                o.ti = M_SP_NA_1;
                o.value = 0;
                break;
            case 1:
                o.ti = M_ME_NC_1;
                // Limits of 0 and 100 start the point at 50; without limits it starts at 0.
                o.value = p.hasLimits ? (p.low + p.high) / 2 : 0;
                break;
            case 2:
                o.ti = M_IT_NA_1;
                o.value = 0;
                break;
            case 3:
                if (p.feedback >= 0) {
                    // The feedback number counts from the base of kind 0, unlike the entry's own
                    // address, which is used as listed: feedback 5 with a base of 1 means address
                    // 6. The sum is taken in 64 bits so that it cannot overflow an int.
                    const int64_t status = int64_t{p.feedback} + bases[0];
                    set.feedback.push_back(
                        {static_cast<uint32_t>(p.address), static_cast<uint32_t>(status)});
                }
                continue;  // a command address, no object of its own
            default:
                continue;
        }
        set.points.push_back(o);
    }
    return set;
}

// Looks at the request alone, so whether the station confirmed it is for the caller to check
// before calling. On success one point in `points` is changed in place and the result points to
// it, valid until that vector is resized.
const SimObject* ApplyFeedback(const uint8_t* asdu, size_t size, const SimAsduFormat& format,
                               const std::vector<SimFeedback>& feedback,
                               std::vector<SimObject>& points) {
    const size_t header = format.HeaderSize();
    const size_t ioaBytes = static_cast<size_t>(format.ioaBytes);
    // One octet beyond the address must be there, as the command's state is read from it: 6 + 3 +
    // 1 = 10 octets with two-octet cause and common address.
    if (size < header + ioaBytes + 1) return nullptr;
    const uint8_t ti = asdu[0];
    const bool single = ti == C_SC_NA_1 || ti == C_SC_TA_1;
    const bool dbl = ti == C_DC_NA_1 || ti == C_DC_TA_1;
    // The mask removes the P/N and test bits before comparing. A deactivation has another cause
    // and moves nothing.
    if ((!single && !dbl) || (asdu[2] & 0x3F) != COT_ACTIVATION) return nullptr;
    const uint8_t qualifier = asdu[header + ioaBytes];
    if ((qualifier & 0x80) != 0) return nullptr;  // a select moves nothing
    uint32_t address = 0;
    // The address comes least significant octet first: 02 60 00 is 0x6002, or 24578.
    for (size_t i = 0; i < ioaBytes; ++i) address |= uint32_t{asdu[header + i]} << (8 * i);
    const bool on = single ? (qualifier & 1) != 0 : (qualifier & 3) == 2;
    // A double command's states 0 and 3 are neither off nor on, so the point stays where it is.
    if (dbl && (qualifier & 3) != 1 && (qualifier & 3) != 2) return nullptr;
    for (const SimFeedback& f : feedback) {
        if (f.control != address) continue;
        for (SimObject& o : points) {
            // If no point has this status address, the search goes on with the next feedback entry
            // for the same control; the first point found ends it.
            if (o.address != f.status) continue;
            const bool doublePoint = o.ti == M_DP_NA_1 || o.ti == M_DP_TB_1;
            // On and off are 2 and 1 for a double point but 1 and 0 otherwise, whichever kind of
            // command was sent.
            o.value = doublePoint ? (on ? 2 : 1) : (on ? 1 : 0);
            return &o;
        }
    }
    return nullptr;
}

}  // namespace orvo::sim
