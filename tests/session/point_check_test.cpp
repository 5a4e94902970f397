/*
 * Feeds point updates to a check built from a small list and compares the state each row ends in.
 * An update goes to the row with its kind and point number, or to a separate unlisted section when
 * there is none. A row's state is worked out from its values, from the feedback result for
 * controls, and from the engineer's mark, which outranks both. Times are passed in as plain
 * milliseconds, so time-outs are stepped through without waiting. Saving and loading carry the
 * rows into a new check, which may be built from a changed list.
 */
#include "session/point_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "iec60870/asdu_types.h"
#include "support/point_update.h"
#include "support/temp_config.h"

namespace orvo {
namespace {

using test::TempConfig;

// `kind` indexes the table of base addresses, so it must be one the table has. Kind 0, point 9
// would get address 9 + 1 = 10.
ListedPoint Listed(int kind, int32_t point, std::string name) {
    ListedPoint p;
    p.kind = kind;
    p.point = point;
    p.address = point + kDefaultBases[static_cast<size_t>(kind)];
    p.name = std::move(name);
    return p;
}

// 遥信 0 (分/合), 遥测 0 (0~100), 遥脉 0, 遥控 0 (feedback 遥信 0),
// 遥控 1 (no feedback), 遥控 2 (feedback 遥信 5, not listed; 2 s).
PointList TestList() {
    PointList list;
    ListedPoint status = Listed(0, 0, "断路器");
    status.states = {"分", "合"};
    ListedPoint measured = Listed(1, 0, "电压");
    measured.hasLimits = true;
    measured.low = 0;
    measured.high = 100;
    ListedPoint control = Listed(3, 0, "断路器遥控");
    control.feedback = 0;
    ListedPoint unwatched = Listed(3, 1, "风机");
    ListedPoint remote = Listed(3, 2, "刀闸遥控");
    remote.feedback = 5;
    remote.timeoutS = 2;
    // The tests name rows by their place here: 0 status, 1 measured value, 2 totals, 3 to 5 the
    // controls with points 0 to 2. A row put in between shifts those numbers everywhere below.
    list.points = {status, measured, Listed(2, 0, "电度"), control, unwatched, remote};
    // The points were set directly in the vector, so the index has to be rebuilt before a check
    // uses the list. The same holds after the erase and push_back in the last test.
    list.Reindex();
    return list;
}

using test::Update;

std::vector<CheckState> States(const CPointCheck& check) {
    std::vector<CheckState> states;
    for (const CheckRow& r : check.Rows()) states.push_back(r.State());
    return states;
}

TEST(PointCheck, StatesFollowTheValues) {
    using S = CheckState;
    // A first value makes a row Seen only. A status then needs both of its states (double point 1
    // and 2 count as off and on), a value any different one, such as 5 then 6. With the range
    // 0~100, 100.5 is outside and a later 50 does not lift that, while 0 and 100 themselves are
    // inside.
    const struct {
        const char* name;
        std::vector<PointUpdate> updates;
        S status, measured, totals;
    } cases[] = {
        {"nothing yet", {}, S::Unseen, S::Unseen, S::Unseen},
        {"first values seen",
         {Update(0, 0, 0), Update(1, 0, 12.500, 0, PointValueKind::Float), Update(2, 0, 7)},
         S::Seen,
         S::Seen,
         S::Seen},
        {"the same value again is no change",
         {Update(0, 0, 1), Update(0, 0, 1), Update(1, 0, 5), Update(1, 0, 5)},
         S::Seen,
         S::Seen,
         S::Unseen},
        {"status needs both states, values need a change",
         {Update(0, 0, 0), Update(0, 0, 1), Update(1, 0, 5), Update(1, 0, 6), Update(2, 0, 7),
          Update(2, 0, 8)},
         S::Changed,
         S::Changed,
         S::Changed},
        {"double point off and on",
         {Update(0, 0, 1, iec60870::M_DP_NA_1), Update(0, 0, 2, iec60870::M_DP_NA_1)},
         S::Changed,
         S::Unseen,
         S::Unseen},
        {"outside the range stays 越限 once seen",
         {Update(1, 0, 100.500, 0, PointValueKind::Float), Update(1, 0, 50)},
         S::Unseen,
         S::OutOfRange,
         S::Unseen},
        {"the range's ends are inside",
         {Update(1, 0, 0), Update(1, 0, 100)},
         S::Unseen,
         S::Changed,
         S::Unseen},
    };
    for (const auto& c : cases) {
        // A new check for each case, since seen states and the out-of-range result stick to a row.
        CPointCheck check(TestList(), kDefaultBases);
        for (const PointUpdate& u : c.updates) check.Observe(u, 1000);
        const std::vector<CheckState> states = States(check);
        EXPECT_EQ(states[0], c.status) << c.name;
        EXPECT_EQ(states[1], c.measured) << c.name;
        EXPECT_EQ(states[2], c.totals) << c.name;
    }
}

TEST(PointCheck, MarksCountsAndUnlisted) {
    CPointCheck check(TestList(), kDefaultBases);
    check.Observe(Update(0, 0, 0), 1000);
    check.Observe(Update(0, 0, 1), 2000);
    check.Observe(Update(1, 0, 500), 3000);
    // Kind 0 is in the list, point 9 is not; the last argument says that one update stands for
    // three.
    check.Observe(Update(0, 9, 1), 4000, 3);  // not listed, three merged posts
    check.Observe(Update(0, 9, 0), 5000);
    check.Observe(Update(7, 1, 1, 0, PointValueKind::None), 5000);  // a kind no table has

    // The first value, at 1000, is no change; the change is the move from 0 to 1 at 2000. Hence
    // two updates but one change.
    EXPECT_EQ(check.Rows()[0].firstChangeMs, 2000);
    EXPECT_EQ(check.Rows()[0].updates, 2u);
    EXPECT_EQ(check.Rows()[0].changes, 1u);

    // The engineer's mark stands above what the values say, and can be taken back.
    check.MarkWrong(1, "量程应为 0~600", 6000);
    check.Confirm(0, 7000);
    EXPECT_EQ(States(check)[0], CheckState::Confirmed);
    EXPECT_EQ(States(check)[1], CheckState::Wrong);
    EXPECT_EQ(check.Rows()[1].note, "量程应为 0~600");
    check.MarkWrong(1, "", 8000);  // keeps the note
    EXPECT_EQ(check.Rows()[1].note, "量程应为 0~600");
    // With the mark gone the state worked out from the values shows again: 500 lies outside 0~100.
    check.ClearMark(1);
    EXPECT_EQ(States(check)[1], CheckState::OutOfRange);

    // Count sees the state with the mark applied, so row 0 is Confirmed here although its values
    // changed.
    EXPECT_EQ(check.Count(0, CheckState::Confirmed), 1);
    EXPECT_EQ(check.Count(1, CheckState::OutOfRange), 1);
    // Kind -1 counts over all kinds: six rows less the status and the measured value that got
    // updates.
    EXPECT_EQ(check.Count(-1, CheckState::Unseen), 4);
    EXPECT_EQ(check.ListedCount(3), 3);

    ASSERT_EQ(check.Unlisted().size(), 2u);
    // Address 10 is point 9 plus the status base 1. The value is the latest one, the first-seen
    // time the earliest, and the updates are 3 merged + 1 = 4.
    const UnlistedPoint& u = check.Unlisted()[0];
    EXPECT_EQ(u.address, 10);
    EXPECT_EQ(u.value, "0");
    EXPECT_EQ(u.updates, 4u);
    EXPECT_EQ(u.firstSeenMs, 4000);

    // The summary counts what the values did, whatever the marks say: row 0 is confirmed and still
    // the one changed, row 1 had a single value and is only seen. The point of unknown kind counts
    // as unlisted too.
    const CheckSummary s = check.Summary();
    EXPECT_EQ(s.listed, 6);
    EXPECT_EQ(s.seen, 2);
    EXPECT_EQ(s.changed, 1);
    EXPECT_EQ(s.unseen, 4);
    EXPECT_EQ(s.unlisted, 2);
}

TEST(PointCheck, RowsChangedAreToldOnce) {
    CPointCheck check(TestList(), kDefaultBases);
    check.Observe(Update(0, 0, 0), 1);
    check.Observe(Update(0, 0, 1), 2);
    check.Observe(Update(2, 0, 1), 3);
    check.Confirm(0, 4);
    // Row 0 was touched three times, by two updates and a mark, and is named once. Taking the rows
    // empties the set, and unlisted points have a flag of their own that does not touch it.
    EXPECT_EQ(check.TakeChangedRows(), (std::vector<int>{0, 2}));
    EXPECT_TRUE(check.TakeChangedRows().empty());
    EXPECT_FALSE(check.TakeUnlistedChanged());
    check.Observe(Update(1, 40, 1), 5);
    EXPECT_TRUE(check.TakeUnlistedChanged());
    EXPECT_TRUE(check.TakeChangedRows().empty());
}

// A remote control's check follows its feedback point: moved within the
// time-out, moved before the master told of the confirmation, or not at all.
TEST(PointCheck, RemoteControlFeedback) {
    const struct {
        const char* name;
        int row;           // the control
        int32_t feedback;  // its status point
        bool moveBeforeConfirmation;
        bool move;
        int64_t moveAt;
        const char* text;
        CheckState state;
    } cases[] = {
        {"moved", 3, 0, false, true, 4000, "遥控已执行，反馈点变位: 合", CheckState::Changed},
        {"moved before the confirmation", 3, 0, true, true, 1500, "遥控已执行，反馈点变位: 合",
         CheckState::Changed},
        {"too late", 3, 0, false, true, 12500, "执行成功但反馈点未变位", CheckState::Seen},
        {"never", 3, 0, false, false, 0, "执行成功但反馈点未变位", CheckState::Seen},
        {"unlisted feedback point, list time-out", 5, 5, false, true, 2500,
         "遥控已执行，反馈点变位: 1", CheckState::Changed},
        {"list time-out passed", 5, 5, false, true, 4500, "执行成功但反馈点未变位",
         CheckState::Seen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CPointCheck check(TestList(), kDefaultBases);
        // Gives the feedback point a known value first, so that the later 1 is a move and not a
        // first value.
        check.Observe(Update(0, c.feedback, 0), 500);
        // Tells the check that the command is out. From here on a move of the feedback point
        // counts, even one at 1500, ahead of the confirmation at 2000.
        check.ControlSent(c.row);
        if (c.moveBeforeConfirmation) check.Observe(Update(0, c.feedback, 1), c.moveAt);
        // The master's table of controls gets the confirmed execute.
        check.Observe(Update(3, check.Rows()[c.row].listed.point, 1), 2000);
        // A move that came early settles the result at the confirmation itself; otherwise the wait
        // starts there.
        EXPECT_EQ(check.Rows()[c.row].feedback == FeedbackResult::Waiting,
                  !c.moveBeforeConfirmation);
        // The clock starts at the confirmation. With the list's 2 s the wait ends at 4000, so a
        // move at 2500 counts and one at 4500 does not. The move is observed before the tick of
        // the same time.
        for (int64_t t = 2000; t <= 14000; t += 500) {
            if (c.move && !c.moveBeforeConfirmation && t == c.moveAt) {
                check.Observe(Update(0, c.feedback, 1), t);
            }
            check.Tick(t);
        }
        // A listed feedback point is told by its state name, 合; point 5 is not in the list, so its
        // plain value 1 stands there.
        EXPECT_EQ(check.Rows()[c.row].feedbackText, c.text);
        EXPECT_EQ(check.Rows()[c.row].State(), c.state);
    }
    // A control without a feedback point is checked by its confirmation alone.
    CPointCheck check(TestList(), kDefaultBases);
    // The command value is 0: a confirmed 分 counts as much as a confirmed 合.
    check.Observe(Update(3, 1, 0), 0);
    EXPECT_EQ(check.Rows()[4].feedback, FeedbackResult::None);
    EXPECT_EQ(check.Rows()[4].State(), CheckState::Changed);
    // The settings' time-out where the list gives none.
    check.SetFeedbackTimeout(3);
    // Row 3 has no time-out of its own and waits 3 s from time 0. At 2999 it still waits, at 3000
    // the time is up: the limit itself is outside.
    check.Observe(Update(3, 0, 1), 0);
    check.Tick(2999);
    EXPECT_EQ(check.Rows()[3].feedback, FeedbackResult::Waiting);
    check.Tick(3000);
    EXPECT_EQ(check.Rows()[3].feedback, FeedbackResult::NotMoved);
}

TEST(PointCheck, SavedStateRestored) {
    TempConfig config;
    const std::string path = CPointCheck::StatePath("iec104_master");
    EXPECT_EQ(std::filesystem::path(path).parent_path(), config.Dir());
    // 150 lies above the range 0~100, so the saved row also has to bring its out-of-range result
    // back.
    PointUpdate timed = Update(1, 0, 150.000, iec60870::M_ME_TF_1, PointValueKind::Float);
    timed.quality = 0x80;
    timed.time.year = 2026;
    timed.time.month = 12;
    timed.time.day = 18;
    timed.time.flags = TIME_PRESENT;
    {
        CPointCheck check(TestList(), kDefaultBases);
        check.Observe(Update(0, 0, 0), 1000);
        check.Observe(Update(0, 0, 1), 2000);
        check.Observe(timed, 3000);
        check.Observe(Update(4, 8, 0.5, 0, PointValueKind::Float), 3500);
        check.Confirm(0, 4000);
        // The quotes, backslash, line break, tab and control character must all survive the state
        // file unchanged.
        check.MarkWrong(1, "接线\"反\"了 C:\\x\n\t\x01", 5000);
        check.ControlSent(3);
        check.Observe(Update(3, 0, 1), 6000);  // still waiting when saved
        check.Observe(Update(3, 2, 1), 6000);
        // Both controls were confirmed at 6000. After 3 s the 2 s of row 5 are over and its result
        // is final, while row 3 still waits on the longer default.
        check.Tick(9000);
        ASSERT_EQ(check.Rows()[3].feedback, FeedbackResult::Waiting);
        ASSERT_TRUE(check.Save(path));
    }
    CPointCheck back(TestList(), kDefaultBases);
    ASSERT_TRUE(back.Load(path));
    const CheckRow& s = back.Rows()[0];
    EXPECT_EQ(s.State(), CheckState::Confirmed);
    EXPECT_EQ(s.value, "1");
    EXPECT_EQ(s.markedMs, 4000);
    EXPECT_EQ(s.firstChangeMs, 2000);
    // One bit for each state seen, 0 and 1, so a restored status row still knows that it went both
    // ways.
    EXPECT_EQ(s.valuesSeen, 0b11);
    const CheckRow& m = back.Rows()[1];
    EXPECT_EQ(m.State(), CheckState::Wrong);
    EXPECT_EQ(m.note, "接线\"反\"了 C:\\x\n\t\x01");
    EXPECT_TRUE(m.outOfRange);
    EXPECT_EQ(m.quality, 0x80u);
    EXPECT_EQ(m.time.year, 2026);
    EXPECT_EQ(m.time.flags, TIME_PRESENT);
    EXPECT_TRUE(m.numeric);
    EXPECT_EQ(m.number, 150);
    EXPECT_EQ(back.Rows()[3].feedback, FeedbackResult::None);  // waiting: not kept
    EXPECT_EQ(back.Rows()[5].feedbackText, "执行成功但反馈点未变位");
    EXPECT_EQ(back.Rows()[2].State(), CheckState::Unseen);
    ASSERT_EQ(back.Unlisted().size(), 1u);
    EXPECT_EQ(back.Unlisted()[0].address, 8 + kDefaultBases[4]);

    // A list that changed since: rows still listed keep their state, the
    // rest is dropped, and a point now listed leaves the unlisted section.
    PointList changed = TestList();
    // Taking out the first row moves every other row up by one, so a state restored by row number
    // would land on the wrong point. The mark of 遥测 0 has to be found at row 0 now.
    changed.points.erase(changed.points.begin());
    changed.points.push_back(Listed(4, 8, "设定"));
    changed.Reindex();
    CPointCheck other(changed, kDefaultBases);
    ASSERT_TRUE(other.Load(path));
    EXPECT_EQ(other.Rows()[0].State(), CheckState::Wrong);
    EXPECT_TRUE(other.Unlisted().empty());
    EXPECT_FALSE(other.Load(path + ".missing"));
}

}  // namespace
}  // namespace orvo
