/*
 * Checks the way of a trend value from a point update to the chart and the CSV file. A
 * TrendRecorder takes updates for subscribed points and, at Drain, moves them into one SampleRing
 * for each point; Decimate then condenses a ring into columns, and WriteTrendCsv merges several
 * rings into rows. Decimate is held against BruteForce, which is slow but plain, on random series
 * that are in order, out of order or wrapped. The recorder tests must drain before they look at a
 * series, since posted values only wait until then.
 */
#include "runtime/trend_series.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <sstream>

#include "iec60870/information_objects.h"
#include "platform/local_time.h"
#include "runtime/records.h"
#include "runtime/trend_recorder.h"
#include "runtime/wnd_info.h"
#include "support/short_float.h"

namespace orvo::trend {
namespace {

Sample At(int64_t t, double v, uint32_t quality = 0) {
    Sample s;
    s.t = t;
    s.value = v;
    s.quality = quality;
    return s;
}

// Column c of [t0, t1) over w columns holds the times t with
// c * (t1 - t0) <= (t - t0) * w < (c + 1) * (t1 - t0).
struct Reference {
    bool any = false;
    double min = 0, max = 0, first = 0, last = 0;
    uint32_t count = 0, invalid = 0;
};
std::vector<Reference> BruteForce(const std::vector<Sample>& samples, int64_t t0, int64_t t1,
                                  int w) {
    // Goes through all samples once for each column, so the cost is samples times width, and the
    // order of the samples does not matter for finding the right column.
    std::vector<Reference> cols(static_cast<size_t>(w));
    for (int c = 0; c < w; ++c) {
        Reference& r = cols[static_cast<size_t>(c)];
        int64_t firstT = 0, lastT = 0;
        for (const Sample& s : samples) {
            // Both sides are multiplied out instead of divided, so no rounding can move a sample
            // over a column edge. For [0, 100) over 10 columns, t = 9 scales to 90 and stays in
            // column 0, which ends at 100; t = 10 scales to 100 and opens column 1.
            const int64_t scaled = (s.t - t0) * w;
            const int64_t lo = int64_t{c} * (t1 - t0);
            const int64_t hi = int64_t{c + 1} * (t1 - t0);
            if (s.t < t0 || s.t >= t1 || scaled < lo || scaled >= hi) continue;
            // Equal times are common in these series. The strict comparison keeps the sample
            // pushed earliest as first, while the >= below lets the one pushed latest become last.
            if (!r.any || s.t < firstT) {
                r.first = s.value;
                firstT = s.t;
            }
            if (!r.any || s.t >= lastT) {
                r.last = s.value;
                lastT = s.t;
            }
            r.min = r.any ? std::min(r.min, s.value) : s.value;
            r.max = r.any ? std::max(r.max, s.value) : s.value;
            // Set only after the comparisons above, which use it to tell the first sample of a
            // column from the later ones.
            r.any = true;
            ++r.count;
            // An invalid sample still counts and still takes part in min, max, first and last.
            if (s.quality & QUALITY_IV) ++r.invalid;
        }
    }
    return cols;
}

TEST(TrendDecimation, MatchesBruteForceOnRandomSeries) {
    // The fixed seed gives the same engine output on each run, so a failure can be repeated.
    std::mt19937_64 rng(20261215);
    struct Case {
        bool ordered;
        size_t capacity;  // smaller than the samples: the ring has wrapped
        int samples;
        int width;
    };
    // The extremes are 40 samples over 1000 columns, where most columns stay empty, and 64 samples
    // in a ring of 64 with a single column, full but not yet wrapped.
    const Case cases[] = {
        {true, 5000, 3000, 97},  {true, 1000, 3000, 640}, {false, 5000, 3000, 97},
        {false, 700, 2500, 333}, {true, 4000, 40, 1000},  {false, 64, 64, 1},
    };
    for (const Case& c : cases) {
        SampleRing ring(c.capacity);
        std::vector<Sample> all;
        int64_t t = 1'000'000;
        // A step of 0 makes duplicate times without breaking the order; a jump may go back by up
        // to 3000.
        std::uniform_int_distribution<int64_t> step(0, 50);
        std::uniform_int_distribution<int64_t> jump(-3000, 3000);
        std::normal_distribution<double> value(10.0, 25.0);
        std::bernoulli_distribution bad(0.1);
        for (int i = 0; i < c.samples; ++i) {
            t += c.ordered ? step(rng) : jump(rng);
            all.push_back(At(t, value(rng), bad(rng) ? QUALITY_IV : 0u));
            ring.Push(all.back());
        }
        // The ring keeps the newest samples, so the reference must see the same tail: of 3000
        // pushed into a capacity of 1000, the last 1000.
        const std::vector<Sample> held(all.end() - static_cast<long>(ring.Size()), all.end());
        // A random walk may by chance leave a sorted remainder, and the ring must then report
        // itself ordered too. Equal neighbours count as ordered.
        EXPECT_EQ(ring.Ordered(),
                  c.ordered || std::is_sorted(held.begin(), held.end(),
                                              [](auto& a, auto& b) { return a.t < b.t; }));
        // In an unordered ring the oldest time can sit anywhere, so the range comes from MinTime
        // and MaxTime, not from the ends. The window's end is exclusive, hence hi + 1 to include
        // the newest sample.
        const int64_t lo = ring.MinTime(), hi = ring.MaxTime();
        // The whole range, and a window cutting into it on both sides.
        const std::pair<int64_t, int64_t> windows[] = {{lo, hi + 1},
                                                       {lo + (hi - lo) / 3, hi - (hi - lo) / 4}};
        for (auto [t0, t1] : windows) {
            Decimated d;
            Decimate(ring, t0, t1, c.width, d);
            const std::vector<Reference> ref = BruteForce(held, t0, t1, c.width);
            size_t visible = 0;
            for (int col = 0; col < c.width; ++col) {
                const Column& got = d.columns[static_cast<size_t>(col)];
                const Reference& want = ref[static_cast<size_t>(col)];
                SCOPED_TRACE(testing::Message()
                             << "ordered " << c.ordered << " width " << c.width << " column " << col
                             << " window " << t0 << ".." << t1);
                ASSERT_EQ(got.count, want.count);
                ASSERT_EQ(got.invalid, want.invalid);
                visible += got.count;
                // An empty column has no values to compare; only its counts are checked.
                if (want.count == 0) continue;
                // Exact comparison of doubles is right here, as the values are picked from the
                // samples and never calculated.
                ASSERT_EQ(got.min, want.min);
                ASSERT_EQ(got.max, want.max);
                ASSERT_EQ(got.first, want.first);
                ASSERT_EQ(got.last, want.last);
            }
            EXPECT_EQ(d.visible, visible);
            // The neighbours the line runs on to: latest before, earliest after.
            std::optional<int64_t> before, after;
            // Neighbours are sought by time, not by position, as the ring may be unordered. Only
            // their times are compared below, because several samples can share one.
            for (const Sample& s : held) {
                if (s.t < t0 && (!before || s.t > *before)) before = s.t;
                if (s.t >= t1 && (!after || s.t < *after)) after = s.t;
            }
            EXPECT_EQ(d.before.has_value(), before.has_value());
            // A failed EXPECT does not end the test, so both must be present before they are
            // dereferenced.
            if (before && d.before) {
                EXPECT_EQ(d.before->t, *before);
            }
            EXPECT_EQ(d.after.has_value(), after.has_value());
            if (after && d.after) {
                EXPECT_EQ(d.after->t, *after);
            }
        }
    }
}

TEST(TrendDecimation, EdgesOfTheWindowAndEmptyInput) {
    SampleRing ring(16);
    Decimated d;
    // An empty ring still yields all the columns asked for, each without samples.
    Decimate(ring, 0, 100, 10, d);
    EXPECT_EQ(d.visible, 0u);
    ASSERT_EQ(d.columns.size(), 10u);
    // Each column is 10 wide: 0 and 9 share column 0, 10 starts column 1, 99 falls in column 9,
    // and 100 becomes the neighbour after the window.
    for (int64_t t : {0, 9, 10, 99, 100}) ring.Push(At(t, static_cast<double>(t)));
    Decimate(ring, 0, 100, 10, d);
    EXPECT_EQ(d.visible, 4u);  // 100 lies outside [0, 100)
    EXPECT_EQ(d.columns[0].count, 2u);
    EXPECT_EQ(d.columns[1].count, 1u);
    EXPECT_EQ(d.columns[9].count, 1u);
    ASSERT_TRUE(d.after.has_value());
    EXPECT_EQ(d.after->t, 100);
    // -1 means no column, for a time before the window as well as for a window of zero length,
    // which has no width to divide by.
    EXPECT_EQ(ColumnOf(-1, 0, 100, 10), -1);
    EXPECT_EQ(ColumnOf(5, 0, 0, 10), -1);
}

TEST(TrendRing, KeepsTheNewestUpToItsBoundAndTracksOrder) {
    EXPECT_GE(SampleRing::kDefaultCapacity, 1'000'000u);
    SampleRing ring(4);
    ring.Push(At(10, 1));
    ring.Push(At(5, 2));  // goes backwards
    EXPECT_FALSE(ring.Ordered());
    // The pushes bring 20, 21 and 22. The third exceeds the bound of 4 and overwrites the 10,
    // leaving 5, 20, 21, 22.
    for (int i = 0; i < 3; ++i) ring.Push(At(20 + i, 3 + i));
    // 10 went; 5 is the oldest now, and the pair (10, 5) left with it.
    EXPECT_EQ(ring.Size(), 4u);
    EXPECT_EQ(ring[0].t, 5);
    EXPECT_TRUE(ring.Ordered());
    EXPECT_EQ(ring.Overwritten(), 1u);
    // Overwrites the 5 and leaves 20, 21, 22, 1: the smallest time is now at the newest position.
    ring.Push(At(1, 9));
    EXPECT_FALSE(ring.Ordered());
    EXPECT_EQ(ring.MinTime(), 1);
    EXPECT_EQ(ring.MaxTime(), 22);
    EXPECT_EQ(ring.Back().value, 9);
}

TEST(TrendTime, DeviceTagWhenValidElseReceiveTime) {
    const int64_t received = LocalMs(2026, 12, 15, 10, 0, 0, 0);
    PointTime tag;
    tag.year = 2026;
    tag.month = 12;
    tag.day = 15;
    tag.hour = 9;
    tag.minute = 59;
    // The field holds the seconds of the minute as well: 30500 is second 30 and 500 ms, as the
    // expected time below spells out.
    tag.millisecond = 30500;
    struct Case {
        uint8_t flags;
        TimeSource source;
    };
    const Case cases[] = {
        {0, TimeSource::Receive},                             // no tag
        {TIME_PRESENT, TimeSource::DeviceTag},                // CP56
        {TIME_PRESENT | TIME_CP24, TimeSource::DeviceTag},    // completed from the clock
        {TIME_PRESENT | TIME_SUMMER, TimeSource::DeviceTag},  // summer time: still as received
        {TIME_PRESENT | TIME_INVALID, TimeSource::Receive},   // IV set or impossible fields
    };
    for (const Case& c : cases) {
        tag.flags = c.flags;
        // Tag and receive time lie 29.5 seconds apart, so the chosen time itself shows which of
        // the two was used.
        const ChosenTime chosen = SampleTime(tag, received);
        EXPECT_EQ(chosen.source, c.source) << int(c.flags);
        EXPECT_EQ(chosen.t, c.source == TimeSource::DeviceTag
                                ? LocalMs(2026, 12, 15, 9, 59, 30, 500)
                                : received);
    }
    // Fields out of range without the IV bit cannot be placed on the axis either.
    tag.flags = TIME_PRESENT;
    tag.month = 13;
    EXPECT_EQ(SampleTime(tag, received).source, TimeSource::Receive);
    // The way there and back must keep each field, for a leap day and for a time before 1970.
    EXPECT_EQ(LocalMsText(LocalMs(2024, 2, 29, 23, 59, 59, 999)), "2024-02-29 23:59:59.999");
    EXPECT_EQ(LocalMsText(LocalMs(1969, 12, 31, 0, 0, 1, 2)), "1969-12-31 00:00:01.002");
}

PointUpdate Update(int32_t kind, int32_t point, double value, uint32_t quality = 0,
                   PointValueKind valueKind = PointValueKind::Float) {
    PointUpdate u = CWndInfo::MakePointUpdate(kind, point, value, valueKind);
    // MakePointUpdate takes no quality, so it is set afterwards.
    u.quality = quality;
    return u;
}

TEST(TrendRecorder, KeepsEveryValueOfSubscribedPointsFromTheRegistry) {
    // These updates carry no device tag, so their samples take the time of this clock,
    // 08:00:00.000.
    platform::SetLocalTimeSource([] {
        platform::LocalTimeValue t;
        t.year = 2026;
        t.month = 12;
        t.day = 15;
        t.hour = 8;
        return t;
    });
    TrendRecorder recorder(8);
    // Makes the recorder the receiver for the trends view, which is how the static post functions
    // reach it. Declared after the recorder and so destroyed before it.
    CWndInfo reg(VIEW_TRENDS, &recorder);
    // Nothing is kept while no chart asks.
    CWndInfo::PostPointUpdate(POINT_MEASURED, 5, 1.5, PointValueKind::Float);
    EXPECT_EQ(recorder.Drain(), 0u);

    const PointKey key = KeyOf(POINT_MEASURED, 5);
    recorder.Subscribe(key);
    recorder.Subscribe(key);  // a second chart of the same point
    // Of these four, point 6 has no subscription and the None update has no number to plot. Two
    // samples remain, and the double subscription does not store them twice.
    const PointUpdate batch[] = {Update(1, 5, 2.5), Update(1, 6, 9), Update(1, 5, 3.5, QUALITY_IV),
                                 Update(1, 5, 0, 0, PointValueKind::None)};
    CWndInfo::PostPointUpdates(batch, 4);
    EXPECT_EQ(recorder.Drain(), 2u);
    const SampleRing* ring = recorder.Series(key);
    ASSERT_NE(ring, nullptr);
    ASSERT_EQ(ring->Size(), 2u);
    EXPECT_EQ((*ring)[0].value, 2.5);
    EXPECT_EQ((*ring)[1].quality, uint32_t{QUALITY_IV});
    EXPECT_EQ((*ring)[1].t, LocalMs(2026, 12, 15, 8, 0, 0, 0));
    EXPECT_EQ(recorder.Unplottable(), 1u);
    EXPECT_EQ(recorder.Series(KeyOf(1, 6)), nullptr);

    recorder.Unsubscribe(key);
    EXPECT_NE(recorder.Series(key), nullptr);  // the other chart still shows it
    // Subscriptions are counted, and the series goes with the last one. The ring pointer taken
    // above must not be used from here on.
    recorder.Unsubscribe(key);
    EXPECT_EQ(recorder.Series(key), nullptr);
    platform::SetLocalTimeSource({});
}

TEST(TrendRecorder, PendingBeyondTheBoundIsCountedNotKept) {
    // The second argument bounds the samples waiting for Drain, not those in the ring. Five posts
    // without a Drain between them leave 3 waiting and 2 counted as dropped.
    TrendRecorder recorder(16, 3);
    recorder.Subscribe(KeyOf(0, 1));
    for (int i = 0; i < 5; ++i) {
        const PointUpdate u = Update(0, 1, i % 2, 0, PointValueKind::Single);
        recorder.PostPoints(&u, 1);
    }
    EXPECT_EQ(recorder.DroppedSamples(), 2u);
    EXPECT_EQ(recorder.Drain(), 3u);
}

TEST(TrendCsv, RowsInTimeOrderAcrossSeries) {
    SampleRing a(8), b(8);
    a.Push(At(LocalMs(2026, 1, 2, 3, 4, 5, 6), 1.5));
    a.Push(At(LocalMs(2026, 1, 2, 3, 4, 7, 0), -2, QUALITY_IV | QUALITY_NT));
    // Lies between the two samples of a, so writing one series after the other would give the
    // wrong order.
    b.Push(At(LocalMs(2026, 1, 2, 3, 4, 6, 0), 0x10));
    std::ostringstream out;
    WriteTrendCsv(out, {{"遥测 5", &a}, {"遥信 1", &b}});
    // The text starts with the UTF-8 byte order mark and its rows end in CR LF. Quality flags are
    // joined by a space, and a sample without flags leaves the last field empty.
    EXPECT_EQ(out.str(),
              "\xEF\xBB\xBF"
              "时间,点号,值,品质\r\n"
              "2026-01-02 03:04:05.006,遥测 5,1.5,\r\n"
              "2026-01-02 03:04:06.000,遥信 1,16,\r\n"
              "2026-01-02 03:04:07.000,遥测 5,-2,IV NT\r\n");
}

// Oldest first even where a device's time tags go back, and every value as
// the device sent it: a short float's shortest text, not its three decimals.
TEST(TrendCsv, RowsOldestFirstWithValuesAsReceived) {
    auto decoded = [](float f, int64_t t) {
        std::optional<Sample> s = MakeSample(test::DecodedShortFloat(f), t);
        EXPECT_TRUE(s.has_value());
        // A failed decode is reported by the check above and then yields a default sample, so that
        // an empty optional is never dereferenced.
        return s.value_or(Sample{});
    };
    const int64_t t = LocalMs(2026, 1, 2, 3, 4, 5, 0);
    SampleRing a(8), b(8);
    a.Push(decoded(1e-45f, t + 3000));
    // The double nearest to 0.1f is 0.10000000149011612, so printing the widened value in full
    // would not give the 0.1 expected below.
    a.Push(decoded(0.1f, t + 1000));  // a tag earlier than the one before
    a.Push(decoded(std::numeric_limits<float>::quiet_NaN(), t + 2000));
    a.Push(decoded(-3.4028235e38f, t + 4000));
    b.Push(At(t + 1500, 7));
    b.Push(At(t + 2500, 0.1));
    std::ostringstream out;
    WriteTrendCsv(out, {{"遥测 1", &a}, {"遥测 2", &b}});
    EXPECT_EQ(out.str(),
              "\xEF\xBB\xBF"
              "时间,点号,值,品质\r\n"
              "2026-01-02 03:04:06.000,遥测 1,0.1,\r\n"
              "2026-01-02 03:04:06.500,遥测 2,7,\r\n"
              "2026-01-02 03:04:07.000,遥测 1,nan,\r\n"
              "2026-01-02 03:04:07.500,遥测 2,0.1,\r\n"
              "2026-01-02 03:04:08.000,遥测 1,1e-45,\r\n"
              "2026-01-02 03:04:09.000,遥测 1,-3.4028235e+38,\r\n");
}

}  // namespace
}  // namespace orvo::trend
