// The widgets' mailbox window: posts from another thread reach the handler on
// the GUI thread in one batch, and nothing is delivered once the window is gone.

#include "views/qt_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <thread>

#include "runtime/records.h"
#include "support/gui_test_env.h"

namespace orvo::gui {
namespace {

TEST(QtWindowTest, PostsFromAnotherThreadArriveAsOneBatchInOrder) {
    QWidget widget;
    std::vector<std::vector<std::string>> batches;
    std::thread::id handlerThread;
    QtRegisteredWindow window(VIEW_OUTPUT, &widget, [&](std::vector<WindowMessage>& batch) {
        handlerThread = std::this_thread::get_id();
        std::vector<std::string> texts;
        for (auto& m : batch) texts.push_back(std::get<TextBuffer>(m.payload).text);
        batches.push_back(texts);
    });
    ASSERT_TRUE(window.IsRegistered());

    std::thread poster([] {
        for (int i = 0; i < 100; ++i) CWndInfo::PostOutputText(std::to_string(i), COLOR_BLUE);
    });
    // Joining first puts all 100 posts in the mailbox before this thread handles events; draining
    // while the poster still ran could split them over several batches.
    poster.join();
    QCoreApplication::processEvents();

    ASSERT_EQ(batches.size(), 1u);
    ASSERT_EQ(batches[0].size(), 100u);
    // The line ending is added between PostOutputText and the handler, so posting "0" arrives as
    // "0\r\n".
    EXPECT_EQ(batches[0].front(), "0\r\n");
    EXPECT_EQ(batches[0].back(), "99\r\n");
    EXPECT_EQ(handlerThread, std::this_thread::get_id());
}

TEST(QtWindowTest, SecondWindowOfATypeNeitherRegistersNorUnregistersTheFirst) {
    QWidget widget;
    int first = 0;
    QtRegisteredWindow window(VIEW_OUTPUT, &widget, [&](auto& batch) { first += batch.size(); });
    {
        // The inner scope makes this window's destructor run before the post below, which still
        // has to reach the first handler.
        QtRegisteredWindow second(VIEW_OUTPUT, &widget, [](auto&) {});
        EXPECT_FALSE(second.IsRegistered());
    }
    CWndInfo::PostOutputText("still here", COLOR_GREEN);
    QCoreApplication::processEvents();
    // The counter adds up messages, not batches, so one posted line gives 1.
    EXPECT_EQ(first, 1);
}

TEST(QtWindowTest, PostsThroughAHandleThatOutlivesTheWidgetReachNobody) {
    std::shared_ptr<platform::Window> handle;
    int delivered = 0;
    {
        QWidget widget;
        QtWindow window(&widget, [&](auto& batch) { delivered += batch.size(); });
        // The shared handle keeps the mailbox object valid for the post made after the scope ends.
        handle = window.Shared();
        // Posted while the widget lives, but no events run before it is destroyed, so this covers
        // a message still pending at destruction.
        handle->Post(WindowMessage{WM_LINK_STATUS, 1, 0, {}});
    }
    handle->Post(WindowMessage{WM_LINK_STATUS, 0, 0, {}});
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered, 0);
}

}  // namespace
}  // namespace orvo::gui
