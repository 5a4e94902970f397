/*
 * Builds a table of encoded information objects with their expected decoding, and turns each case
 * into the bytes a master receives. MonitorCases() composes the elements with the monitor_bytes
 * helpers and sets the expected points and lines beside them; MonitorBody() then lays out the same
 * objects for the address size of the protocol under test. Expected CP24 texts hold only while the
 * decoder's local clock stands at PinnedLocalTime(). KindOfType() and AllTypesValue() are lookups
 * by type number, independent of the table. No state is kept between calls: each returns a fresh
 * value.
 */
#pragma once
// Information objects of every monitor-direction type, with what both masters
// must make of them: the point updates (table, point, value, quality, cause,
// time tag) and the decoded lines. The 104 and the 101 tests run the same
// table through their master, with 3- and 2-octet object addresses.
// The masters' default bases apply: status 1, measured 0x4001, totals 0x6401.
// CP24 tags are completed from the local time that PinnedLocalTime() gives.

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "iec60870/records.h"
#include "platform/local_time.h"
#include "runtime/records.h"
#include "support/point_expect.h"

namespace orvo::test {

// The address is the one on the wire, not the point number a table shows: that is the address less
// the base of its table, so 0x4010 becomes measured point 0x4010 - 0x4001 = 15 and status address
// 5 becomes point 4.
struct MonitorObject {
    uint32_t address;
    std::vector<uint8_t> element;  // after the address, time tag included
};

// Every point of a case gives its quality and its time tag ("" none).
using MonitorPoint = ExpectedPoint;

// Cases are written as positional brace lists, so reordering or inserting a field here shifts the
// meaning of every entry in MonitorCases().
struct MonitorCase {
    const char* name;
    uint8_t ti;
    // True sends one address followed by the bare elements; false gives each object its own
    // address.
    bool sq;
    // The causes used are 3 (spontaneous), 20 (answer to a general interrogation) and 37 (answer
    // to a general counter interrogation).
    uint8_t cause;
    // In a sequence only the first address is sent. The later ones document the run and must be
    // consecutive, or they contradict the expected points.
    std::vector<MonitorObject> objects;  // with SQ = 1 the addresses run on
    std::vector<MonitorPoint> points;
    // Usually one string for the whole ASDU, with \r\n inside it; types 30 and 31 give a heading
    // and a separate SOE line instead.
    std::vector<std::string> lines104;  // after the "ASDU: ..." line
    // Usually one string per object, a summary with the count, or both, in the order the master
    // emits them.
    std::vector<std::string> lines101;
};

// Test names and failure messages show a case by its name.
inline void PrintTo(const MonitorCase& c, std::ostream* os) {
    *os << c.name;
}

// 2026-12-15 10:05:30.000, a Tuesday.
inline platform::LocalTimeValue PinnedLocalTime() {
    // Minute 5 lies just after the minute 4 of Cp24(), so the completed tag falls in hour 10 of
    // the same day. Moving this time across an hour or a day changes every expected CP24 text.
    // Weekdays count from Monday = 1.
    platform::LocalTimeValue t;
    t.year = 2026, t.month = 12, t.day = 15, t.dayOfWeek = 2;
    t.hour = 10, t.minute = 5, t.second = 30, t.millisecond = 0;
    return t;
}

// The information object bytes of a case.
inline std::vector<uint8_t> MonitorBody(const MonitorCase& c, int ioaSize) {
    std::vector<uint8_t> body;
    // Low octet first: 0x4010 becomes 10 40 00 with three octets and 10 40 with two. Every address
    // in the table fits 16 bits, so the two-octet form loses nothing; a larger one would be cut
    // without notice.
    auto address = [&](uint32_t a) {
        for (int i = 0; i < ioaSize; ++i) body.push_back(static_cast<uint8_t>(a >> (8 * i)));
    };
    for (size_t i = 0; i < c.objects.size(); ++i) {
        // SinglePointsSq1 with three-octet addresses gives 05 00 00 01 80 31: address 5 once, then
        // the elements of points 4, 5 and 6.
        if (!c.sq || i == 0) address(c.objects[i].address);
        body.insert(body.end(), c.objects[i].element.begin(), c.objects[i].element.end());
    }
    return body;
}

namespace monitor_bytes {

// Joins the parts in the order given, which is the order on the wire: value, then quality, then
// time tag. A single octet has to be wrapped in braces to count as a part.
inline std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// Negative values come out in two's complement: -300 is 0xFED4, sent as D4 FE. Bits above the
// sixteenth are dropped.
inline std::vector<uint8_t> Le16(int v) {
    return {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>((v >> 8) & 0xFF)};
}
// The 64-bit parameter takes both signed counters and the unsigned bit patterns of F32(). The cast
// wraps modulo 2^32, so -5 becomes 0xFFFFFFFB and is sent as FB FF FF FF.
inline std::vector<uint8_t> Le32(int64_t v) {
    const auto u = static_cast<uint32_t>(v);
    return {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
            static_cast<uint8_t>(u >> 24)};
}
// Sends the IEEE 754 bits, not a converted number: 1.5f is 0x3FC00000, sent as 00 00 C0 3F.
// Copying with memcpy avoids the undefined behaviour of reading a float through an integer
// pointer.
inline std::vector<uint8_t> F32(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return Le32(u);
}
// 2026-12-15 10:05:12.345, Tuesday; `minuteBits` and `hourBits` add IV / SU.
inline std::vector<uint8_t> Cp56(int minuteBits = 0, int hourBits = 0) {
    // Pass 0x80 as minuteBits for IV and as hourBits for SU; the OR keeps minute 5 and hour 10
    // intact beneath the mark. The day octet is 15 | 0x40 = 0x4F, and 26 is the year within the
    // century.
    return Cat({Le16(12345),
                {static_cast<uint8_t>(5 | minuteBits), static_cast<uint8_t>(10 | hourBits),
                 static_cast<uint8_t>(15 | (2 << 5)), 12, 26}});
}
// Minute 4, 12.345 s: 10:04:12.345 on the pinned day.
inline std::vector<uint8_t> Cp24(int minuteBits = 0) {
    // Only three octets travel; the hour and the date are absent and have to come from the
    // receiver's clock.
    return Cat({Le16(12345), {static_cast<uint8_t>(4 | minuteBits)}});
}

}  // namespace monitor_bytes

// The first number of an expected point is its table: 0 status, 1 measured, 2 totals. Value and
// quality often share an octet. The single point 0x31 is value 1 with 0x10 (BL) and 0x20 (SB), and
// the double point 0x42 is value 2 with 0x40 (NT).
inline std::vector<MonitorCase> MonitorCases() {
    using namespace monitor_bytes;
    // Holds no marks; a case appends " SU" or " IV" where its tag sets them. Some lines leave out
    // what the point carries: for type 30 neither master's line shows SU, and for type 31 the 104
    // line drops both the quality and IV, which the 101 line keeps.
    const std::string t56 = "2026-12-15 10:05:12.345";
    // The 101 line of type 2 is the exception: it shows only minute and seconds, "04:12.345", as
    // the short tag carries them.
    const std::string t24 = "2026-12-15 10:04:12.345";
    // A counter's sequence number travels in the low five bits of its last octet and is kept in
    // the quality word from this bit up. 0x23 is carry (0x20) with number 3; 0xC1 is invalid
    // (0x80), adjusted (0x40) and number 1.
    const uint32_t seq = kQualitySequenceShift;

    // Step positions hold a seven-bit signed value under the transient bit 0x80: 0xFF is -1 in
    // transit, 0x40 is -64 and 0x3F is 63. In protection events the low two bits are the state and
    // 0x08 is EI, so 0x0A reads as 2 with EI. Start and output octets name one signal per bit:
    // 0x03 is GS SL1, 0x09 is GC CL3. Normalised values are expected as raw integers, so 00 40
    // reads as 16384 and not as 0.5.
    std::vector<MonitorCase> cases = {
        {"SinglePointsSq1",
         1,
         true,
         20,
         {{5, {0x01}}, {6, {0x80}}, {7, {0x31}}},
         {{0, 4, "1", 0, ""},
          {0, 5, "0", QUALITY_IV, ""},
          {0, 6, "1", QUALITY_BL | QUALITY_SB, ""}},
         {"单点遥信: \r\n遥信点号[4]=1 \r\n遥信点号[5]=0 \r\n遥信点号[6]=1 \r\n"},
         {"单点遥信(SQ1)：起始点号=4 数量=3"}},
        {"SinglePointCp24",
         2,
         false,
         3,
         {{8, Cat({{0x01}, Cp24()})}},
         {{0, 7, "1", 0, t24}},
         {"单点遥信(CP24时标): \r\n遥信点号[7]=1 时间=" + t24 + " \r\n"},
         {"SOE(短时标)：点号=7 值=1 时间=04:12.345"}},
        {"DoublePoint",
         3,
         false,
         3,
         {{2, {0x42}}},
         {{0, 1, "2", QUALITY_NT, ""}},
         {"双点遥信: \r\n遥信点号[1]=2 \r\n"},
         {"双点遥信(SQ0)：数量=1"}},
        {"DoublePointCp24InvalidTag",
         4,
         false,
         3,
         {{3, Cat({{0x11}, Cp24(0x80)})}},
         {{0, 2, "1", QUALITY_BL, t24 + " IV"}},
         {"双点遥信(CP24时标): \r\n遥信点号[2]=1 品质=BL 时间=" + t24 + " IV \r\n"},
         {"双点遥信(CP24时标)：点号=2 值=1 品质=BL 时间=" + t24 + " IV"}},
        {"StepPositionsSq1",
         5,
         true,
         20,
         {{0x4010, {0xFF, 0x00}}, {0x4011, {0x3F, 0x01}}},
         {{1, 15, "-1", QUALITY_TRANSIENT, ""}, {1, 16, "63", QUALITY_OV, ""}},
         {"步位置: \r\n遥测点号[15]=-1 品质=T \r\n遥测点号[16]=63 品质=OV \r\n"},
         {"步位置：点号=15 值=-1 品质=T", "步位置：点号=16 值=63 品质=OV",
          "步位置(SQ1)：起始点号=15 数量=2"}},
        {"StepPositionCp24",
         6,
         false,
         3,
         {{0x4012, Cat({{0x40, 0x00}, Cp24()})}},
         {{1, 17, "-64", 0, t24}},
         {"步位置(CP24时标): \r\n遥测点号[17]=-64 时间=" + t24 + " \r\n"},
         {"步位置(CP24时标)：点号=17 值=-64 时间=" + t24}},
        {"Bitstring",
         7,
         false,
         3,
         {{20, {0x78, 0x56, 0x34, 0x12, 0x80}}},
         {{0, 19, "0x12345678", QUALITY_IV, ""}},
         {"32位比特串: \r\n遥信点号[19]=0x12345678 品质=IV \r\n"},
         {"32位比特串：点号=19 值=0x12345678 品质=IV", "32位比特串(SQ0)：数量=1"}},
        {"BitstringCp24",
         8,
         false,
         3,
         {{21, Cat({{0xFF, 0xFF, 0xFF, 0xFF, 0x00}, Cp24()})}},
         {{0, 20, "0xFFFFFFFF", 0, t24}},
         {"32位比特串(CP24时标): \r\n遥信点号[20]=0xFFFFFFFF 时间=" + t24 + " \r\n"},
         {"32位比特串(CP24时标)：点号=20 值=0xFFFFFFFF 时间=" + t24}},
        {"NormalisedSq1",
         9,
         true,
         20,
         {{0x4001, {0x00, 0x40, 0x00}}, {0x4002, {0x00, 0x80, 0x01}}},
         {{1, 0, "16384", 0, ""}, {1, 1, "-32768", QUALITY_OV, ""}},
         {" 遥测: \r\n遥测点号[0]=16384 \r\n遥测点号[1]=-32768 \r\n"},
         {"遥测(SQ1,ASDU9)：起始点号=0 数量=2"}},
        {"NormalisedCp24",
         10,
         false,
         3,
         {{0x4003, Cat({{0x10, 0x00, 0x20}, Cp24()})}},
         {{1, 2, "16", QUALITY_SB, t24}},
         {"归一化遥测(CP24时标): \r\n遥测点号[2]=16 品质=SB 时间=" + t24 + " \r\n"},
         {"归一化遥测(CP24时标)：点号=2 值=16 品质=SB 时间=" + t24}},
        {"Scaled",
         11,
         false,
         3,
         {{0x4004, {0x18, 0xFC, 0x00}}},
         {{1, 3, "-1000", 0, ""}},
         {" 遥测: \r\n遥测点号[3]=-1000 \r\n"},
         {"遥测(SQ0,ASDU11)：数量=1"}},
        {"ScaledCp24",
         12,
         false,
         3,
         {{0x4005, Cat({{0xE8, 0x03, 0x00}, Cp24()})}},
         {{1, 4, "1000", 0, t24}},
         {"标度化遥测(CP24时标): \r\n遥测点号[4]=1000 时间=" + t24 + " \r\n"},
         {"标度化遥测(CP24时标)：点号=4 值=1000 时间=" + t24}},
        {"ShortFloatsSq1",
         13,
         true,
         20,
         {{0x4006, Cat({F32(1.5f), {0x00}})}, {0x4007, Cat({F32(-0.25f), {0x80}})}},
         {{1, 5, "1.500", 0, ""}, {1, 6, "-0.250", QUALITY_IV, ""}},
         {"浮点遥测: \r\n遥测点号[5]=1.500 \r\n遥测点号[6]=-0.250 \r\n"},
         {"短浮点遥测(SQ1)：起始点号=5 数量=2"}},
        {"ShortFloatCp24",
         14,
         false,
         3,
         {{0x4008, Cat({F32(230.25f), {0x40}, Cp24()})}},
         {{1, 7, "230.250", QUALITY_NT, t24}},
         {"短浮点遥测(CP24时标): \r\n遥测点号[7]=230.250 品质=NT 时间=" + t24 + " \r\n"},
         {"短浮点遥测(CP24时标)：点号=7 值=230.250 品质=NT 时间=" + t24}},
        {"Totals",
         15,
         false,
         37,
         {{0x6401, Cat({Le32(123456), {0x23}})}, {0x6402, Cat({Le32(-5), {0xC1}})}},
         {{2, 0, "123456", QUALITY_CARRY | (3u << seq), ""},
          {2, 1, "-5", QUALITY_IV | QUALITY_ADJUSTED | (1u << seq), ""}},
         {"累积量: \r\n[0]=123456 [1]=-5 "},
         {"电能报文(ASDU15,SQ0)：数量=2"}},
        {"TotalsCp24",
         16,
         false,
         37,
         {{0x6403, Cat({Le32(77), {0x05}, Cp24()})}},
         {{2, 2, "77", 5u << seq, t24}},
         {"累积量(CP24时标): \r\n遥脉点号[2]=77 顺序号=5 时间=" + t24 + " \r\n"},
         {"累积量(CP24时标)：点号=2 值=77 顺序号=5 时间=" + t24}},
        {"ProtectionEventCp24",
         17,
         false,
         3,
         {{30, Cat({{0x0A}, Le16(150), Cp24()})}},
         {{0, 29, "2", QUALITY_EI, t24}},
         {"继电保护事件(CP24时标): \r\n遥信点号[29]=2 品质=EI 经过时间=150ms 时间=" + t24 +
          " \r\n"},
         {"继电保护事件(CP24时标)：点号=29 值=2 品质=EI 经过时间=150ms 时间=" + t24}},
        {"ProtectionStartCp24",
         18,
         false,
         3,
         {{31, Cat({{0x03, 0x00}, Le16(250), Cp24()})}},
         {{0, 30, "0x03", 0, t24}},
         {"继电保护成组启动事件(CP24时标): \r\n遥信点号[30]=0x03 启动事件=GS SL1 "
          "持续时间=250ms 时间=" +
          t24 + " \r\n"},
         {"继电保护成组启动事件(CP24时标)：点号=30 值=0x03 启动事件=GS SL1 持续时间=250ms "
          "时间=" +
          t24}},
        {"ProtectionOutputCp24",
         19,
         false,
         3,
         {{32, Cat({{0x09, 0x80}, Le16(40), Cp24()})}},
         {{0, 31, "0x09", QUALITY_IV, t24}},
         {"继电保护成组输出电路(CP24时标): \r\n遥信点号[31]=0x09 品质=IV 输出电路=GC CL3 "
          "动作时间=40ms 时间=" +
          t24 + " \r\n"},
         {"继电保护成组输出电路(CP24时标)：点号=31 值=0x09 品质=IV 输出电路=GC CL3 "
          "动作时间=40ms 时间=" +
          t24}},
        {"NormalisedWithoutQualitySq1",
         21,
         true,
         20,
         {{0x4010, Le16(-300)}, {0x4011, Le16(7)}},
         {{1, 15, "-300", 0, ""}, {1, 16, "7", 0, ""}},
         {"归一化遥测(不带品质): \r\n遥测点号[15]=-300 \r\n遥测点号[16]=7 \r\n"},
         {"遥测(SQ1,ASDU21)：起始点号=15 数量=2"}},
        {"SinglePointCp56",
         30,
         false,
         3,
         {{3, Cat({{0x01}, Cp56(0, 0x80)})}},
         {{0, 2, "1", 0, t56 + " SU"}},
         {"收到单点遥信SOE", "SOE: 点号=2, 值=1, 时间=" + t56},
         {"SOE(CP56)：点号=2 值=1 时间=" + t56}},
        {"DoublePointCp56InvalidTag",
         31,
         false,
         3,
         {{9, Cat({{0x42}, Cp56(0x80)})}},
         {{0, 8, "2", QUALITY_NT, t56 + " IV"}},
         {"收到双点遥信SOE", "SOE: 点号=8, 值=2, 时间=" + t56},
         {"双点遥信(CP56时标)：点号=8 值=2 品质=NT 时间=" + t56 + " IV"}},
        {"StepPositionCp56",
         32,
         false,
         3,
         {{0x4020, Cat({{0x05, 0x00}, Cp56()})}},
         {{1, 31, "5", 0, t56}},
         {"步位置(CP56时标): \r\n遥测点号[31]=5 时间=" + t56 + " \r\n"},
         {"步位置(CP56时标)：点号=31 值=5 时间=" + t56}},
        {"BitstringCp56",
         33,
         false,
         3,
         {{40, Cat({{0x01, 0x00, 0x00, 0x00, 0x00}, Cp56()})}},
         {{0, 39, "0x00000001", 0, t56}},
         {"32位比特串(CP56时标): \r\n遥信点号[39]=0x00000001 时间=" + t56 + " \r\n"},
         {"32位比特串(CP56时标)：点号=39 值=0x00000001 时间=" + t56}},
        {"NormalisedCp56",
         34,
         false,
         3,
         {{0x4021, Cat({Le16(-100), {0x00}, Cp56()})}},
         {{1, 32, "-100", 0, t56}},
         {"归一化遥测(CP56时标): \r\n遥测点号[32]=-100 时间=" + t56 + " \r\n"},
         {"归一化遥测(CP56时标)：点号=32 值=-100 时间=" + t56}},
        {"ScaledCp56",
         35,
         false,
         3,
         {{0x4022, Cat({Le16(321), {0x20}, Cp56()})}},
         {{1, 33, "321", QUALITY_SB, t56}},
         {"标度化遥测(CP56时标): \r\n遥测点号[33]=321 品质=SB 时间=" + t56 + " \r\n"},
         {"标度化遥测(CP56时标)：点号=33 值=321 品质=SB 时间=" + t56}},
        {"ShortFloatsCp56",
         36,
         false,
         3,
         {{0x4023, Cat({F32(49.875f), {0x00}, Cp56(0, 0x80)})},
          {0x4024, Cat({F32(-1e6f), {0x01}, Cp56(0x80)})}},
         {{1, 34, "49.875", 0, t56 + " SU"}, {1, 35, "-1000000.000", QUALITY_OV, t56 + " IV"}},
         {"短浮点遥测(CP56时标): \r\n遥测点号[34]=49.875 时间=" + t56 +
          " SU \r\n遥测点号[35]=-1000000.000 品质=OV 时间=" + t56 + " IV \r\n"},
         {"短浮点遥测(CP56时标)：点号=34 值=49.875 时间=" + t56 + " SU",
          "短浮点遥测(CP56时标)：点号=35 值=-1000000.000 品质=OV 时间=" + t56 + " IV"}},
        {"TotalsCp56",
         37,
         false,
         3,
         {{0x6404, Cat({Le32(4242), {0x44}, Cp56()})}},
         {{2, 3, "4242", QUALITY_ADJUSTED | (4u << seq), t56}},
         {"累积量(CP56时标): \r\n遥脉点号[3]=4242 品质=CA 顺序号=4 时间=" + t56 + " \r\n"},
         {"累积量(CP56时标)：点号=3 值=4242 品质=CA 顺序号=4 时间=" + t56}},
        {"ProtectionEventCp56",
         38,
         false,
         3,
         {{50, Cat({{0x01}, Le16(20), Cp56()})}},
         {{0, 49, "1", 0, t56}},
         {"继电保护事件(CP56时标): \r\n遥信点号[49]=1 经过时间=20ms 时间=" + t56 + " \r\n"},
         {"继电保护事件(CP56时标)：点号=49 值=1 经过时间=20ms 时间=" + t56}},
        {"ProtectionStartCp56",
         39,
         false,
         3,
         {{51, Cat({{0x3F, 0x08}, Le16(30), Cp56()})}},
         {{0, 50, "0x3F", QUALITY_EI, t56}},
         {"继电保护成组启动事件(CP56时标): \r\n遥信点号[50]=0x3F 品质=EI 启动事件=GS SL1 SL2 "
          "SL3 SIE SRD 持续时间=30ms 时间=" +
          t56 + " \r\n"},
         {"继电保护成组启动事件(CP56时标)：点号=50 值=0x3F 品质=EI 启动事件=GS SL1 SL2 SL3 SIE "
          "SRD 持续时间=30ms 时间=" +
          t56}},
        {"ProtectionOutputCp56",
         40,
         false,
         3,
         {{52, Cat({{0x00, 0x00}, Le16(0), Cp56()})}},
         {{0, 51, "0x00", 0, t56}},
         {"继电保护成组输出电路(CP56时标): \r\n遥信点号[51]=0x00 输出电路=无 动作时间=0ms 时间=" +
          t56 + " \r\n"},
         {"继电保护成组输出电路(CP56时标)：点号=51 值=0x00 输出电路=无 动作时间=0ms 时间=" + t56}},
    };

    // Packed single points: object 2 holds status points (2 - 1) * 16 + bit,
    // bits 0 and 15 set, bit 0 changed.
    MonitorCase packed{
        "PackedSinglePoints", 20, false, 3, {{2, {0x01, 0x80, 0x01, 0x00, 0x00}}}, {}, {}, {}};
    // The two protocols report this object differently: the 104 master gives all sixteen points in
    // one string, gathered here, while the 101 master gives a line for each point.
    std::string account = "带变位检出的成组单点遥信: \r\n";
    // The element reads low octet first: 01 80 is the status word 0x8001 and 01 00 the change word
    // 0x0001. Bit 0 therefore gives point 16 with value 1 and the change mark, bit 15 gives point
    // 31 with value 1 unmarked, and the fourteen between are 0.
    for (int bit = 0; bit < 16; ++bit) {
        const std::string value = bit == 0 || bit == 15 ? "1" : "0";
        const std::string point = std::to_string(16 + bit);
        const std::string changed = bit == 0 ? " 变位" : "";
        // The object's one quality octet is 0 and covers all sixteen points; type 20 has no time
        // tag, hence the empty text.
        packed.points.push_back({0, 16 + bit, value, 0, ""});
        account += "遥信点号[" + point + "]=" + value + changed + " \r\n";
        packed.lines101.push_back("带变位检出的成组单点遥信：点号=" + point + " 值=" + value +
                                  changed);
    }
    packed.lines104 = {account};
    // Has to follow the point lines, as the summary comes last. It counts information objects, so
    // it says 1 although sixteen points were decoded.
    packed.lines101.push_back("带变位检出的成组单点遥信(SQ0)：数量=1");
    cases.push_back(packed);
    return cases;
}

// The table a type's values go to.
inline int KindOfType(int ti) {
    // Measured covers step positions, normalised, scaled and float values, including type 21,
    // which has no quality octet.
    switch (ti) {
        case 5:
        case 6:
        case 9:
        case 10:
        case 11:
        case 12:
        case 13:
        case 14:
        case 21:
        case 32:
        case 34:
        case 35:
        case 36:
            return POINT_MEASURED;
        case 15:
        case 16:
        case 37:
            return POINT_TOTALS;
        default:
            // Bitstrings (7, 8, 33) and protection events (17 to 19, 38 to 40) land here with the
            // single and double points. So does an unknown type, which means a new measured or
            // totals type must be listed above.
            return POINT_STATUS;
    }
}

// The value text a master shows for the object of each type that the
// simulators' all-types set sends.
inline std::string AllTypesValue(int ti) {
    // These texts mirror the values the simulators send, so a change on either side needs the
    // other. They are compared as text, so the format counts too: "0.500" would not match "0.5".
    switch (ti) {
        case 1:
        case 2:
        case 17:
        case 30:
        case 31:
            return "1";
        case 3:
        case 4:
        case 38:
            return "2";
        case 5:
            // Negative on purpose: the seven-bit step value must be sign-extended to read as -3.
            return "-3";
        case 6:
            return "5";
        case 7:
            return "0x12345678";
        case 8:
            return "0xA5A5A5A5";
        case 9:
            // The raw 0x4000, half of full scale, shown as an integer like the other normalised
            // types 10, 21 and 34.
            return "16384";
        case 10:
            return "200";
        case 11:
            return "-1200";
        case 12:
            return "-7";
        case 13:
            return "230.250";
        case 14:
            return "0.500";
        case 15:
            return "100000";
        case 16:
            return "77";
        case 18:
            // Two hex digits for protection octets, against eight for bitstrings. 0x21 sets bits 0
            // and 5, the GS and SRD signals.
            return "0x21";
        case 19:
            return "0x0F";
        case 20:
            return "1";  // bit 0 of the packed object
        case 21:
            return "1234";
        case 32:
            return "17";
        case 33:
            // The top bit is set, so the value must be handled as unsigned to keep this text.
            return "0xDEADBEEF";
        case 34:
            return "-100";
        case 35:
            return "321";
        case 36:
            return "49.875";
        case 37:
            return "4242";
        case 39:
            return "0x03";
        case 40:
            return "0x05";
        default:
            // Matches no value text listed here, so comparing against a type without an entry
            // fails visibly instead of passing on an empty string.
            return "?";
    }
}

}  // namespace orvo::test
