// The 104 simulator's default point set, up to the largest orvo-outstation
// serves.

#include <gtest/gtest.h>

#include <set>

#include "sim/iec104/iec104_outstation.h"

namespace orvo::sim {
namespace {

TEST(Iec104PointSet, LargePointSetsKeepEveryAddressApart) {
    for (int n : {8, 3072, 3073, 65535}) {
        std::set<uint32_t> addresses;
        for (const SimObject& p : DefaultPointSet(n)) addresses.insert(p.address);
        EXPECT_EQ(addresses.size(), size_t(n) * 6) << n;
        EXPECT_LE(*addresses.rbegin(), 0xFFFFFFu) << n;
    }
    EXPECT_EQ(DefaultPointSet(8)[16].address, 0x4001u);  // the master's default bases
}

}  // namespace
}  // namespace orvo::sim
