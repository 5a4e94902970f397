/*
 * Checks how CWndInfo delivers messages to whatever is registered for a view type. The tests
 * register a Mailbox for a type, call the static post functions, which find the receiver by that
 * type, and then look at the queued messages. The registry is shared by the tests, so each
 * registration has to end with its test, or the next one would find the type already taken.
 */
#include "runtime/wnd_info.h"

#include <gtest/gtest.h>

#include "runtime/config_mgr.h"
#include "runtime/mailbox.h"

namespace orvo {
namespace {

std::vector<std::string> Texts(Mailbox& box) {
    std::vector<std::string> out;
    // Messages with another payload are skipped. The batch lives as long as the loop, so the
    // pointer stays good while the text is copied.
    for (auto& m : box.TakeBatch())
        if (auto* t = std::get_if<TextBuffer>(&m.payload)) out.push_back(t->text);
    return out;
}

TEST(WndInfo, TextLinesCarryCrLfLengthAndColour) {
    Mailbox out;
    CWndInfo reg(VIEW_OUTPUT, &out);
    CWndInfo::PostOutputText("104 模拟主站已启动", COLOR_BLUE);
    auto batch = out.TakeBatch();
    reg.Unregister();
    ASSERT_EQ(batch.size(), 1u);
    EXPECT_EQ(batch[0].msg, WM_OUTPUT_TEXT);
    const auto& t = std::get<TextBuffer>(batch[0].payload);
    EXPECT_EQ(t.text, "104 模拟主站已启动\r\n");
    // The length counts bytes, not characters, and includes the CR LF. In UTF-8 this text has 4 +
    // 7 * 3 + 2 = 27.
    EXPECT_EQ(t.length, static_cast<int32_t>(t.text.size()));
    // Blue sits in the high byte, the order of a Windows COLORREF.
    EXPECT_EQ(t.colour, 0xFF0000);
}

TEST(WndInfo, PostsToAbsentOrHandlelessWindowsAreDropped) {
    CWndInfo::PostOutputText("nobody listens", COLOR_RED);  // no output pane: silently nothing
    CWndInfo::PostPointUpdate(0, 1, 1, PointValueKind::Single);
    Mailbox view;
    view.SetHasHandle(false);
    CWndInfo reg(VIEW_MESSAGES, &view);
    CWndInfo::PostFrameText("too early", COLOR_RED);
    EXPECT_EQ(view.PendingCount(), 0u);
    // The text posted before there was a handle is dropped, not held back: the count below is 1,
    // not 2.
    view.SetHasHandle(true);
    CWndInfo::PostFrameText("now", COLOR_RED);
    EXPECT_EQ(view.PendingCount(), 1u);
    reg.Unregister();
}

TEST(WndInfo, FirstRegistrationKeepsTheTypeUntilItIsRemoved) {
    Mailbox a, b;
    CWndInfo first(VIEW_OUTPUT, &a);
    {
        CWndInfo second(VIEW_OUTPUT, &b);
        // 0 tells that the object holds no type.
        EXPECT_EQ(second.ViewTypeOf(), 0);
        CWndInfo::PostOutputText("x", COLOR_BLUE);
        EXPECT_EQ(a.PendingCount(), 1u);
        EXPECT_EQ(b.PendingCount(), 0u);
    }  // the second object never held the type, so its end leaves the first's entry
    EXPECT_TRUE(CWndInfo::IsRegistered(VIEW_OUTPUT));
    // The type becomes free; the refused mailbox does not move up into it.
    first.Unregister();
    EXPECT_FALSE(CWndInfo::IsRegistered(VIEW_OUTPUT));
}

TEST(WndInfo, ParseTextOnlyWhileParseFlagIsSet) {
    Mailbox view;
    CWndInfo reg(VIEW_MESSAGES, &view);
    // The flag belongs to the one shared CConfigMgr, so the test sets it before relying on it and
    // leaves it off at the end. Frame text ignores it.
    CConfigMgr::Instance().ParseFlag = false;
    CWndInfo::PostParseText("decoded", COLOR_BLACK);
    CWndInfo::PostFrameText("frame", COLOR_RED);
    CConfigMgr::Instance().ParseFlag = true;
    CWndInfo::PostParseText("decoded", COLOR_BLACK);
    CConfigMgr::Instance().ParseFlag = false;
    EXPECT_EQ(Texts(view), (std::vector<std::string>{"frame\r\n", "decoded\r\n"}));
    reg.Unregister();
}

TEST(WndInfo, PointValueTravelsAsTheNumberPosted) {
    Mailbox data;
    CWndInfo reg(VIEW_DATA, &data);
    // A count no text of a few digits would hold exactly.
    CWndInfo::PostPointUpdate(POINT_TOTALS, 7, -2147483647.0, PointValueKind::Counter);
    auto batch = data.TakeBatch();
    reg.Unregister();
    ASSERT_EQ(batch.size(), 1u);
    const auto& p = std::get<PointUpdate>(batch[0].payload);
    EXPECT_EQ(p.kind, POINT_TOTALS);
    EXPECT_EQ(p.point, 7);
    EXPECT_EQ(p.valueKind, PointValueKind::Counter);
    EXPECT_EQ(p.value, -2147483647.0);
}

TEST(WndInfo, PointsOfOneAsduReachTheDataPaneInOrder) {
    PointUpdate asdu[] = {CWndInfo::MakePointUpdate(POINT_MEASURED, 3, 1.5, PointValueKind::Float),
                          CWndInfo::MakePointUpdate(POINT_MEASURED, 4, 2.5, PointValueKind::Float),
                          CWndInfo::MakePointUpdate(POINT_STATUS, 3, 1, PointValueKind::Single)};
    CWndInfo::PostPointUpdates(asdu, 3);  // no data pane: nothing, no harm
    Mailbox data, other;
    // A second receiver of another type shows that the points go to the data pane alone.
    CWndInfo regOther(VIEW_OUTPUT, &other);
    CWndInfo reg(VIEW_DATA, &data);
    CWndInfo::PostPointUpdates(asdu, 3);
    auto batch = data.TakeBatch();
    reg.Unregister();
    regOther.Unregister();
    EXPECT_EQ(other.PendingCount(), 0u);
    ASSERT_EQ(batch.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        // Each point arrives as a message of its own, although all three were posted in one call.
        EXPECT_EQ(batch[i].msg, WM_POINT_UPDATE);
        const auto& p = std::get<PointUpdate>(batch[i].payload);
        EXPECT_EQ(std::make_pair(p.kind, p.point), std::make_pair(asdu[i].kind, asdu[i].point));
        EXPECT_EQ(p.value, asdu[i].value);
    }
}

TEST(WndInfo, ViewTypesOutsideTheFixedOnesRegisterToo) {
    Mailbox a, b;
    // Neither a large number nor a negative one is special: the same rules hold for refusing a
    // second object and for removal.
    CWndInfo high(1000, &a), negative(-3, &b);
    EXPECT_TRUE(CWndInfo::IsRegistered(1000));
    EXPECT_TRUE(CWndInfo::PostToView(-3, WM_SHOW_VIEW, 1, 0));
    EXPECT_EQ(b.PendingCount(), 1u);
    EXPECT_EQ(a.PendingCount(), 0u);
    CWndInfo second(1000, &b);
    EXPECT_EQ(second.ViewTypeOf(), 0);
    high.Unregister();
    EXPECT_FALSE(CWndInfo::IsRegistered(1000));
    // The result tells whether a receiver was found for the type.
    EXPECT_FALSE(CWndInfo::PostToView(1000, WM_SHOW_VIEW, 1, 0));
}

TEST(WndInfo, ShowViewOfTheMessageViewAlsoClosesWelcome) {
    Mailbox frame;
    CWndInfo reg(VIEW_MAIN, &frame);
    // Two calls make three messages, as the message view adds a WM_FRAME_NOTIFY directly after its
    // own WM_SHOW_VIEW. The wParam of WM_SHOW_VIEW is the number of the view.
    CWndInfo::ShowView(VIEW_MESSAGES);
    CWndInfo::ShowView(VIEW_DATA);
    auto batch = frame.TakeBatch();
    reg.Unregister();
    ASSERT_EQ(batch.size(), 3u);
    EXPECT_EQ(std::make_pair(batch[0].msg, batch[0].wParam),
              std::make_pair(WM_SHOW_VIEW, intptr_t{4}));
    EXPECT_EQ(std::make_pair(batch[1].msg, batch[1].wParam),
              std::make_pair(WM_FRAME_NOTIFY, intptr_t{3}));
    EXPECT_EQ(std::make_pair(batch[2].msg, batch[2].wParam),
              std::make_pair(WM_SHOW_VIEW, intptr_t{7}));
}

TEST(WndInfo, SaveProjectPropertiesAsksThePaneWhenThereIsOne) {
    EXPECT_TRUE(CWndInfo::SaveProjectProperties());  // no pane: nothing to validate
    Mailbox pane;
    intptr_t answer = 0;
    // This request needs an answer at once, so it goes through the handler and not the queue. The
    // handler reads answer by reference, which lets the test change the pane's reply between
    // calls.
    pane.SetSendHandler([&](uint32_t msg, intptr_t, intptr_t) {
        EXPECT_EQ(msg, WM_SAVE_PROPERTIES);
        return answer;
    });
    CWndInfo reg(VIEW_PROPERTIES, &pane);
    EXPECT_FALSE(CWndInfo::SaveProjectProperties());
    answer = 1;
    EXPECT_TRUE(CWndInfo::SaveProjectProperties());
    CWndInfo::SetSelectProtocal(2);
    auto batch = pane.TakeBatch();
    reg.Unregister();
    // Only the protocol selection was queued; the two save requests left nothing behind.
    ASSERT_EQ(batch.size(), 1u);
    EXPECT_EQ(batch[0].msg, WM_SELECT_PROTOCOL);
    EXPECT_EQ(batch[0].wParam, 2);
}

}  // namespace
}  // namespace orvo
