#pragma once
// The window layout file beside the program: the program path with its
// extension replaced by ".xml" (or ".xml" appended when it has none), holding
// Settings/NormalLayout with the sections CommandBars, Shortcuts, Options and
// DockingPane. Reading never fails the program: a missing or broken file, or a
// section that cannot be used, leaves the defaults.

#include <cstdint>
#include <map>
#include <string>

namespace orvo::gui {

struct FrameLayout {
    // CommandBars
    bool toolbarVisible = true;
    bool statusBarVisible = true;
    // Shortcuts: command number -> key sequence in portable text ("Shift+F5");
    // an empty text removes the command's shortcut. Commands absent keep theirs.
    std::map<int32_t, std::string> shortcuts;
    // Options
    int iconSize = 24;
    bool textUnderIcons = false;
    // DockingPane: the main window's saved state and geometry, base64.
    std::string windowState;
    std::string windowGeometry;
};

// Toolbar icon sizes the options page offers; anything else read from a file
// becomes the default.
inline constexpr int kIconSizes[] = {16, 24, 32};
constexpr int kDefaultIconSize = 24;

std::string LayoutPathFor(const std::string& programPath);

// False (and `layout` untouched) when the file is missing or does not parse.
bool ReadFrameLayout(const std::string& path, FrameLayout& layout);
// False when the file cannot be written; nothing is reported.
bool WriteFrameLayout(const std::string& path, const FrameLayout& layout);

}  // namespace orvo::gui
