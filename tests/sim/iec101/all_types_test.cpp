// The simulator's objects of every monitor-direction type, CP24 variants
// included, through the pty to the unbalanced master and back as the same
// values, qualities and time tags; a spontaneous change arrives with its cause.

#include <gtest/gtest.h>
#include <poll.h>

#include "iec101/iec101_thread.h"
#include "iec60870/point_format.h"
#include "monitor_type_cases.h"
#include "platform/clock.h"
#include "runtime/config_mgr.h"
#include "runtime/mailbox.h"
#include "runtime/records.h"
#include "runtime/wnd_info.h"
#include "sim/iec101/iec101_outstation.h"

namespace orvo::sim {
namespace {

TEST(SimAllTypes, EveryTypeComesBackThroughTheUnbalancedMaster) {
    Mailbox out, data;
    CWndInfo outReg(VIEW_OUTPUT, &out), dataReg(VIEW_DATA, &data);
    platform::FakeClock clock;

    Iec101SimOptions options;
    options.balanced = false;
    options.objects = AllTypesObjects(true);
    options.spontaneousMs = 1000;
    CIec101Outstation station(options);
    station.SetClock(&clock);
    std::string error;
    ASSERT_TRUE(station.Open(error)) << error;

    Json::Value params;
    params["device"] = station.DevicePath();
    params["is_polling_kwh"] = 1;
    auto master = CreateIec101Master(params);
    master->SetClock(&clock);
    ASSERT_TRUE(master->InitInstance());

    std::vector<PointUpdate> points;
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
    // Fake time in steps of 100 ms; after each, both sides run until quiet.
    auto run = [&](int ms) {
        for (int t = 0; t < ms; t += 100) {
            clock.Advance(100);
            for (int quiet = 0; quiet < 2;) {
                const size_t before = station.ReceivedFrames().size() + master->ReceivedBytes();
                pollfd p{station.ControllerFd(), POLLIN, 0};
                ::poll(&p, 1, 3);
                station.Step();
                master->RunOnce(3);
                quiet = station.ReceivedFrames().size() + master->ReceivedBytes() == before
                            ? quiet + 1
                            : 0;
            }
            for (WindowMessage& m : data.TakeBatch())
                if (auto* u = std::get_if<PointUpdate>(&m.payload)) points.push_back(*u);
        }
    };
    auto allAnswered = [&] {
        for (const SimObject& o : options.objects)
            if (!find(o, SimIsTotals(o.ti) ? 37 : 20)) return false;
        return true;
    };
    for (int i = 0; i < 600 && !allAnswered(); ++i) run(100);

    for (const SimObject& o : options.objects) {
        SCOPED_TRACE(int{o.ti});
        const PointUpdate* u = find(o, SimIsTotals(o.ti) ? 37 : 20);
        ASSERT_NE(u, nullptr);
        EXPECT_STREQ(u->value, test::AllTypesValue(o.ti).c_str());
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
    run(3000);
    const PointUpdate* changed = find(first, 3);
    ASSERT_NE(changed, nullptr);
    EXPECT_STREQ(changed->value, "0");

    master->ExitInstance();
    dataReg.Unregister();
    outReg.Unregister();
}

}  // namespace
}  // namespace orvo::sim
