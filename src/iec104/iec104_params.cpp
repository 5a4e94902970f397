#include "iec104/iec104_params.h"

#include "runtime/json_params.h"

namespace orvo {

Iec104Params ReadIec104Params(const Json::Value& object,
                              const std::function<void(const std::string&)>& complain,
                              std::vector<std::string>* wrongKeys) {
    auto wrong = [&](const char* key, const std::string& line) {
        if (complain) complain(line);
        if (wrongKeys) wrongKeys->push_back(key);
    };
    Iec104Params p;
    if (!object.isObject()) return p;

    if (object.isMember("remote_addr") && !object["remote_addr"].isNull()) {
        const Json::Value& v = object["remote_addr"];
        if (v.isString()) {
            p.remoteAddr = v.asString();
        } else {
            wrong("remote_addr", WrongTypeText("remote_addr", p.remoteAddr));
        }
    }
    struct Key {
        const char* name;
        int32_t Iec104Params::*field;
    };
    static const Key kKeys[] = {
        {"remote_port", &Iec104Params::remotePort},
        {"pub_addr", &Iec104Params::pubAddr},
        {"t0", &Iec104Params::t0},
        {"t1", &Iec104Params::t1},
        {"t2", &Iec104Params::t2},
        {"t3", &Iec104Params::t3},
        {"k", &Iec104Params::k},
        {"w", &Iec104Params::w},
        {"polling_interval", &Iec104Params::pollingInterval},
        {"polling_kwh_interval", &Iec104Params::pollingKwhInterval},
        {"polling_kwh_qoi", &Iec104Params::pollingKwhQoi},
        {"yx_base_ddr", &Iec104Params::yxBase},
        {"yc_base_ddr", &Iec104Params::ycBase},
        {"ym_base_ddr", &Iec104Params::ymBase},
        {"yk_base_ddr", &Iec104Params::ykBase},
        {"yt_base_ddr", &Iec104Params::ytBase},
    };
    for (const Key& key : kKeys) {
        ParamRead how = ParamRead::Default;
        int32_t value = ReadIntParam(object, key.name, p.*key.field, &how);
        p.*key.field = value;
        if (how == ParamRead::FromText || how == ParamRead::WrongType) {
            wrong(key.name, WrongTypeText(key.name, std::to_string(value)));
        }
    }
    return p;
}

ParamProblems CheckIec104Params(const Iec104Params& p) {
    constexpr int64_t kAddressMax = 0xFFFFFF;  // three octets
    ParamProblems problems;
    problems.Range("remote_port", p.remotePort, 1, 65535);
    problems.Range("pub_addr", p.pubAddr, 0, 65535);
    // The standard's ranges: t0 to t2 up to 255 s, t3 up to 48 h.
    problems.Range("t0", p.t0, 1, 255);
    problems.Range("t1", p.t1, 1, 255);
    problems.Range("t2", p.t2, 1, 255);
    problems.Range("t3", p.t3, 1, 172800);
    problems.Range("k", p.k, 1, 32767);
    problems.Range("w", p.w, 1, 32767);
    problems.Range("polling_kwh_qoi", p.pollingKwhQoi, 0, 255);
    problems.Range("yx_base_ddr", p.yxBase, 0, kAddressMax);
    problems.Range("yc_base_ddr", p.ycBase, 0, kAddressMax);
    problems.Range("ym_base_ddr", p.ymBase, 0, kAddressMax);
    problems.Range("yk_base_ddr", p.ykBase, 0, kAddressMax);
    problems.Range("yt_base_ddr", p.ytBase, 0, kAddressMax);
    return problems;
}

}  // namespace orvo
