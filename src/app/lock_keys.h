#pragma once
// The state of Caps Lock, Num Lock and Scroll Lock for the status bar, asked
// of the X server (its keyboard extension's indicators) through Qt's native
// interface, so that it is right over remote X and VNC too. Where the
// platform cannot tell (no X server, as offscreen) the state is unknown and
// the status bar shows no lock keys.

#include <optional>

namespace orvo::gui {

struct LockKeys {
    bool caps = false;
    bool num = false;
    bool scroll = false;
};

// The application's X display; unknown on any other platform.
std::optional<LockKeys> ReadLockKeys();
// The same for a given X display (a Display*); unknown for null or a server
// without the keyboard extension.
std::optional<LockKeys> ReadLockKeysOf(void* display);

}  // namespace orvo::gui
