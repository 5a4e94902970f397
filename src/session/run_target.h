#pragma once
// What a run of one protocol position talks to, as the parameter file gives
// it: the IEC 104 device's address and port, or the IEC 101 serial device.
// The window's title, the demo outstation and the headless run read it here.

#include <json/value.h>

#include <optional>
#include <string>

#include "config/point_list.h"
#include "iec101/iec101_params.h"
#include "iec104/iec104_params.h"
#include "runtime/protocol.h"

namespace orvo {

struct RunTarget {
    Protocol protocol = Protocol::Iec104;
    std::string paramPath;               // the parameter file it was read from
    bool fileRead = false;               // the file was there and held a JSON object
    std::optional<Iec104Params> iec104;  // Protocol::Iec104
    std::optional<Iec101Params> iec101;  // both 101 masters

    bool Balanced() const { return protocol == Protocol::Iec101Balanced; }
    // "address:port" of a 104 device, the serial device of a 101 one (its
    // port's device when no path is given).
    std::string Where() const;
    // The base address of each point kind (遥信 ... 遥调), the defaults
    // where the parameters are missing.
    KindBases Bases() const;
};

// From the parameter file's root object (anything else gives every default).
RunTarget RunTargetOf(Protocol protocol, const Json::Value& root);
// Reads the configuration's parameter file.
RunTarget ReadRunTarget(Protocol protocol);

}  // namespace orvo
