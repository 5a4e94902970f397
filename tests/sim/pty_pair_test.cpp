// The pty pair: a raw line both ways, and a link name that points at the
// device while the pair owns it.

#include "sim/pty_pair.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <filesystem>

namespace orvo::sim {
namespace {

namespace fs = std::filesystem;

// Reads from `fd` until `count` bytes arrived or a second passed.
std::vector<uint8_t> ReadAtLeast(int fd, size_t count) {
    std::vector<uint8_t> got;
    for (int i = 0; i < 100 && got.size() < count; ++i) {
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 10);
        uint8_t buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) got.insert(got.end(), buffer, buffer + n);
    }
    return got;
}

TEST(PtyPair, EveryByteCrossesUnchangedBothWays) {
    CPtyPair pty;
    std::string error;
    ASSERT_TRUE(pty.Open("", error)) << error;
    const int device = ::open(pty.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(device, 0);
    // What a line discipline would change or swallow: CR, LF, ^C, ^S, ^Q, DEL, EOF.
    std::vector<uint8_t> all(256);
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint8_t>(i);
    ASSERT_EQ(pty.Write(all.data(), all.size()), all.size());
    EXPECT_EQ(ReadAtLeast(device, all.size()), all);

    ASSERT_EQ(::write(device, all.data(), all.size()), static_cast<ssize_t>(all.size()));
    std::vector<uint8_t> back;
    for (int i = 0; i < 100 && back.size() < all.size(); ++i) {
        pollfd p{pty.ControllerFd(), POLLIN, 0};
        ::poll(&p, 1, 10);
        uint8_t buffer[256];
        back.insert(back.end(), buffer, buffer + pty.Read(buffer, sizeof buffer));
    }
    EXPECT_EQ(back, all);
    ::close(device);
}

TEST(PtyPair, TheLinkIsOursUntilAnotherPairTakesTheName) {
    const fs::path dir = fs::temp_directory_path() / ("orvo_pty_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string link = (dir / "ttySIM").string();
    std::string error;
    {
        CPtyPair first, second;
        ASSERT_TRUE(first.Open(link, error)) << error;
        EXPECT_EQ(fs::read_symlink(link).string(), first.DevicePath());
        ASSERT_TRUE(second.Open(link, error)) << error;
        first.Close();
        EXPECT_EQ(fs::read_symlink(link).string(), second.DevicePath()) << "not ours to remove";
    }
    EXPECT_FALSE(fs::is_symlink(link));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace orvo::sim
