#pragma once
// The state of Caps Lock, Num Lock and Scroll Lock for the status bar, read
// from the keyboard LEDs the kernel exports (/sys/class/leds). Where none are
// exported (a remote or virtual display) the state is unknown.

#include <optional>
#include <string>

namespace orvo::gui {

struct LockKeys {
    bool caps = false;
    bool num = false;
    bool scroll = false;
};

// Unknown when the folder holds no keyboard LED.
std::optional<LockKeys> ReadLockKeys(const std::string& ledsDir = "/sys/class/leds");

}  // namespace orvo::gui
