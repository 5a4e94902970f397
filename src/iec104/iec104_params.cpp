#include "iec104/iec104_params.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <string_view>

#include "runtime/json_params.h"

namespace orvo {
namespace {

std::string_view TrimBlanks(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n\v\f";
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

using Row = IntParamRow<Iec104Params>;
constexpr int64_t kAddressMax = 0xFFFFFF;  // an object address has three octets
constexpr int32_t kOffOn[] = {0, 1};
constexpr int32_t kDefaultT2Ack = 10;

constexpr Row kRows[] = {
    {.key = "remote_port", .member = &Iec104Params::remotePort, .def = 2404, .limit = {1, 65535}},
    // Two octets: 0 is not used, and 65535 is the broadcast address, which names
    // no one station (every device would answer a broadcast with its own address,
    // and the master would warn of each answer as another station's).
    {.key = "pub_addr", .member = &Iec104Params::pubAddr, .def = 1, .limit = {1, 65534}},
    // The standard's ranges: t0 to t2 up to 255 s, t3 up to 48 h. A timer is a
    // whole number of seconds: 2.5 is refused, never quietly cut to 2.
    {.key = "t0",
     .member = &Iec104Params::t0,
     .def = 10,
     .limit = {1, 255},
     .unit = "秒",
     .whole = true},
    {.key = "t1",
     .member = &Iec104Params::t1,
     .def = 30,
     .limit = {1, 255},
     .unit = "秒",
     .whole = true},
    {.key = "t2",
     .member = &Iec104Params::t2,
     .def = 5,
     .limit = {1, 255},
     .unit = "秒",
     .whole = true},
    {.key = "t3",
     .member = &Iec104Params::t3,
     .def = 15,
     .limit = {1, 172800},
     .unit = "秒",
     .whole = true},
    // The device waits t1 for an acknowledgement of what it sent: ours must
    // come sooner, even when fewer than w I-frames arrived. 0: at once.
    {.key = "t2_ack",
     .member = &Iec104Params::t2Ack,
     .def = kDefaultT2Ack,
     .limit = {0, 254},
     .unit = "秒",
     .whole = true,
     .notAbove = &Iec104Params::t1,
     .notAboveKey = "t1",
     .strictlyBelow = true},
    {.key = "k", .member = &Iec104Params::k, .def = 12, .limit = {1, 32767}},
    // The receiver acknowledges after w I frames at the latest, which the
    // sender's window of k must allow.
    {.key = "w",
     .member = &Iec104Params::w,
     .def = 8,
     .limit = {1, 32767},
     .notAbove = &Iec104Params::k,
     .notAboveKey = "k"},
    // 0 or less: one interrogation after the link comes up, none later.
    {.key = "polling_interval", .member = &Iec104Params::pollingInterval, .def = 60, .unit = "秒"},
    // 0 or less: no counter interrogation.
    {.key = "polling_kwh_interval",
     .member = &Iec104Params::pollingKwhInterval,
     .def = 2,
     .unit = "秒"},
    {.key = "polling_kwh_qoi", .member = &Iec104Params::pollingKwhQoi, .def = 5, .limit = {0, 255}},
    {.key = "yx_base_ddr", .member = &Iec104Params::yxBase, .def = 1, .limit = {0, kAddressMax}},
    {.key = "yc_base_ddr",
     .member = &Iec104Params::ycBase,
     .def = 16385,
     .limit = {0, kAddressMax}},
    {.key = "ym_base_ddr",
     .member = &Iec104Params::ymBase,
     .def = 25601,
     .limit = {0, kAddressMax}},
    {.key = "yk_base_ddr",
     .member = &Iec104Params::ykBase,
     .def = 24577,
     .limit = {0, kAddressMax}},
    {.key = "yt_base_ddr",
     .member = &Iec104Params::ytBase,
     .def = 25089,
     .limit = {0, kAddressMax}},
    {.key = "tls_enabled", .member = &Iec104Params::tlsEnabled, .def = 0, .oneOf = kOffOn},
    // Renewing the keys hourly bounds what one key protects; a day at most.
    {.key = "tls_rekey_s",
     .member = &Iec104Params::tlsRekeyS,
     .def = 3600,
     .limit = {0, 86400},
     .unit = "秒",
     .whole = true},
};

constexpr TextParamRow kTlsTextRows[] = {
    {"tls_ca", &Iec104Params::tlsCa},
    {"tls_cert", &Iec104Params::tlsCert},
    {"tls_key", &Iec104Params::tlsKey},
    {"tls_key_password", &Iec104Params::tlsKeyPassword},
    {"tls_peer_name", &Iec104Params::tlsPeerName},
};

}  // namespace

Iec104Params::Iec104Params() {
    ApplyDefaults(Iec104ParamRows(), *this);
}

std::span<const IntParamRow<Iec104Params>> Iec104ParamRows() {
    return kRows;
}

std::span<const TextParamRow> Iec104TlsTextRows() {
    return kTlsTextRows;
}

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
    for (const TextParamRow& row : kTlsTextRows) {
        const Json::Value& v = object[row.key];
        if (v.isNull()) continue;
        if (v.isString()) {
            // Blanks around a hand-typed path or name are not part of it; a
            // passphrase is taken exactly as typed.
            const std::string text = v.asString();
            p.*row.member =
                row.member == &Iec104Params::tlsKeyPassword ? text : std::string(TrimBlanks(text));
        } else {
            // The value is not repeated: it may be the passphrase.
            wrong(row.key, WrongTypeText(row.key, "空值"));
        }
    }
    ReadIntRows(Iec104ParamRows(), object, p, wrong);
    if (object["t2_ack"].isNull() && p.t1 >= 1 && p.t1 <= 255 && p.t2Ack >= p.t1) {
        // A file from before the key, with a t1 of 10 s or less: it must go on
        // working, so the acknowledgement comes just before t1 runs out.
        p.t2Ack = p.t1 - 1;
    }
    return p;
}

ParamProblems CheckIec104Params(const Iec104Params& p) {
    ParamProblems problems;
    // The socket takes an address literal only: anything else is a parameter
    // error here, not a failed connection later.
    in6_addr scratch{};
    if (::inet_pton(AF_INET, p.remoteAddr.c_str(), &scratch) != 1 &&
        ::inet_pton(AF_INET6, p.remoteAddr.c_str(), &scratch) != 1) {
        problems.Add("remote_addr",
                     "参数 remote_addr 的值 \"" + p.remoteAddr + "\" 不是有效的 IP 地址");
    }
    CheckIntRows(Iec104ParamRows(), p, problems);
    if (p.tlsEnabled == 1) {
        // Without a trusted CA no device could ever be accepted; a certificate
        // without its key (or the reverse) cannot be offered.
        if (TrimBlanks(p.tlsCa).empty()) {
            problems.Add("tls_ca", "参数 tls_ca 为空：启用 TLS 时须给出 CA 证书文件或目录");
        }
        if (TrimBlanks(p.tlsCert).empty() != TrimBlanks(p.tlsKey).empty()) {
            problems.Add(TrimBlanks(p.tlsCert).empty() ? "tls_cert" : "tls_key",
                         "参数 tls_cert 与 tls_key 须同时给出（本端证书及其私钥）");
        }
    }
    return problems;
}

}  // namespace orvo
