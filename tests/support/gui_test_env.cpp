#include "support/gui_test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "runtime/mailbox.h"

namespace orvo::gui::testing {
namespace {

QApplication* g_app = nullptr;

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override { App(); }
    // The application goes before the exit handlers: by then Qt's own global
    // state (the input device list its devices leave on deletion) is gone.
    void TearDown() override {
        delete g_app;
        g_app = nullptr;
    }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

QApplication& App() {
    static int argc = 1;
    static char name[] = "orvo-tests";
    static char* argv[] = {name, nullptr};
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (g_app == nullptr) {
        // The widget tests drain after each step; holding wakes back to the
        // display interval is the mailbox tests' business.
        Mailbox::SetDefaultWakeInterval(std::chrono::milliseconds(0));
        g_app = new QApplication(argc, argv);
    }
    return *g_app;
}

}  // namespace orvo::gui::testing
