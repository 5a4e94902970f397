#pragma once
// The one process-wide configuration object: where the configuration files
// are, the eight command-enable flags, the device address and the real-time
// parsing switch; plus the routines that read and write configuration text.

#include <atomic>
#include <mutex>
#include <string>

namespace orvo {

class CConfigMgr {
public:
    static CConfigMgr& Instance();

    // Paths, built from the program folder with '/' separators. ConfigDir ends in '/'.
    std::string ModuleDir() const;
    std::string ConfigDir() const;
    std::string CatalogPath() const;
    std::string ParamPath() const;

    // Recomputes every path from another program folder (tests, --config).
    void SetModuleDir(const std::string& moduleDir);
    // Points the configuration folder elsewhere; the program folder stays.
    void SetConfigDir(const std::string& configDir);

    std::string DeviceAddress() const;
    void SetDeviceAddress(const std::string& address);

    // Back to the initial flag values and an empty device address.
    void ResetState();

    std::atomic<bool> EnableSelectProtocol{true};
    std::atomic<bool> EnablePing{false};
    std::atomic<bool> EnableStart{true};
    std::atomic<bool> EnableStop{false};
    std::atomic<bool> EnableInterrogation{false};
    std::atomic<bool> EnableClockSync{false};
    std::atomic<bool> EnableRemoteControl{false};
    std::atomic<bool> EnableSetpoint{false};
    // realtime_parse: false until the GUI applies the stored setting at start
    // (CToolSettings::ApplyAtStart); the CLI sets it from its own option.
    std::atomic<bool> ParseFlag{false};

    // The whole file as UTF-8 text with LF line ends (CR LF read as LF, a leading
    // byte-order mark dropped); empty when the file cannot be opened.
    static std::string ReadConfigText(const std::string& path);
    // Writes the text as UTF-8 with CR LF line ends, truncating the file. The
    // folder is not created: when the file cannot be opened, a trace line and two
    // message boxes (the path, then the error text) report it and false is returned.
    static bool WriteConfigText(const std::string& path, const std::string& text);

private:
    CConfigMgr();
    void SetPathsLocked(const std::string& moduleDir, const std::string& configDir);

    mutable std::mutex lock_;
    std::string moduleDir_;
    std::string configDir_;
    std::string catalogPath_;
    std::string paramPath_;
    std::string deviceAddress_;
};

}  // namespace orvo
