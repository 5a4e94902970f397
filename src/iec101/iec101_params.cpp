#include "iec101/iec101_params.h"

#include <limits>

#include "runtime/json_params.h"

namespace orvo {

void NormaliseAddressLengths(Iec101Params& params) {
    for (int32_t* len : {&params.link_addr_len, &params.cot_len, &params.pub_addr_len}) {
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
    auto read = [&](const char* key, int32_t& field) {
        ParamRead how = ParamRead::Default;
        field = ReadIntParam(protocol, key, field, &how);
        if (how == ParamRead::FromText || how == ParamRead::WrongType)
            wrong(key, WrongTypeText(key, std::to_string(field)));
    };
    if (!balanced) read("polling_type", p.polling_type);
    read("polling_interval", p.polling_interval);
    if (!balanced) read("polling_delay", p.polling_delay);
    read("collect_data_interval", p.collect_data_interval);
    read("is_polling_kwh", p.is_polling_kwh);
    read("polling_kwh_qoi", p.polling_kwh_qoi);
    read("link_addr_len", p.link_addr_len);
    read("cot_len", p.cot_len);
    read("pub_addr_len", p.pub_addr_len);
    read("link_addr", p.link_addr);
    read("pub_addr", p.pub_addr);
    read("sour_addr", p.sour_addr);
    read("telesignal_base_addr", p.telesignal_base_addr);
    read("telemetry_base_addr", p.telemetry_base_addr);
    read("telectrl_base_addr", p.telectrl_base_addr);
    read("telereg_base_addr", p.telereg_base_addr);
    read("energy_base_addr", p.energy_base_addr);
    read("adjust_tap_base_addr", p.adjust_tap_base_addr);
    read("port", p.port);
    read("baud_rate", p.baud_rate);
    read("data_bits", p.data_bits);
    read("parity", p.parity);
    read("stop_bits", p.stop_bits);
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
    problems.OneOf("baud_rate", p.baud_rate, {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200});
    problems.OneOf("data_bits", p.data_bits, {7, 8});
    problems.OneOf("parity", p.parity, {0, 1, 2});
    problems.OneOf("stop_bits", p.stop_bits, {0, 1, 2});
    problems.OneOf("link_addr_len", p.link_addr_len, {1, 2});
    problems.OneOf("cot_len", p.cot_len, {1, 2});
    problems.OneOf("pub_addr_len", p.pub_addr_len, {1, 2});
    const int linkBytes = p.link_addr_len == 1 ? 1 : 2;
    const int pubBytes = p.pub_addr_len == 1 ? 1 : 2;
    problems.Range("link_addr", p.link_addr, 0, linkBytes == 1 ? 0xFF : 0xFFFF);
    problems.Range("pub_addr", p.pub_addr, 0, pubBytes == 1 ? 0xFF : 0xFFFF);
    if (p.cot_len == 2) problems.Range("sour_addr", p.sour_addr, 0, 0xFF);
    // A period of 0 would run the link routine, or interrogate, on every pass.
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    problems.Range("polling_interval", p.polling_interval, 1, kMax);
    problems.Range("polling_delay", p.polling_delay, 0, kMax);
    problems.Range("collect_data_interval", p.collect_data_interval, 1, kMax);
    problems.Range("polling_kwh_qoi", p.polling_kwh_qoi, 0, 255);
    // The object address has two octets.
    problems.Range("telesignal_base_addr", p.telesignal_base_addr, 0, 0xFFFF);
    problems.Range("telemetry_base_addr", p.telemetry_base_addr, 0, 0xFFFF);
    problems.Range("telectrl_base_addr", p.telectrl_base_addr, 0, 0xFFFF);
    problems.Range("telereg_base_addr", p.telereg_base_addr, 0, 0xFFFF);
    problems.Range("energy_base_addr", p.energy_base_addr, 0, 0xFFFF);
    problems.Range("adjust_tap_base_addr", p.adjust_tap_base_addr, 0, 0xFFFF);
    return problems;
}

}  // namespace orvo
