#include "runtime/mailbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <thread>

#include "platform/clock.h"
#include "runtime/records.h"
#include "runtime/wnd_info.h"
#include "support/wait.h"

namespace orvo {
namespace {

WindowMessage Line(const std::string& text, uint32_t msg = WM_FRAME_TEXT) {
    WindowMessage m;
    m.msg = msg;
    m.payload = CWndInfo::MakeTextBuffer(text, COLOR_RED);
    return m;
}

WindowMessage Point(int32_t kind, int32_t point, double value) {
    WindowMessage m;
    m.msg = WM_POINT_UPDATE;
    m.payload = CWndInfo::MakePointUpdate(kind, point, value, PointValueKind::Float);
    return m;
}

// A command's outcome, which a mailbox never drops.
WindowMessage Result(CommandKind command, intptr_t tag) {
    WindowMessage m;
    m.msg = WM_COMMAND_EVENT;
    m.wParam = tag;
    CommandEvent event;
    event.command = command;
    event.direction = CommandDirection::Received;
    m.payload = event;
    return m;
}

// The number of dropped lines a report line gives, or -1 when it is no report.
long long DroppedIn(const WindowMessage& m) {
    auto* t = std::get_if<TextBuffer>(&m.payload);
    if (!t) return -1;
    static const std::regex report(R"(已丢弃 (\d+) 行)");
    std::smatch match;
    if (!std::regex_search(t->text, match, report)) return -1;
    return std::stoll(match[1]);
}

TEST(Mailbox, LinesBeyondTheBoundAreDroppedAndReportedOnce) {
    Mailbox box(3);
    int wakes = 0;
    box.SetWakeup([&] { ++wakes; });
    for (int i = 0; i < 10; ++i) box.Post(Line("line " + std::to_string(i)));
    box.Post(Result(CommandKind::Execute, 0));  // never dropped, even when full
    EXPECT_EQ(wakes, 1) << "one wake per batch";

    auto batch = box.TakeBatch();
    ASSERT_EQ(batch.size(), 5u);
    EXPECT_EQ(std::get<TextBuffer>(batch[0].payload).text, "line 0\r\n");
    EXPECT_EQ(std::get<TextBuffer>(batch[2].payload).text, "line 2\r\n");
    EXPECT_EQ(batch[3].msg, WM_COMMAND_EVENT);
    EXPECT_EQ(batch[4].msg, WM_FRAME_TEXT);
    EXPECT_EQ(DroppedIn(batch[4]), 7);
    EXPECT_EQ(std::get<TextBuffer>(batch[4].payload).colour, COLOR_RED);
    EXPECT_EQ(box.DroppedTotal(), 7u);

    box.Post(Line("after"));  // room again; no second report
    batch = box.TakeBatch();
    ASSERT_EQ(batch.size(), 1u);
    EXPECT_EQ(DroppedIn(batch[0]), -1);
    EXPECT_EQ(wakes, 2);
}

TEST(Mailbox, KeepingTheNewestLosesNothingBelowTheBoundAndTheOldestBeyondIt) {
    // Far more lines than the default bound: every one arrives, in order.
    Mailbox box(3);
    box.KeepNewestText(100000, 64 << 20);
    for (int i = 0; i < 50000; ++i) box.Post(Line("line " + std::to_string(i)));
    auto batch = box.TakeBatch();
    ASSERT_EQ(batch.size(), 50000u);
    EXPECT_EQ(std::get<TextBuffer>(batch.back().payload).text, "line 49999\r\n");
    EXPECT_EQ(box.TakeOldestDropped(), 0u);

    // Beyond the bound the oldest lines go, never a result or a point, and no
    // report line is added: the owner is told the count instead.
    box.KeepNewestText(4, 64 << 20);
    box.Post(Line("a"));
    box.Post(Result(CommandKind::Execute, 0));
    box.Post(Point(POINT_MEASURED, 1, 1.0));
    for (const char* t : {"b", "c", "d", "e", "f"}) box.Post(Line(t));
    batch = box.TakeBatch();
    std::vector<std::string> texts;
    for (const WindowMessage& m : batch) {
        if (auto* t = std::get_if<TextBuffer>(&m.payload)) texts.push_back(t->text);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"c\r\n", "d\r\n", "e\r\n", "f\r\n"}));
    ASSERT_EQ(batch.size(), 6u);
    EXPECT_EQ(batch[0].msg, WM_COMMAND_EVENT);
    EXPECT_EQ(batch[1].msg, WM_POINT_UPDATE);
    EXPECT_EQ(box.TakeOldestDropped(), 2u);
    EXPECT_EQ(box.TakeOldestDropped(), 0u);

    // The byte bound works alike: each line costs its message and its text.
    const size_t perLine = sizeof(WindowMessage) + 64;
    box.KeepNewestText(1000, 3 * perLine);
    for (int i = 0; i < 5; ++i) box.Post(Line(std::string(40, char('0' + i))));
    batch = box.TakeBatch();
    ASSERT_FALSE(batch.empty());
    EXPECT_LT(batch.size(), 5u);
    EXPECT_EQ(std::get<TextBuffer>(batch.back().payload).text, std::string(40, '4') + "\r\n");
    EXPECT_EQ(box.TakeOldestDropped(), 5u - batch.size());
}

TEST(Mailbox, PointUpdatesCoalesceInPlaceAndAreNeverDropped) {
    Mailbox box(1);
    box.Post(Point(1, 5, 1.0));
    box.Post(Line("a"));
    box.Post(Line("dropped"));
    box.Post(Point(0, 5, 0));
    box.Post(Point(1, 5, 2.0));  // replaces the first, keeps its place
    box.Post(Point(1, 6, 3.0));
    auto batch = box.TakeBatch();
    ASSERT_EQ(batch.size(), 5u);
    EXPECT_EQ(std::get<PointUpdate>(batch[0].payload).value, 2.0);
    EXPECT_EQ(std::get<TextBuffer>(batch[1].payload).text, "a\r\n");
    EXPECT_EQ(std::get<PointUpdate>(batch[2].payload).kind, 0);
    EXPECT_EQ(std::get<PointUpdate>(batch[3].payload).point, 6);
    EXPECT_EQ(DroppedIn(batch[4]), 1);
}

TEST(Mailbox, PointsPostedTogetherCoalesceAcrossGrowthAndShrinking) {
    Mailbox box;
    // Enough distinct points to grow the index several times over, each posted
    // twice: the second value lands in the first one's place.
    constexpr int kPoints = 30000;
    std::vector<PointUpdate> asdu;
    for (int round = 0; round < 2; ++round) {
        for (int p = 0; p < kPoints; p += 30) {
            asdu.clear();
            for (int i = p; i < p + 30 && i < kPoints; ++i)
                asdu.push_back(
                    CWndInfo::MakePointUpdate(i % 5, i, round ? 2 : 1, PointValueKind::Float));
            box.PostPoints(asdu.data(), asdu.size());
        }
    }
    box.Post(Point(1, 1, 9));  // point 1 is kind 1: it coalesces with the ASDUs' one
    auto batch = box.TakeBatch();
    ASSERT_EQ(batch.size(), static_cast<size_t>(kPoints));
    bool inOrder = true, latest = true, counted = true;
    for (int i = 0; i < kPoints; ++i) {
        const auto& u = std::get<PointUpdate>(batch[i].payload);
        inOrder = inOrder && u.point == i && u.kind == i % 5;
        latest = latest && u.value == (i == 1 ? 9 : 2);
        counted = counted && batch[i].lParam == (i == 1 ? 2 : 1);  // the posts it replaced
    }
    EXPECT_TRUE(inOrder);
    EXPECT_TRUE(latest);
    EXPECT_TRUE(counted);

    // After the burst the index shrinks; small batches still coalesce.
    for (int round = 0; round < 3; ++round) {
        PointUpdate two[] = {CWndInfo::MakePointUpdate(2, -7, 11, PointValueKind::Float),
                             CWndInfo::MakePointUpdate(2, -7, 12, PointValueKind::Float)};
        box.PostPoints(two, 2);
        box.Post(Point(2, 8, 13));
        batch = box.TakeBatch();
        ASSERT_EQ(batch.size(), 2u);
        EXPECT_EQ(std::get<PointUpdate>(batch[0].payload).value, 12);
        EXPECT_EQ(std::get<PointUpdate>(batch[1].payload).point, 8);
    }
}

// The owner is woken once per interval under a flood; what the interval holds
// back is woken for from the wake timer thread, never earlier than the
// interval after the previous wake. Results wake at once.
TEST(Mailbox, WakesAreHeldBackToOnePerIntervalExceptForResults) {
    constexpr auto kInterval = std::chrono::milliseconds(20);
    platform::FakeClock clock;
    Mailbox box(1000, kInterval);
    box.SetClock(&clock);
    std::mutex lock;
    std::vector<std::pair<uint32_t, std::thread::id>> wakes;  // clock ticks, waking thread
    box.SetWakeup([&] {
        std::lock_guard<std::mutex> g(lock);
        wakes.emplace_back(clock.Ticks(), std::this_thread::get_id());
    });
    auto wakeCount = [&] {
        std::lock_guard<std::mutex> g(lock);
        return wakes.size();
    };

    box.Post(Line("first after a quiet spell"));
    ASSERT_EQ(wakeCount(), 1u);  // at once, on the posting thread
    EXPECT_EQ(wakes[0].second, std::this_thread::get_id());
    EXPECT_EQ(box.TakeBatch().size(), 1u);

    for (int i = 0; i < 100; ++i) {
        box.Post(Line("flood"));
        box.Post(Point(1, i % 10, i));
    }
    clock.Advance(kInterval.count() - 1);
    EXPECT_FALSE(box.WaitPending(std::chrono::milliseconds(0)));
    EXPECT_EQ(wakeCount(), 1u);
    clock.Advance(1);
    ASSERT_TRUE(test::WaitUntil([&] { return wakeCount() == 2; }));
    EXPECT_NE(wakes[1].second, std::this_thread::get_id());
    EXPECT_EQ(wakes[1].first - wakes[0].first, static_cast<uint32_t>(kInterval.count()));
    EXPECT_EQ(box.TakeBatch().size(), 110u);

    box.Post(Result(CommandKind::Select, 0));  // within the interval, yet at once
    EXPECT_EQ(wakeCount(), 3u);
    EXPECT_EQ(box.WakeCount(), 3u);
}

// A point posted alone and the points of one ASDU take the same way into the
// queue: within a batch the latest value replaces the pending one in place,
// whichever way either came, and counts the posts it replaced. Newer values
// never wake the owner; a new point does, once the interval is over.
TEST(Mailbox, PointsPostedAloneOrTogetherCoalesceAlikeWithinTheInterval) {
    platform::FakeClock clock;
    Mailbox box(1000, std::chrono::milliseconds(40));
    box.SetClock(&clock);
    box.Post(Point(1, 7, 10));  // after a quiet spell: at once
    ASSERT_TRUE(box.WaitPending(std::chrono::milliseconds(0)));
    ASSERT_EQ(box.TakeBatch().size(), 1u);

    clock.Advance(10);
    box.Post(Point(1, 7, 11));
    const PointUpdate asdu[] = {CWndInfo::MakePointUpdate(1, 7, 12, PointValueKind::Float),
                                CWndInfo::MakePointUpdate(1, 8, 13, PointValueKind::Float),
                                CWndInfo::MakePointUpdate(1, 7, 14, PointValueKind::Float)};
    box.PostPoints(asdu, 3);
    box.Post(Point(1, 8, 15));
    EXPECT_EQ(box.PendingCount(), 2u);
    clock.Advance(29);
    EXPECT_FALSE(box.WaitPending(std::chrono::milliseconds(0))) << "39 ms after the last wake";
    clock.Advance(1);
    EXPECT_TRUE(box.WaitPending(std::chrono::milliseconds(0)));

    const auto batch = box.TakeBatch();
    ASSERT_EQ(batch.size(), 2u);
    const auto& first = std::get<PointUpdate>(batch[0].payload);
    EXPECT_EQ(first.point, 7);
    EXPECT_EQ(first.value, 14);
    EXPECT_EQ(batch[0].lParam, 2) << "replaced a and b";
    const auto& second = std::get<PointUpdate>(batch[1].payload);
    EXPECT_EQ(second.point, 8);
    EXPECT_EQ(second.value, 15);
    EXPECT_EQ(batch[1].lParam, 1) << "replaced c";
    EXPECT_EQ(box.WakeCount(), 2u);
}

// Reaching half a bound wakes at once, whatever the interval, so that a
// responsive owner drains before anything is dropped.
TEST(Mailbox, HalfABoundWakesAtOnce) {
    struct Case {
        const char* name;
        size_t maxLines;
        size_t maxTextBytes;
        std::function<WindowMessage(int)> make;
    };
    const std::string block(5000, 'x');  // five of these pass half of 50,000 bytes
    const Case cases[] = {
        {"lines", 10, Mailbox::kDefaultMaxPendingTextBytes,
         [](int i) { return Line(std::to_string(i)); }},
        {"bytes of text", 1000, 50000, [&](int) { return Line(block); }},
        {"distinct points", 10, Mailbox::kDefaultMaxPendingTextBytes,
         [](int i) { return Point(0, i, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mailbox box(c.maxLines, std::chrono::hours(1), c.maxTextBytes);
        int wakes = 0;
        box.SetWakeup([&] { ++wakes; });
        box.Post(c.make(100));
        ASSERT_EQ(wakes, 1);
        box.TakeBatch();
        for (int i = 0; i < 4; ++i) box.Post(c.make(i));
        box.Post(Point(0, 1, 2));  // a newer value of a pending point adds nothing
        EXPECT_EQ(wakes, 1);
        box.Post(c.make(4));
        EXPECT_EQ(wakes, 2);
    }  // each mailbox goes with its held-back wake still scheduled
}

// Long texts (decoded blocks run to kilobytes) are bounded by their bytes too.
TEST(Mailbox, TextBeyondTheByteBoundIsDroppedAndReported) {
    Mailbox box(1000, std::chrono::milliseconds(0), 64 * 1024);
    for (int i = 0; i < 10; ++i) box.Post(Line(std::string(10000, 'a' + i)));
    box.Post(Result(CommandKind::Execute, 0));
    auto batch = box.TakeBatch();
    ASSERT_EQ(batch.size(), 8u);  // six blocks fit, the result, the report
    EXPECT_EQ(std::get<TextBuffer>(batch[5].payload).text[0], 'f');
    EXPECT_EQ(batch[6].msg, WM_COMMAND_EVENT);
    EXPECT_EQ(DroppedIn(batch[7]), 4);
    box.Post(Line(std::string(60000, 'z')));  // room again after the batch
    EXPECT_EQ(box.TakeBatch().size(), 1u);
}

// An owner that waits on its own thread is woken the same way.
TEST(Mailbox, WaitingOwnerIsWokenWhenTheIntervalEnds) {
    constexpr auto kInterval = std::chrono::milliseconds(100);
    platform::FakeClock clock;
    Mailbox box(1000, kInterval);
    box.SetClock(&clock);
    EXPECT_FALSE(box.WaitPending(std::chrono::milliseconds(1)));  // nothing pending
    box.Post(Line("a"));
    EXPECT_TRUE(box.WaitPending(std::chrono::milliseconds(0)));
    box.TakeBatch();
    box.Post(Line("b"));
    EXPECT_FALSE(box.WaitPending(std::chrono::milliseconds(0)));
    clock.Advance(kInterval.count() - 1);
    EXPECT_FALSE(box.WaitPending(std::chrono::milliseconds(0)));
    clock.Advance(1);
    EXPECT_TRUE(box.WaitPending(std::chrono::seconds(10)));
    EXPECT_EQ(box.TakeBatch().size(), 1u);
    EXPECT_EQ(box.WakeCount(), 2u);
}

// Several threads post lines, points and results while the owner drains. Per
// sender the lines keep their order, every line is either delivered or counted
// as dropped, every point ends with its last value, and no result is lost.
TEST(Mailbox, ConcurrentSendersKeepOrderAndCountEveryDrop) {
    constexpr int kSenders = 4, kLines = 5000, kPointsPerSender = 8;
    Mailbox box(64);
    std::atomic<int> running{kSenders};

    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s) {
        senders.emplace_back([&, s] {
            for (int i = 0; i < kLines; ++i) {
                box.Post(Line(std::to_string(s) + ":" + std::to_string(i)));
                box.Post(Point(1, s * 100 + i % kPointsPerSender, i));
                if (i % 1000 == 999) box.Post(Result(CommandKind::Execute, s));
            }
            --running;
        });
    }

    std::map<int, int> lastSeq;
    std::map<int, double> pointValue;
    long long delivered = 0, reportedDrops = 0;
    int results = 0;
    bool ordered = true;
    auto consume = [&](std::vector<WindowMessage> batch) {
        for (auto& m : batch) {
            if (m.msg == WM_COMMAND_EVENT) {
                ++results;
            } else if (auto* p = std::get_if<PointUpdate>(&m.payload)) {
                pointValue[p->kind * 100000 + p->point] = p->value;
            } else if (long long d = DroppedIn(m); d >= 0) {
                reportedDrops += d;
            } else {
                const std::string& text = std::get<TextBuffer>(m.payload).text;
                int s = std::stoi(text.substr(0, text.find(':')));
                int seq = std::stoi(text.substr(text.find(':') + 1));
                auto it = lastSeq.find(s);
                if (it != lastSeq.end() && seq <= it->second) ordered = false;
                lastSeq[s] = seq;
                ++delivered;
            }
        }
    };
    while (running > 0) {
        box.WaitPending(std::chrono::milliseconds(5));
        consume(box.TakeBatch());
    }
    for (auto& t : senders) t.join();
    consume(box.TakeBatch());

    EXPECT_TRUE(ordered);
    EXPECT_EQ(delivered + reportedDrops, static_cast<long long>(kSenders) * kLines);
    EXPECT_EQ(static_cast<uint64_t>(reportedDrops), box.DroppedTotal());
    EXPECT_EQ(results, kSenders * (kLines / 1000));
    ASSERT_EQ(pointValue.size(), static_cast<size_t>(kSenders * kPointsPerSender));
    for (int s = 0; s < kSenders; ++s)
        for (int p = 0; p < kPointsPerSender; ++p) {
            int last = kLines - kPointsPerSender + p;  // last i with i % 8 == p
            EXPECT_EQ(pointValue[100000 + s * 100 + p], last);
        }
}

}  // namespace
}  // namespace orvo
