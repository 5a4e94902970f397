// The lock keys as the X server reports them, and unknown without one.

#include "app/lock_keys.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "support/gui_test_env.h"

// Last: Xlib's macros (None, Bool, Status) must not meet the headers above.
// clang-format off
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
// clang-format on

namespace orvo::gui {
namespace {

// A private X server on a display number it picks itself; local sockets only.
class PrivateXServer {
public:
    PrivateXServer() {
        if (::access("/usr/bin/Xvfb", X_OK) != 0) return;
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDERR_FILENO);
            ::execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        // The server writes its display number once it accepts clients.
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c;
        while (::poll(&p, 1, 20000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (!number.empty()) display_ = XOpenDisplay((":" + number).c_str());
    }
    ~PrivateXServer() {
        if (display_ != nullptr) XCloseDisplay(display_);
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Display* display() const { return display_; }

private:
    pid_t pid_ = -1;
    Display* display_ = nullptr;
};

TEST(LockKeysTest, UnknownWhereThePlatformCannotTell) {
    testing::App();  // offscreen: no X server behind the application
    EXPECT_FALSE(ReadLockKeys().has_value());
    EXPECT_FALSE(ReadLockKeysOf(nullptr).has_value());
}

TEST(LockKeysTest, TheXServersIndicatorsAreRead) {
    PrivateXServer server;
    if (server.display() == nullptr) GTEST_SKIP() << "no Xvfb to ask";
    Display* d = server.display();
    auto keys = ReadLockKeysOf(d);
    ASSERT_TRUE(keys.has_value());
    EXPECT_FALSE(keys->caps);

    // Locking the Lock modifier lights Caps Lock, as the key would.
    XkbLockModifiers(d, XkbUseCoreKbd, LockMask, LockMask);
    XSync(d, False);
    keys = ReadLockKeysOf(d);
    ASSERT_TRUE(keys.has_value());
    EXPECT_TRUE(keys->caps);
    EXPECT_FALSE(keys->scroll);

    XkbLockModifiers(d, XkbUseCoreKbd, LockMask, 0);
    XSync(d, False);
    EXPECT_FALSE(ReadLockKeysOf(d)->caps);
}

}  // namespace
}  // namespace orvo::gui
