/*
 * Asks the kernel for process and thread ids and derives the program's folder from its executable
 * link.
 */
#include "platform/process.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

namespace orvo::platform {
long ProcessId() {
    return static_cast<long>(::getpid());
}

uint32_t ThreadId() {
    return static_cast<uint32_t>(::syscall(SYS_gettid));
}

std::string ProgramPath() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    // readlink adds no terminating zero, so the length must come from n.
    return std::string(buf, static_cast<size_t>(n));
}

std::string DirectoryOf(const std::string& path) {
    auto pos = path.rfind('/');
    if (pos == std::string::npos) return ".";
    // Keeps the root: "/tool" gives "/", not an empty string.
    if (pos == 0) return "/";
    return path.substr(0, pos);
}

std::string ProgramDir() {
    return DirectoryOf(ProgramPath());
}

}  // namespace orvo::platform
