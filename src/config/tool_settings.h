#pragma once
// The tool's own setting, "realtime_parse" in settings.json of the
// configuration folder: whether the masters post their decoded text for
// every frame. ParseFlag is false at every start; it takes the stored value
// only when the settings dialog is confirmed (SaveSetting).

#include <string>

namespace orvo {

class CToolSettings {
public:
    static std::string SettingsPath();
    // The stored setting; true when the file is missing, unreadable, does not
    // parse, or holds something other than null, a number or a Boolean.
    static bool LoadSetting();
    // Sets ParseFlag first, whatever happens to the file; then creates the
    // folder and writes a fresh file. False when the file could not be written
    // (nothing is reported).
    static bool SaveSetting(bool flag);
};

}  // namespace orvo
