#include "platform/net_address.h"

#include <gtest/gtest.h>

namespace orvo::platform {
namespace {

TEST(NetAddress, LoopbackIsTheWholeOf127AndTheIpv6LoopbackInAnySpelling) {
    const struct {
        const char* address;
        bool loopback;
    } cases[] = {
        {"127.0.0.1", true},
        {"127.255.0.9", true},
        {"::1", true},
        {"0:0:0:0:0:0:0:1", true},
        {"192.168.17.1", false},  // the default device address is checked as a value only
        {"128.0.0.1", false},
        {"126.255.255.255", false},
        {"::", false},
        {"::ffff:127.0.0.1", false},  // IPv4-mapped: reached over IPv6, not loopback
        {"localhost", false},         // names are not looked up
        {"", false},
        {"127.0.0", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsLoopbackAddress(c.address), c.loopback) << c.address;
}

}  // namespace
}  // namespace orvo::platform
