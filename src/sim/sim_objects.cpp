#include "sim/sim_objects.h"

#include <cmath>
#include <cstring>

#include "iec60870/asdu_types.h"
#include "iec60870/time_tags.h"
#include "platform/window.h"

namespace orvo::sim {

using namespace orvo::iec60870;

namespace {

enum class Shape {
    None,
    Single,
    Double,
    Step,
    Bits,
    Nva,
    Sva,
    Float,
    Counter,
    Event,
    Start,
    Output,
    Packed,
    NvaBare
};

struct TypeShape {
    Shape shape;
    int time;  // 0, 3 or 7 octets
};

TypeShape ShapeOf(uint8_t ti) {
    switch (ti) {
        case M_SP_NA_1:
            return {Shape::Single, 0};
        case M_SP_TA_1:
            return {Shape::Single, 3};
        case M_DP_NA_1:
            return {Shape::Double, 0};
        case M_DP_TA_1:
            return {Shape::Double, 3};
        case M_ST_NA_1:
            return {Shape::Step, 0};
        case M_ST_TA_1:
            return {Shape::Step, 3};
        case M_BO_NA_1:
            return {Shape::Bits, 0};
        case M_BO_TA_1:
            return {Shape::Bits, 3};
        case M_ME_NA_1:
            return {Shape::Nva, 0};
        case M_ME_TA_1:
            return {Shape::Nva, 3};
        case M_ME_NB_1:
            return {Shape::Sva, 0};
        case M_ME_TB_1:
            return {Shape::Sva, 3};
        case M_ME_NC_1:
            return {Shape::Float, 0};
        case M_ME_TC_1:
            return {Shape::Float, 3};
        case M_IT_NA_1:
            return {Shape::Counter, 0};
        case M_IT_TA_1:
            return {Shape::Counter, 3};
        case M_EP_TA_1:
            return {Shape::Event, 3};
        case M_EP_TB_1:
            return {Shape::Start, 3};
        case M_EP_TC_1:
            return {Shape::Output, 3};
        case M_PS_NA_1:
            return {Shape::Packed, 0};
        case M_ME_ND_1:
            return {Shape::NvaBare, 0};
        case M_SP_TB_1:
            return {Shape::Single, 7};
        case M_DP_TB_1:
            return {Shape::Double, 7};
        case M_ST_TB_1:
            return {Shape::Step, 7};
        case M_BO_TB_1:
            return {Shape::Bits, 7};
        case M_ME_TD_1:
            return {Shape::Nva, 7};
        case M_ME_TE_1:
            return {Shape::Sva, 7};
        case M_ME_TF_1:
            return {Shape::Float, 7};
        case M_IT_TB_1:
            return {Shape::Counter, 7};
        case M_EP_TD_1:
            return {Shape::Event, 7};
        case M_EP_TE_1:
            return {Shape::Start, 7};
        case M_EP_TF_1:
            return {Shape::Output, 7};
        default:
            return {Shape::None, 0};
    }
}

size_t ValueSize(Shape shape) {
    switch (shape) {
        case Shape::Single:
        case Shape::Double:
            return 1;
        case Shape::Step:
        case Shape::NvaBare:
            return 2;
        case Shape::Nva:
        case Shape::Sva:
        case Shape::Event:
            return 3;  // value and quality; elapsed time of an event
        case Shape::Start:
        case Shape::Output:
            return 4;
        case Shape::Bits:
        case Shape::Float:
        case Shape::Counter:
        case Shape::Packed:
            return 5;
        case Shape::None:
            break;
    }
    return 0;
}

void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// Quality descriptor octets from PointQuality bits.
uint8_t Qds(uint32_t q) {
    return static_cast<uint8_t>(q &
                                (QUALITY_IV | QUALITY_NT | QUALITY_SB | QUALITY_BL | QUALITY_OV));
}
uint8_t Siq(uint32_t q) {
    return static_cast<uint8_t>(q & (QUALITY_IV | QUALITY_NT | QUALITY_SB | QUALITY_BL));
}
uint8_t Qdp(uint32_t q) {
    return static_cast<uint8_t>(q &
                                (QUALITY_IV | QUALITY_NT | QUALITY_SB | QUALITY_BL | QUALITY_EI));
}

uint32_t Bits32(double value) {
    return static_cast<uint32_t>(static_cast<int64_t>(value) & 0xFFFFFFFF);
}

}  // namespace

size_t SimElementSize(uint8_t ti) {
    const TypeShape s = ShapeOf(ti);
    if (s.shape == Shape::None) return 0;
    return ValueSize(s.shape) + static_cast<size_t>(s.time);
}

bool SimHasTimeTag(uint8_t ti) {
    return ShapeOf(ti).time != 0;
}

bool SimIsTotals(uint8_t ti) {
    return ShapeOf(ti).shape == Shape::Counter;
}

void PutCp24Time2a(std::vector<uint8_t>& out, const platform::LocalTimeValue& t, bool invalid) {
    Put16(out, static_cast<uint32_t>(t.second * 1000 + t.millisecond));
    out.push_back(static_cast<uint8_t>((t.minute & 0x3F) | (invalid ? 0x80 : 0)));
}

void PutSimElement(std::vector<uint8_t>& out, const SimObject& o,
                   const platform::LocalTimeValue& now) {
    const TypeShape s = ShapeOf(o.ti);
    const uint32_t q = o.quality;
    switch (s.shape) {
        case Shape::None:
            return;
        case Shape::Single:
            out.push_back(static_cast<uint8_t>((o.value != 0 ? 1 : 0) | Siq(q)));
            break;
        case Shape::Double:
            out.push_back(static_cast<uint8_t>((static_cast<int>(o.value) & 0x03) | Siq(q)));
            break;
        case Shape::Step:
            out.push_back(static_cast<uint8_t>((std::lround(o.value) & 0x7F) |
                                               ((q & QUALITY_TRANSIENT) ? 0x80 : 0)));
            out.push_back(Qds(q));
            break;
        case Shape::Bits:
            Put32(out, Bits32(o.value));
            out.push_back(Qds(q));
            break;
        case Shape::Nva:
        case Shape::Sva:
        case Shape::NvaBare:
            Put16(out, static_cast<uint16_t>(static_cast<int16_t>(std::lround(o.value))));
            if (s.shape != Shape::NvaBare) out.push_back(Qds(q));
            break;
        case Shape::Float: {
            const float f = static_cast<float>(o.value);
            uint32_t bits;
            std::memcpy(&bits, &f, sizeof bits);
            Put32(out, bits);
            out.push_back(Qds(q));
            break;
        }
        case Shape::Counter: {
            Put32(out, static_cast<uint32_t>(static_cast<int32_t>(std::llround(o.value))));
            uint8_t bcr = static_cast<uint8_t>((q >> kQualitySequenceShift) & 0x1F);
            if (q & QUALITY_CARRY) bcr |= 0x20;
            if (q & QUALITY_ADJUSTED) bcr |= 0x40;
            if (q & QUALITY_IV) bcr |= 0x80;
            out.push_back(bcr);
            break;
        }
        case Shape::Event:
            out.push_back(static_cast<uint8_t>((static_cast<int>(o.value) & 0x03) | Qdp(q)));
            Put16(out, o.elapsedMs);
            break;
        case Shape::Start:
        case Shape::Output:
            out.push_back(static_cast<uint8_t>(static_cast<int>(o.value) &
                                               (s.shape == Shape::Start ? 0x3F : 0x0F)));
            out.push_back(Qdp(q));
            Put16(out, o.elapsedMs);
            break;
        case Shape::Packed:
            Put16(out, Bits32(o.value) & 0xFFFF);
            Put16(out, o.changes);
            out.push_back(Qds(q));
            break;
    }
    const platform::LocalTimeValue& t = o.time.fixed ? o.time.value : now;
    if (s.time == static_cast<int>(kCp56Size)) {
        out.resize(out.size() + kCp56Size);
        EncodeCp56Time2a(t, out.data() + out.size() - kCp56Size, o.time.invalid, o.time.summer);
    }
    if (s.time == 3) PutCp24Time2a(out, t, o.time.invalid);
}

std::vector<Bytes> PackSimObjects(const std::vector<SimObject>& objects, SimPacking packing,
                                  const SimAsduFormat& format, int commonAddress, uint8_t cot,
                                  size_t maxObjectBytes) {
    const platform::LocalTimeValue now = platform::LocalTime();
    const size_t addressSize = static_cast<size_t>(format.ioaBytes);
    std::vector<Bytes> asdus;
    size_t i = 0;
    while (i < objects.size()) {
        const uint8_t ti = objects[i].ti;
        const size_t element = SimElementSize(ti);
        if (element == 0) {
            ++i;
            continue;
        }
        const bool timeTag = SimHasTimeTag(ti);
        // A run at consecutive addresses, as long as one ASDU holds it.
        size_t run = 1;
        if (packing != SimPacking::Addressed && !timeTag) {
            while (i + run < objects.size() && run < 127 && objects[i + run].ti == ti &&
                   objects[i + run].address == objects[i].address + run &&
                   addressSize + (run + 1) * element <= maxObjectBytes)
                ++run;
        }
        if (run > 1 || (packing == SimPacking::AllRuns && !timeTag)) {
            Bytes a = format.Header(ti, static_cast<uint8_t>(0x80 | run), cot, commonAddress);
            format.PutIoa(a, objects[i].address);
            for (size_t k = 0; k < run; ++k) PutSimElement(a, objects[i + k], now);
            asdus.push_back(std::move(a));
            i += run;
            continue;
        }
        size_t n = 0;
        while (i + n < objects.size() && n < 127 && objects[i + n].ti == ti &&
               (n + 1) * (addressSize + element) <= maxObjectBytes)
            ++n;
        Bytes a = format.Header(ti, static_cast<uint8_t>(n), cot, commonAddress);
        for (size_t k = 0; k < n; ++k) {
            format.PutIoa(a, objects[i + k].address);
            PutSimElement(a, objects[i + k], now);
        }
        asdus.push_back(std::move(a));
        i += n;
    }
    return asdus;
}

std::vector<SimObject> DefaultPointSet(int perKind) {
    std::vector<SimObject> points;
    const auto n = static_cast<uint32_t>(perKind < 0 ? 0 : perKind);
    // The master's default bases hold up to 3072 of each kind (the three
    // measured kinds share 0x4001..0x6400); a larger set runs the kinds one
    // after another from address 1, so no two points share an address.
    const bool atBases = n <= (0x6401 - 0x4001) / 3;
    const uint32_t single = 1, dbl = 1 + n;
    const uint32_t measured = atBases ? 0x4001 : 1 + 2 * n;
    const uint32_t totals = atBases ? 0x6401 : 1 + 5 * n;
    points.reserve(size_t{n} * 6);
    auto add = [&points](uint8_t ti, uint32_t address, double value) {
        SimObject o;
        o.ti = ti;
        o.address = address;
        o.value = value;
        points.push_back(o);
    };
    for (uint32_t i = 0; i < n; ++i) add(M_SP_NA_1, single + i, i % 2);
    for (uint32_t i = 0; i < n; ++i) add(M_DP_NA_1, dbl + i, 1 + i % 2);
    for (uint32_t i = 0; i < n; ++i) add(M_ME_NA_1, measured + i, 100.0 * i);
    for (uint32_t i = 0; i < n; ++i) add(M_ME_NB_1, measured + n + i, -1.0 - i);
    for (uint32_t i = 0; i < n; ++i) add(M_ME_NC_1, measured + 2 * n + i, 220.5 + i);
    for (uint32_t i = 0; i < n; ++i) add(M_IT_NA_1, totals + i, 1000.0 * i);
    return points;
}

void ChangeSimObject(SimObject& o) {
    switch (ShapeOf(o.ti).shape) {
        case Shape::Single:
            o.value = o.value != 0 ? 0 : 1;
            break;
        case Shape::Double:
        case Shape::Event:
            o.value = static_cast<int>(o.value) == 1 ? 2 : 1;
            break;
        case Shape::Step:
            o.value = o.value >= 63 ? -64 : o.value + 1;
            break;
        case Shape::Packed:
            o.value = static_cast<double>(Bits32(o.value) ^ 1u);
            o.changes = 1;
            break;
        case Shape::Start:
            o.value = static_cast<double>((static_cast<int>(o.value) + 1) & 0x3F);
            break;
        case Shape::Output:
            o.value = static_cast<double>((static_cast<int>(o.value) + 1) & 0x0F);
            break;
        default:
            o.value += 1;
            break;
    }
}

std::vector<SimObject> AllTypesObjects(bool withCp24) {
    platform::LocalTimeValue fixed;
    fixed.year = 2026, fixed.month = 5, fixed.day = 17, fixed.dayOfWeek = 7;
    fixed.hour = 8, fixed.minute = 30, fixed.second = 15, fixed.millisecond = 250;
    const SimTime now;
    const SimTime fixedTime{true, fixed, false, false};
    const SimTime fixedSummer{true, fixed, false, true};
    const SimTime invalidTime{true, fixed, true, false};
    const uint32_t seq3 = 3u << kQualitySequenceShift;
    const uint32_t seq4 = 4u << kQualitySequenceShift;
    const uint32_t seq5 = 5u << kQualitySequenceShift;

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

}  // namespace orvo::sim
