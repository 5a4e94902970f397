#pragma once
// What the application layer needs of a master's link: a way to send one
// ASDU, whether it may send now, and the field lengths its ASDUs have. The
// 104 master puts the ASDU in an I-frame, the 101 masters in a variable
// FT1.2 frame; the layer never knows which.

#include <cstddef>
#include <cstdint>

#include "iec60870/command_encoding.h"

namespace orvo {

// How a send went: written (or held by the link to go later), or not, with
// the medium that failed for the red line ("串口"; empty for the network).
struct AsduSendResult {
    bool written = false;
    const char* medium = "";
};

class IAsduLink {
public:
    virtual ~IAsduLink() = default;
    virtual AsduSendResult SendAsdu(const uint8_t* asdu, size_t size) = 0;
    // The link is up and carries user data (104: data transfer started).
    virtual bool MaySend() const = 0;
    // Cause, common address and object address octets.
    virtual iec60870::AsduLayout Layout() const = 0;
    // The originator and common address the master's commands carry.
    virtual iec60870::CommandTarget Station() const = 0;
};

}  // namespace orvo
