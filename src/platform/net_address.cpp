/*
 * Parses the text as IPv4, then as IPv6; for IPv4 the shift leaves the first byte, 127 in
 * 127.0.0.1.
 */
#include "platform/net_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace orvo::platform {

bool IsLoopbackAddress(const std::string& address) {
    in_addr v4{};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return inet_pton(AF_INET6, address.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

}  // namespace orvo::platform
