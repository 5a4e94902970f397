#pragma once
// Parameters and link state shared by both 101 masters.

#include <json/value.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/json_params.h"

namespace orvo {

// The 23 integers of a 101 master, in file order, plus the serial device that
// overrides the COM number when it is not empty.
struct Iec101Params {
    int32_t polling_type = 0;           // 0 answer-driven, other fixed-interval (unbalanced only)
    int32_t polling_interval = 1000;    // ms
    int32_t polling_delay = 300;        // ms
    int32_t collect_data_interval = 1;  // minutes
    int32_t is_polling_kwh = 0;
    int32_t polling_kwh_qoi = 5;
    int32_t link_addr_len = 2;
    int32_t cot_len = 2;
    int32_t pub_addr_len = 2;
    int32_t link_addr = 1;
    int32_t pub_addr = 1;
    int32_t sour_addr = 0;
    int32_t telesignal_base_addr = 1;
    int32_t telemetry_base_addr = 0x4001;
    int32_t telectrl_base_addr = 0x6001;
    int32_t telereg_base_addr = 0x6201;
    int32_t energy_base_addr = 0x6401;
    int32_t adjust_tap_base_addr = 0x6601;
    int32_t port = 1;
    int32_t baud_rate = 9600;
    int32_t data_bits = 8;
    int32_t parity = 0;
    int32_t stop_bits = 0;
    std::string device;  // e.g. "/dev/ttyUSB0"; empty: /dev/ttyS{port-1}

    bool operator==(const Iec101Params&) const = default;
};

// Link address, cause and common address lengths other than 1 or 2 become 2.
void NormaliseAddressLengths(Iec101Params& params);

// Fills the parameters from a protocol's object of the parameter file
// ("iec101_master" or "ph101_master"). Missing keys, a non-object and values
// of no usable type keep the defaults; other numbers are truncated toward
// zero; text is read as its leading integer. The balanced master does not read
// polling_type and polling_delay. The 1-or-2 rule is applied.
Iec101Params ReadIec101Params(const Json::Value& protocol, bool balanced);
// The same without the 1-or-2 rule (the values as the file gives them, for
// CheckIec101Params); a value of the wrong type gives `complain` a red line
// and its key to `wrongKeys`.
Iec101Params ReadIec101ParamsAsGiven(const Json::Value& protocol, bool balanced,
                                     const std::function<void(const std::string&)>& complain,
                                     std::vector<std::string>* wrongKeys = nullptr);

// Values the master cannot use as they are: line settings the port does not
// have, field lengths other than 1 or 2, addresses that do not fit their
// field, timers that would fire on every pass.
ParamProblems CheckIec101Params(const Iec101Params& params);

// Link state of a master thread; all zero when reset. Timers are milliseconds,
// advanced by Poll.
struct Iec101LinkState {
    bool linkUp = false;             // commands are allowed
    bool fcvFlag = false;            // FCV set in primary frames
    bool fcbToggle = false;          // flipped for each primary frame built
    bool acd = false;                // the last secondary frame announced class 1 data
    int32_t initStep = 0;            // link procedure progress while down
    int64_t interrogationTimer = 0;  // since the last general interrogation
    int64_t sinceSendTimer = 0;      // since the last send (or the last check)
    int64_t sinceReceiveTimer = 0;   // since the last received frame
    int64_t idleTimer = 0;           // since the last received frame (balanced)
};

}  // namespace orvo
