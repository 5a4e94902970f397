#pragma once
// The IEC 104 master's parameters (the `iec104_master` object of the parameter
// file) with their defaults.

#include <json/value.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/json_params.h"

namespace orvo {

struct Iec104Params {
    std::string remoteAddr = "192.168.17.1";
    int32_t remotePort = 2404;
    int32_t pubAddr = 1;
    int32_t t0 = 10;
    int32_t t1 = 30;
    int32_t t2 = 5;
    int32_t t3 = 15;
    int32_t k = 12;
    int32_t w = 8;
    int32_t pollingInterval = 60;
    int32_t pollingKwhInterval = 2;
    int32_t pollingKwhQoi = 5;
    int32_t yxBase = 1;
    int32_t ycBase = 16385;
    int32_t ymBase = 25601;
    int32_t ykBase = 24577;
    int32_t ytBase = 25089;

    bool operator==(const Iec104Params&) const = default;
};

// Reads `object` (the `iec104_master` value; anything but an object gives every
// default). A key that is absent or null keeps its default. A value of the wrong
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
