#pragma once
// Numeric addresses as the tool checks them before it listens or connects.

#include <string>

namespace orvo::platform {

// True for a numeric IPv4 address in 127.0.0.0/8 or the IPv6 loopback
// address in any of its spellings. Names are not looked up: "localhost" is false.
bool IsLoopbackAddress(const std::string& address);

}  // namespace orvo::platform
