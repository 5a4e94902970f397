#pragma once
// Parameters and link state shared by both 101 masters.

#include <json/value.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "runtime/json_params.h"
#include "runtime/param_table.h"

namespace orvo {

// The 23 integers of a 101 master, plus the serial device that overrides the
// COM number when it is not empty. Every integer's default comes from
// Iec101ParamRows().
struct Iec101Params {
    Iec101Params();

    int32_t pollingType;          // 0 answer-driven, other fixed-interval (unbalanced only)
    int32_t pollingInterval;      // ms
    int32_t pollingDelay;         // ms
    int32_t collectDataInterval;  // minutes
    int32_t isPollingKwh;
    int32_t pollingKwhQoi;
    int32_t linkAddrLen;
    int32_t cotLen;
    int32_t pubAddrLen;
    int32_t linkAddr;
    int32_t pubAddr;
    int32_t sourAddr;
    int32_t telesignalBaseAddr;
    int32_t telemetryBaseAddr;
    int32_t telectrlBaseAddr;
    int32_t teleregBaseAddr;
    int32_t energyBaseAddr;
    int32_t adjustTapBaseAddr;
    int32_t port;
    int32_t baudRate;
    int32_t dataBits;
    int32_t parity;
    int32_t stopBits;
    std::string device;  // e.g. "/dev/ttyUSB0"; empty: /dev/ttyS{port-1}

    bool operator==(const Iec101Params&) const = default;
};

// The integer keys of a 101 master's object, in the order they are read and
// checked; the balanced master has no polling_type and polling_delay.
// "device" is the one text key.
std::span<const IntParamRow<Iec101Params>> Iec101ParamRows(bool balanced);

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
