#pragma once
// The IEC 104 master's parameters (the `iec104_master` object of the parameter
// file) with their defaults.

#include <json/value.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/json_params.h"
#include "runtime/param_table.h"

namespace orvo {

// Every integer's default comes from Iec104ParamRows().
struct Iec104Params {
    Iec104Params();

    std::string remoteAddr = kDefaultRemoteAddr;
    int32_t remotePort;
    int32_t pubAddr;
    int32_t t0;  // s
    int32_t t1;  // s
    int32_t t2;  // s: the wait for TESTFR_CON
    int32_t t3;  // s
    // s: received I-frames are acknowledged at the latest this long after the
    // oldest of them, fewer than w or not
    int32_t t2Ack;
    int32_t k;
    int32_t w;
    int32_t pollingInterval;     // s
    int32_t pollingKwhInterval;  // s
    int32_t pollingKwhQoi;
    int32_t yxBase;
    int32_t ycBase;
    int32_t ymBase;
    int32_t ykBase;
    int32_t ytBase;

    // TLS (off by default). Paths of PEM files; the passphrase is kept as
    // typed and never shown or logged.
    int32_t tlsEnabled;
    int32_t tlsRekeyS;  // s; 0: the keys are never renewed
    std::string tlsCa;
    std::string tlsCert;
    std::string tlsKey;
    std::string tlsKeyPassword;
    std::string tlsPeerName;

    static constexpr const char* kDefaultRemoteAddr = "192.168.17.1";

    bool operator==(const Iec104Params&) const = default;
};

// The integer keys of the `iec104_master` object, in the order they are read
// and checked. "remote_addr" is the one text key.
std::span<const IntParamRow<Iec104Params>> Iec104ParamRows();

// The TLS text keys of the `iec104_master` object (all empty by default).
struct TextParamRow {
    const char* key;
    std::string Iec104Params::*member;
};
std::span<const TextParamRow> Iec104TlsTextRows();

// Reads `object` (the `iec104_master` value; anything but an object gives every
// default). A key that is absent or null keeps its default; an absent t2_ack
// is lowered below t1 where t1 is that short, as files older than the key
// hold such values. A value of the wrong
// type never stops the read: text gives its leading integer, other types the
// default, and `complain` receives a line naming the key (and `wrongKeys`,
// when given, the key).
Iec104Params ReadIec104Params(const Json::Value& object,
                              const std::function<void(const std::string&)>& complain,
                              std::vector<std::string>* wrongKeys = nullptr);

// Values the master cannot use as they are: a port, timer or window of 0, a
// common address or base address that does not fit its field, a qualifier
// beyond one octet.
ParamProblems CheckIec104Params(const Iec104Params& params);

}  // namespace orvo
