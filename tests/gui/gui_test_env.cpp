#include "gui_test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace orvo::gui::testing {
namespace {

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override { App(); }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

QApplication& App() {
    static int argc = 1;
    static char name[] = "orvo-tests";
    static char* argv[] = {name, nullptr};
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Never destroyed: at exit Qt's own statics (the input device list) are
    // gone before a static QApplication would be, and deleting its devices crashes.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

}  // namespace orvo::gui::testing
