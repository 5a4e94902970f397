#include "iec101/iec101_params.h"

#include "runtime/json_params.h"

namespace orvo {

void NormaliseAddressLengths(Iec101Params& params) {
    for (int32_t* len : {&params.link_addr_len, &params.cot_len, &params.pub_addr_len}) {
        if (*len != 1 && *len != 2) *len = 2;
    }
}

Iec101Params ReadIec101Params(const Json::Value& protocol, bool balanced) {
    Iec101Params p;
    auto read = [&](const char* key, int32_t& field) {
        field = ReadIntParam(protocol, key, field);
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
    if (protocol.isObject()) {
        const Json::Value& device = protocol["device"];
        if (device.isString()) p.device = device.asString();
    }
    NormaliseAddressLengths(p);
    return p;
}

}  // namespace orvo
