/*
 * Creates a raw pty pair, optionally publishes its device side under a symbolic link, and moves
 * bytes over the controlling side without blocking. Open works on local descriptors and stores
 * them only after the last step that can fail, so a failed Open leaves the object closed.
 */
#include "sim/pty_pair.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace orvo::sim {

namespace {

void MakeRaw(int fd) {
    termios tio{};
    if (tcgetattr(fd, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(fd, TCSANOW, &tio);
    }
}

}  // namespace

bool CPtyPair::Open(const std::string& link, std::string& error) {
    Close();
    const int fd = posix_openpt(O_RDWR | O_NOCTTY);
    if (fd < 0) {
        error = std::string("posix_openpt: ") + std::strerror(errno);
        return false;
    }
    char name[128] = {};
    if (grantpt(fd) != 0 || unlockpt(fd) != 0 || ptsname_r(fd, name, sizeof name) != 0) {
        error = std::string("pty set-up: ") + std::strerror(errno);
        ::close(fd);
        return false;
    }
    // Raw before the master opens the device, so nothing written early is mangled.
    const int device = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (device < 0) {
        error = std::string("open ") + name + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    MakeRaw(device);
    MakeRaw(fd);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);

    if (!link.empty()) {
        struct stat st {};
        // lstat looks at the link itself. stat would follow it and fail on a link to a vanished
        // pty, and symlink would then stop on the existing name.
        if (lstat(link.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) {
                error = link + " exists and is not a symbolic link";
                ::close(device);
                ::close(fd);
                return false;
            }
            ::unlink(link.c_str());
        }
        if (symlink(name, link.c_str()) != 0) {
            error = "symlink " + link + ": " + std::strerror(errno);
            ::close(device);
            ::close(fd);
            return false;
        }
        link_ = link;
    }
    controller_ = fd;
    deviceFd_ = device;
    device_ = name;
    return true;
}

void CPtyPair::Close() {
    // The link is handled before the descriptors are closed: while the device is open its name
    // cannot pass to another pty, so a matching target is ours.
    if (!link_.empty()) {
        // Another station may have taken the name over since: its link stays.
        char target[128] = {};
        const ssize_t n = readlink(link_.c_str(), target, sizeof target - 1);
        // readlink adds no terminator, hence the explicit length n.
        if (n > 0 && device_ == std::string(target, static_cast<size_t>(n)))
            ::unlink(link_.c_str());
        link_.clear();
    }
    if (deviceFd_ >= 0) ::close(deviceFd_);
    if (controller_ >= 0) ::close(controller_);
    deviceFd_ = controller_ = -1;
}

size_t CPtyPair::Read(uint8_t* buffer, size_t size) {
    if (controller_ < 0) return 0;
    const ssize_t n = ::read(controller_, buffer, size);
    // Errors also give 0, so a caller cannot tell them from an idle line.
    return n > 0 ? static_cast<size_t>(n) : 0;
}

size_t CPtyPair::Write(const uint8_t* data, size_t size) {
    if (controller_ < 0 || size == 0) return 0;
    const ssize_t n = ::write(controller_, data, size);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

}  // namespace orvo::sim
