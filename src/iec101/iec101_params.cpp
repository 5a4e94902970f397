#include "iec101/iec101_params.h"

#include <array>
#include <iterator>
#include <limits>
#include <string_view>

#include "runtime/json_params.h"

namespace orvo {
namespace {

using Row = IntParamRow<Iec101Params>;
using P = Iec101Params;

constexpr int32_t kBaudRates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
constexpr int32_t kDataBits[] = {7, 8};
constexpr int32_t kParities[] = {0, 1, 2};   // none, odd, even
constexpr int32_t kStopBits[] = {0, 1, 2};   // 1, 1.5, 2
constexpr int32_t kFieldLengths[] = {1, 2};  // octets
constexpr int64_t kPeriodMax = std::numeric_limits<int32_t>::max();
constexpr ParamLimit kObjectAddress{0, 0xFFFF};  // the object address has two octets

// Rows in the order of the check's lines: the line settings, the field
// lengths, the addresses that must fit them, the periods, the rest.
constexpr Row kUnbalancedRows[] = {
    {.key = "port", .member = &P::port, .def = 1},
    {.key = "baud_rate", .member = &P::baudRate, .def = 9600, .unit = "bit/s", .oneOf = kBaudRates},
    {.key = "data_bits", .member = &P::dataBits, .def = 8, .oneOf = kDataBits},
    {.key = "parity", .member = &P::parity, .def = 0, .oneOf = kParities},
    {.key = "stop_bits", .member = &P::stopBits, .def = 0, .oneOf = kStopBits},
    {.key = "link_addr_len", .member = &P::linkAddrLen, .def = 2, .oneOf = kFieldLengths},
    {.key = "cot_len", .member = &P::cotLen, .def = 2, .oneOf = kFieldLengths},
    {.key = "pub_addr_len", .member = &P::pubAddrLen, .def = 2, .oneOf = kFieldLengths},
    {.key = "link_addr",
     .member = &P::linkAddr,
     .def = 1,
     .limit = {0, 0xFFFF},
     .sizedBy = &P::linkAddrLen,
     .limitOneOctet = {0, 0xFF}},
    // The common address: 0 is not used, and the field's highest value is the
    // broadcast address, which names no one station.
    {.key = "pub_addr",
     .member = &P::pubAddr,
     .def = 1,
     .limit = {1, 0xFFFE},
     .sizedBy = &P::pubAddrLen,
     .limitOneOctet = {1, 0xFE}},
    // Without a second cause octet no originator address is sent.
    {.key = "sour_addr",
     .member = &P::sourAddr,
     .def = 0,
     .limit = {0, 0xFF},
     .sizedBy = &P::cotLen,
     .limitOneOctet = kAnyInt32},
    {.key = "polling_type", .member = &P::pollingType, .def = 0},
    // A period of 0 would run the link routine, or interrogate, on every pass.
    {.key = "polling_interval",
     .member = &P::pollingInterval,
     .def = 1000,
     .limit = {1, kPeriodMax},
     .unit = "毫秒"},
    {.key = "polling_delay",
     .member = &P::pollingDelay,
     .def = 300,
     .limit = {0, kPeriodMax},
     .unit = "毫秒"},
    {.key = "collect_data_interval",
     .member = &P::collectDataInterval,
     .def = 1,
     .limit = {1, kPeriodMax},
     .unit = "分钟"},
    {.key = "is_polling_kwh", .member = &P::isPollingKwh, .def = 0},
    {.key = "polling_kwh_qoi", .member = &P::pollingKwhQoi, .def = 5, .limit = {0, 255}},
    {.key = "telesignal_base_addr",
     .member = &P::telesignalBaseAddr,
     .def = 1,
     .limit = kObjectAddress},
    {.key = "telemetry_base_addr",
     .member = &P::telemetryBaseAddr,
     .def = 0x4001,
     .limit = kObjectAddress},
    {.key = "telectrl_base_addr",
     .member = &P::telectrlBaseAddr,
     .def = 0x6001,
     .limit = kObjectAddress},
    {.key = "telereg_base_addr",
     .member = &P::teleregBaseAddr,
     .def = 0x6201,
     .limit = kObjectAddress},
    {.key = "energy_base_addr",
     .member = &P::energyBaseAddr,
     .def = 0x6401,
     .limit = kObjectAddress},
    {.key = "adjust_tap_base_addr",
     .member = &P::adjustTapBaseAddr,
     .def = 0x6601,
     .limit = kObjectAddress},
};

// The balanced master does not poll: it has no polling type and no delay.
constexpr bool UnbalancedOnly(std::string_view key) {
    return key == "polling_type" || key == "polling_delay";
}

constexpr auto kBalancedRows = [] {
    std::array<Row, std::size(kUnbalancedRows) - 2> rows{};
    size_t n = 0;
    for (const Row& row : kUnbalancedRows) {
        if (!UnbalancedOnly(row.key)) rows[n++] = row;
    }
    return rows;
}();

}  // namespace

Iec101Params::Iec101Params() {
    ApplyDefaults(Iec101ParamRows(false), *this);
}

std::span<const IntParamRow<Iec101Params>> Iec101ParamRows(bool balanced) {
    if (balanced) return kBalancedRows;
    return kUnbalancedRows;
}

void NormaliseAddressLengths(Iec101Params& params) {
    for (int32_t* len : {&params.linkAddrLen, &params.cotLen, &params.pubAddrLen}) {
        if (*len != 1 && *len != 2) *len = 2;
    }
}

Iec101Params ReadIec101Params(const Json::Value& protocol, bool balanced) {
    Iec101Params p = ReadIec101ParamsAsGiven(protocol, balanced, {});
    NormaliseAddressLengths(p);
    return p;
}

Iec101Params ReadIec101ParamsAsGiven(const Json::Value& protocol, bool balanced,
                                     const std::function<void(const std::string&)>& complain,
                                     std::vector<std::string>* wrongKeys) {
    Iec101Params p;
    auto wrong = [&](const char* key, const std::string& line) {
        if (complain) complain(line);
        if (wrongKeys) wrongKeys->push_back(key);
    };
    ReadIntRows(Iec101ParamRows(balanced), protocol, p, wrong);
    if (HasParam(protocol, "device")) {
        const Json::Value& device = protocol["device"];
        if (device.isString()) {
            p.device = device.asString();
        } else {
            wrong("device", WrongTypeText("device", "COM 口号"));
        }
    }
    return p;
}

ParamProblems CheckIec101Params(const Iec101Params& p) {
    ParamProblems problems;
    // Both tables check the same rows; the unbalanced one has the polling
    // delay too, whose default any balanced master holds.
    CheckIntRows(Iec101ParamRows(false), p, problems);
    return problems;
}

}  // namespace orvo
