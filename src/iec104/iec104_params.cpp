#include "iec104/iec104_params.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <string_view>

#include "runtime/json_params.h"

namespace orvo {
namespace {

bool IsTimerKey(std::string_view key) {
    return key == "t0" || key == "t1" || key == "t2" || key == "t3";
}

std::string_view TrimBlanks(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n\v\f";
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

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
            // Blanks around a hand-typed address are not part of it.
            p.remoteAddr = std::string(TrimBlanks(v.asString()));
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
        } else if (how == ParamRead::Truncated && IsTimerKey(key.name)) {
            // A timer of 2.5 s is not a whole number of seconds: it is refused,
            // never quietly cut to 2.
            wrong(key.name, NotIntegerText(key.name, object[key.name].asDouble()));
        }
    }
    return p;
}

ParamProblems CheckIec104Params(const Iec104Params& p) {
    constexpr int64_t kAddressMax = 0xFFFFFF;  // three octets
    ParamProblems problems;
    // The socket takes an address literal only: anything else is a parameter
    // error here, not a failed connection later.
    in6_addr scratch{};
    if (::inet_pton(AF_INET, p.remoteAddr.c_str(), &scratch) != 1 &&
        ::inet_pton(AF_INET6, p.remoteAddr.c_str(), &scratch) != 1) {
        problems.Add("remote_addr",
                     "参数 remote_addr 的值 \"" + p.remoteAddr + "\" 不是有效的 IP 地址");
    }
    problems.Range("remote_port", p.remotePort, 1, 65535);
    // Common address 0 is not used (and 65535 is the broadcast address, which
    // the device answers as its own).
    problems.Range("pub_addr", p.pubAddr, 1, 65535);
    // The standard's ranges: t0 to t2 up to 255 s, t3 up to 48 h.
    problems.Range("t0", p.t0, 1, 255);
    problems.Range("t1", p.t1, 1, 255);
    problems.Range("t2", p.t2, 1, 255);
    problems.Range("t3", p.t3, 1, 172800);
    problems.Range("k", p.k, 1, 32767);
    problems.Range("w", p.w, 1, 32767);
    // The receiver acknowledges after w I frames at the latest, which the
    // sender's window of k must allow.
    if (p.w >= 1 && p.k >= 1 && p.w <= 32767 && p.k <= 32767 && p.w > p.k) {
        problems.Add("w", OutOfRangeText("w", p.w, "1~" + std::to_string(p.k) + "（不大于 k）"));
    }
    problems.Range("polling_kwh_qoi", p.pollingKwhQoi, 0, 255);
    problems.Range("yx_base_ddr", p.yxBase, 0, kAddressMax);
    problems.Range("yc_base_ddr", p.ycBase, 0, kAddressMax);
    problems.Range("ym_base_ddr", p.ymBase, 0, kAddressMax);
    problems.Range("yk_base_ddr", p.ykBase, 0, kAddressMax);
    problems.Range("yt_base_ddr", p.ytBase, 0, kAddressMax);
    return problems;
}

}  // namespace orvo
