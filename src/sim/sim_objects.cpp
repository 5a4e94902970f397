/*
 * Encodes simulated objects into information elements and packs them into ASDUs. ShapeOf is the
 * one table behind it all: it gives a type's value layout and time tag length, from which the
 * sizes, the type tests, the encoder and the spontaneous changes follow. PackSimObjects plans each
 * ASDU with SimElementSize and then writes it with PutSimElement, so the two must agree to the
 * byte. The functions share no state; the objects belong to the caller.
 */
#include "sim/sim_objects.h"

#include <cmath>
#include <cstring>

#include "iec60870/asdu_types.h"
#include "iec60870/records.h"
#include "iec60870/time_tags.h"

namespace orvo::sim {

using namespace orvo::iec60870;

namespace {

// Layouts of the value without its time tag, so the plain, CP24 and CP56 variants of a type share
// one entry. NvaBare is Nva without the quality octet.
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

// A type missing here gets None, which makes its element size 0 and has PackSimObjects pass over
// its objects.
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

// Each size must equal what PutSimElement writes for the shape before the time tag, for instance
// Start: one octet of event bits, one of quality and two of elapsed time make 4.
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

// Least significant octet first, as IEC 60870-5 sends numbers: 0x1234 goes out as 34 12.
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
    // The flags go out at the bit positions they have in PointQuality. The mask keeps the bits
    // meant for other octets, such as a counter's sequence number, out of this one.
    return static_cast<uint8_t>(q &
                                (QUALITY_IV | QUALITY_NT | QUALITY_SB | QUALITY_BL | QUALITY_OV));
}
// Overflow is left out because its place in the octet, bit 0, holds the point's state here.
uint8_t Siq(uint32_t q) {
    return static_cast<uint8_t>(q & (QUALITY_IV | QUALITY_NT | QUALITY_SB | QUALITY_BL));
}
// Protection events have the elapsed-time-invalid flag where measured values have overflow.
uint8_t Qdp(uint32_t q) {
    return static_cast<uint8_t>(q &
                                (QUALITY_IV | QUALITY_NT | QUALITY_SB | QUALITY_BL | QUALITY_EI));
}

// Goes through 64 bits because a double that is negative or above the signed 32-bit range has no
// defined direct conversion to every 32-bit type. 0xDEADBEEF keeps its bits and -1 becomes
// 0xFFFFFFFF.
uint32_t Bits32(double value) {
    return static_cast<uint32_t>(static_cast<int64_t>(value) & 0xFFFFFFFF);
}

}  // namespace

size_t SimElementSize(uint8_t ti) {
    const TypeShape s = ShapeOf(ti);
    if (s.shape == Shape::None) return 0;
    // A short float with CP56Time2a takes 5 + 7 = 12 octets.
    return ValueSize(s.shape) + static_cast<size_t>(s.time);
}

bool SimHasTimeTag(uint8_t ti) {
    return ShapeOf(ti).time != 0;
}

bool SimIsTotals(uint8_t ti) {
    return ShapeOf(ti).shape == Shape::Counter;
}

void PutCp24Time2a(std::vector<uint8_t>& out, const platform::LocalTimeValue& t, bool invalid) {
    // Seconds and milliseconds travel as one count within the minute, at most 59999 for seconds up
    // to 59, which fits 16 bits. 15 s 250 ms is 15250, or 0x3B92, sent as 92 3B.
    Put16(out, static_cast<uint32_t>(t.second * 1000 + t.millisecond));
    out.push_back(static_cast<uint8_t>((t.minute & 0x3F) | (invalid ? 0x80 : 0)));
}

// Appends value, quality and time tag in that order and leaves what is already in `out` alone. The
// caller writes the object address first.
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
            // The position is a 7-bit two's complement number with the transient flag above it: -3
            // gives 0x7D, and 0xFD while in transit.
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
            // Rounds, then sends the two's complement form: -1200 is 0xFB50 and goes out as 50 FB.
            Put16(out, static_cast<uint16_t>(static_cast<int16_t>(std::lround(o.value))));
            if (s.shape != Shape::NvaBare) out.push_back(Qds(q));
            break;
        case Shape::Float: {
            const float f = static_cast<float>(o.value);
            uint32_t bits;
            // Copies the IEEE 754 bit pattern instead of converting the number: 230.25 becomes
            // 0x43664000.
            std::memcpy(&bits, &f, sizeof bits);
            Put32(out, bits);
            out.push_back(Qds(q));
            break;
        }
        case Shape::Counter: {
            Put32(out, static_cast<uint32_t>(static_cast<int32_t>(std::llround(o.value))));
            // A counter has its own status octet instead of a quality descriptor: the sequence
            // number in the low five bits, then carry, adjusted and invalid. Sequence 3 with carry
            // gives 0x23.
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
        // The buffer grows before its address is taken, since growing may move it; the tag then
        // fills the last seven octets.
        out.resize(out.size() + kCp56Size);
        EncodeCp56Time2a(t, out.data() + out.size() - kCp56Size, o.time.invalid, o.time.summer);
    }
    // The three-octet tag has no summer-time bit, so only the invalid flag is passed on.
    if (s.time == 3) PutCp24Time2a(out, t, o.time.invalid);
}

// Walks the list once and puts neighbours of the same type together, without sorting. Objects of
// one type that are separated by another type therefore end up in different ASDUs. The byte limit
// covers addresses and elements, not the ASDU header, and has to leave room for at least one
// address with its element.
std::vector<Bytes> PackSimObjects(const std::vector<SimObject>& objects, SimPacking packing,
                                  const SimAsduFormat& format, int commonAddress, uint8_t cot,
                                  size_t maxObjectBytes) {
    // Read once, so that all objects without a fixed time carry the same tag within one call.
    const platform::LocalTimeValue now = platform::LocalTime();
    const size_t addressSize = static_cast<size_t>(format.ioaBytes);
    std::vector<Bytes> asdus;
    size_t i = 0;
    while (i < objects.size()) {
        const uint8_t ti = objects[i].ti;
        const size_t element = SimElementSize(ti);
        // Objects the encoder has no shape for are skipped, so the result can be empty; the answer
        // to a read checks for that.
        if (element == 0) {
            ++i;
            continue;
        }
        const bool timeTag = SimHasTimeTag(ti);
        // A run at consecutive addresses, as long as one ASDU holds it.
        size_t run = 1;
        if (packing != SimPacking::Addressed && !timeTag) {
            // The address counts once for the whole run. With 3-octet addresses, 5-octet floats
            // and a limit of 240, 47 fit (3 + 47 * 5 = 238). The cap of 127 is the largest count
            // the seven bits of the VSQ can hold.
            while (i + run < objects.size() && run < 127 && objects[i + run].ti == ti &&
                   objects[i + run].address == objects[i].address + run &&
                   addressSize + (run + 1) * element <= maxObjectBytes)
                ++run;
        }
        // A single object goes out with SQ = 1 only under AllRuns; under Runs it falls through to
        // the addressed form below.
        if (run > 1 || (packing == SimPacking::AllRuns && !timeTag)) {
            Bytes a = format.Header(ti, static_cast<uint8_t>(0x80 | run), cot, commonAddress);
            format.PutIoa(a, objects[i].address);
            for (size_t k = 0; k < run; ++k) PutSimElement(a, objects[i + k], now);
            asdus.push_back(std::move(a));
            i += run;
            continue;
        }
        size_t n = 0;
        // Here every object brings its own address, so the same floats take 8 octets each and a
        // limit of 240 holds 30.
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

// Moves the value one step and keeps the narrow fields within their range. Apart from the change
// bits of packed points, the other members stay as they are.
void ChangeSimObject(SimObject& o) {
    switch (ShapeOf(o.ti).shape) {
        case Shape::Single:
            o.value = o.value != 0 ? 0 : 1;
            break;
        case Shape::Double:
        case Shape::Event:
            // Toggles between the two definite states; an object at 0 or 3 goes to 1 first.
            o.value = static_cast<int>(o.value) == 1 ? 2 : 1;
            break;
        case Shape::Step:
            // Wraps from the top of the 7-bit range to its bottom.
            o.value = o.value >= 63 ? -64 : o.value + 1;
            break;
        case Shape::Packed:
            // Flips the lowest status bit and marks that same bit as changed, so the two halves of
            // the element agree.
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

// The result points into one of the caller's lists and holds only until that list is resized or
// destroyed. An address present in both is taken from `first`.
const SimObject* FindSimObject(const std::vector<SimObject>& first,
                               const std::vector<SimObject>& second, uint32_t address) {
    for (const std::vector<SimObject>* list : {&first, &second}) {
        for (const SimObject& o : *list)
            if (o.address == address) return &o;
    }
    return nullptr;
}

}  // namespace orvo::sim
