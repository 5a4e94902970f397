#pragma once
// The tool's own setting, "realtime_parse" in settings.json of the
// configuration folder: whether the masters post their decoded text for
// every frame. ParseFlag takes the stored value at start (ApplyAtStart), so a
// setting the dialog shows as on is on from the first frame; the dialog and
// the message view's 解析报文 switch change both (SaveSetting).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orvo {

// How much the message view keeps: beyond either bound its oldest lines go.
// "message_view_max_lines" and "message_view_max_mib" in settings.json.
struct MessageViewLimit {
    static constexpr size_t kDefaultLines = 2'000'000;
    static constexpr size_t kDefaultMiB = 512;
    size_t lines = kDefaultLines;
    size_t mib = kDefaultMiB;
    size_t Bytes() const { return mib << 20; }
};

// Whether each run is recorded into a capture file, and the folder the files
// go to. "save_capture" and "capture_folder" in settings.json.
struct CaptureSetting {
    bool save = false;
    std::string folder;
};

// The last choices of the remote control and setpoint dialogs, offered again
// the next time. "command_choices" in settings.json. 直接执行 is not among
// them: a control that skips the select is chosen anew in each dialog (a
// "direct" key of older files is passed over and dropped on the next save).
struct CommandChoices {
    int controlType = 45;  // 45 single, 46 double, 47 regulating step
    int qu = 0;            // 0 none, 1 short pulse, 2 long pulse, 3 persistent
    bool controlTime = false;
    int setpointType = 50;  // 48 normalised, 49 scaled, 50 short float, 51 bitstring
    int ql = 0;             // 0..127
    bool setpointTime = false;
    bool setpointSelect = false;
    bool operator==(const CommandChoices&) const = default;
};

// The point check: how long a remote control's feedback point may take to
// move when the point list gives no time-out, and the engineer named on the
// record. "feedback_timeout_s" (1~3600, default 10) and "check_engineer".
struct PointCheckSetting {
    static constexpr int kDefaultFeedbackS = 10;
    int feedbackTimeoutS = kDefaultFeedbackS;
    std::string engineer;
};

// What the point tables do with the previous run's values when a run
// starts: shown grey until the device refreshes them, or cleared.
// "stale_values" in settings.json: "grey" or "clear".
enum class StaleValues { Grey, Clear };

class CToolSettings {
public:
    // The data pane's hidden columns (numbers of the point tables' columns,
    // ascending, the point number never among them). "data_hidden_columns".
    static std::vector<int> LoadHiddenColumns();
    static bool SaveHiddenColumns(const std::vector<int>& columns);
    static StaleValues LoadStaleValues();
    static bool SaveStaleValues(StaleValues mode);
    // The stored setting; missing or unusable keys keep their defaults.
    static PointCheckSetting LoadPointCheckSetting();
    // Keeps every other setting. False when the file could not be written.
    static bool SavePointCheckSetting(const PointCheckSetting& setting);
    // The stored choices; a missing or unusable member keeps its default.
    static CommandChoices LoadCommandChoices();
    // Keeps every other setting. False when the file could not be written.
    static bool SaveCommandChoices(const CommandChoices& choices);
    // The point number a command dialog last commanded with success, offered
    // when it opens again: "command_points" in settings.json, one key a
    // dialog ("remote_control", "setpoint", "read", "parameter", "activate").
    // -1 when none is stored or the stored one is no point number.
    static int32_t LoadCommandPoint(const std::string& dialog);
    // Keeps every other setting and dialog; writes only a changed point.
    // False when the file could not be written.
    static bool SaveCommandPoint(const std::string& dialog, int32_t point);
    // The stored choice; missing or unusable keys read as off and no folder.
    static CaptureSetting LoadCaptureSetting();
    // Keeps every other setting. False when the file could not be written.
    static bool SaveCaptureSetting(const CaptureSetting& setting);
    // The stored limit; a missing or unusable key (not a whole number from
    // 1000 lines or 1 MiB up to 100 million lines or 4096 MiB) keeps its default.
    static MessageViewLimit LoadMessageViewLimit();
    static std::string SettingsPath();
    // The stored setting; true when the file is missing, unreadable, does not
    // parse, or holds something other than null, a number or a Boolean.
    static bool LoadSetting();
    // At program start: ParseFlag becomes the stored setting, or on when
    // `forced` (the --parse option). Returns the flag.
    static bool ApplyAtStart(bool forced);
    // Sets ParseFlag first, whatever happens to the file; then creates the
    // folder and writes a fresh file (keeping the message view's limit). False when the file could
    // not be written (nothing is reported).
    static bool SaveSetting(bool flag);
};

}  // namespace orvo
