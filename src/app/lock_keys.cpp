#include "app/lock_keys.h"

#include <filesystem>
#include <fstream>

namespace orvo::gui {
namespace {

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

std::optional<LockKeys> ReadLockKeys(const std::string& ledsDir) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::directory_iterator it(ledsDir, error);
    if (error) return std::nullopt;
    LockKeys keys;
    bool found = false;
    // Every keyboard has its own LEDs (input3::capslock, input7::capslock...):
    // a lock is on when any of them is lit.
    for (const fs::directory_entry& entry : it) {
        const std::string name = entry.path().filename().string();
        bool* lock = EndsWith(name, "::capslock")     ? &keys.caps
                     : EndsWith(name, "::numlock")    ? &keys.num
                     : EndsWith(name, "::scrolllock") ? &keys.scroll
                                                      : nullptr;
        if (lock == nullptr) continue;
        found = true;
        int brightness = 0;
        std::ifstream(entry.path() / "brightness") >> brightness;
        if (brightness > 0) *lock = true;
    }
    if (!found) return std::nullopt;
    return keys;
}

}  // namespace orvo::gui
