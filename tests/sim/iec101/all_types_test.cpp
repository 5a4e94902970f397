// The simulator's objects of every monitor-direction type, CP24 variants
// included, through the pty to the unbalanced master and back as the same
// values, qualities and time tags; a spontaneous change arrives with its cause.

#include <gtest/gtest.h>

#include "iec60870/point_format.h"
#include "monitor_type_cases.h"
#include "sim/iec101/station_master_fixture.h"

namespace orvo::sim {
namespace {

using SimAllTypes = testing::StationAndMaster;

TEST_F(SimAllTypes, EveryTypeComesBackThroughTheUnbalancedMaster) {
    Iec101SimOptions options;
    options.objects = AllTypesObjects(true);
    options.spontaneousMs = 1000;
    Start(options);

    auto find = [&](const SimObject& o, int cause) -> const PointUpdate* {
        const int kind = test::KindOfType(o.ti);
        const int base = kind == POINT_STATUS ? 1 : kind == POINT_MEASURED ? 0x4001 : 0x6401;
        const int point = (static_cast<int>(o.address) - base) * (o.ti == 20 ? 16 : 1);
        for (const PointUpdate& u : points) {
            if (u.typeId == o.ti && u.kind == kind && u.point == point && u.cause == cause)
                return &u;
        }
        return nullptr;
    };
    auto allAnswered = [&] {
        for (const SimObject& o : options.objects)
            if (!find(o, SimIsTotals(o.ti) ? 37 : 20)) return false;
        return true;
    };
    for (int i = 0; i < 600 && !allAnswered(); ++i) Run(100);

    for (const SimObject& o : options.objects) {
        SCOPED_TRACE(int{o.ti});
        const PointUpdate* u = find(o, SimIsTotals(o.ti) ? 37 : 20);
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(PointValueText(*u), test::AllTypesValue(o.ti));
        EXPECT_EQ(u->quality, o.quality);
        EXPECT_EQ((u->time.flags & TIME_PRESENT) != 0, SimHasTimeTag(o.ti));
        EXPECT_EQ((u->time.flags & TIME_INVALID) != 0, o.time.invalid);
        if (o.time.fixed && (u->time.flags & TIME_CP24) == 0) {
            EXPECT_EQ(PointTimeText(u->time), std::string("2026-05-17 08:30:15.250") +
                                                  (o.time.invalid ? " IV" : "") +
                                                  (o.time.summer ? " SU" : ""));
        }
    }

    // The spontaneous changes go through the set one object a period.
    SimObject first = options.objects.front();
    ChangeSimObject(first);
    Run(3000);
    const PointUpdate* changed = find(first, 3);
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(PointValueText(*changed), "0");
}

}  // namespace
}  // namespace orvo::sim
