#pragma once
// Process facts: ids and where the program lives.

#include <cstdint>
#include <string>

namespace orvo::platform {

long ProcessId();
uint32_t ThreadId();  // the kernel's id of the calling thread

// Full path of the running program (from /proc/self/exe); empty when unknown.
std::string ProgramPath();

// Folder of the program: ProgramPath() cut before its last '/'.
std::string ProgramDir();

// The folder part of a path: everything before its last '/', or "." when none.
std::string DirectoryOf(const std::string& path);

}  // namespace orvo::platform
