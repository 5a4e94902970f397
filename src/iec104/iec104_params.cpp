#include "iec104/iec104_params.h"

#include "runtime/json_params.h"

namespace orvo {

std::string WrongTypeText(std::string_view key, std::string_view value) {
    std::string s = "参数 ";
    s.append(key);
    s.append(" 的类型不正确, 已使用 ");
    s.append(value);
    return s;
}

Iec104Params ReadIec104Params(const Json::Value& object,
                              const std::function<void(const std::string&)>& complain) {
    Iec104Params p;
    if (!object.isObject()) return p;

    if (object.isMember("remote_addr") && !object["remote_addr"].isNull()) {
        const Json::Value& v = object["remote_addr"];
        if (v.isString()) {
            p.remoteAddr = v.asString();
        } else if (complain) {
            complain(WrongTypeText("remote_addr", p.remoteAddr));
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
        if ((how == ParamRead::FromText || how == ParamRead::WrongType) && complain) {
            complain(WrongTypeText(key.name, std::to_string(value)));
        }
    }
    return p;
}

}  // namespace orvo
