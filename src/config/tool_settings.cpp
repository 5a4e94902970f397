/*
 * Keeps the tool's settings in one JSON object in settings.json and maps groups of its keys to
 * small structs. Nothing is cached: a load reads the file through ReadSettings, or directly in
 * LoadSetting, takes the members that have the right type and range, and leaves the defaults for
 * the others. The savers for one group read the object, replace their own keys and write it all
 * back with WriteSettings. The realtime_parse switch also lives in CConfigMgr's ParseFlag, which
 * ApplyAtStart fills from the file and SaveSetting changes together with it.
 */
#include "config/tool_settings.h"

#include <json/value.h>
#include <json/writer.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/text_encoding.h"
#include "runtime/config_mgr.h"
#include "runtime/json_params.h"

namespace orvo {
namespace {

constexpr const char* kSettingsFile = "settings.json";
constexpr const char* kRealtimeParse = "realtime_parse";
constexpr const char* kMaxLinesKey = "message_view_max_lines";
constexpr const char* kMaxMiBKey = "message_view_max_mib";
constexpr const char* kSaveCaptureKey = "save_capture";
constexpr const char* kCaptureFolderKey = "capture_folder";
constexpr const char* kCommandChoicesKey = "command_choices";
constexpr const char* kCommandPointsKey = "command_points";
constexpr int32_t kLastPoint = 0xFFFFFF;
constexpr const char* kHiddenColumnsKey = "data_hidden_columns";
constexpr const char* kStaleValuesKey = "stale_values";
// Columns 1 to 7 of the point tables may be hidden; 0, the point number, never.
constexpr int kLastColumn = 7;
constexpr const char* kFeedbackTimeoutKey = "feedback_timeout_s";
constexpr const char* kEngineerKey = "check_engineer";

// The settings file as JSON; null when it is missing or does not parse.
Json::Value ReadSettings() {
    std::ifstream in(CToolSettings::SettingsPath(), std::ios::binary);
    if (!in) return Json::Value();
    std::ostringstream buf;
    buf << in.rdbuf();
    std::string text = buf.str();
    Json::Value root;
    if (!ParseJsonText(platform::StripUtf8Bom(text), root) || !root.isObject()) {
        return Json::Value();
    }
    return root;
}

// Leaves out as it was unless the member is a whole number within low to high, both ends included,
// so the caller puts the default there first. A negative number fails isUInt64; 5000.0 is integral
// and passes.
void ReadBound(const Json::Value& root, const char* key, size_t low, size_t high, size_t& out) {
    if (!root.isObject() || !root.isMember(key)) return;
    const Json::Value& v = root[key];
    if (!v.isIntegral()) return;
    if (v.isUInt64() && v.asUInt64() >= low && v.asUInt64() <= high) {
        out = static_cast<size_t>(v.asUInt64());
    }
}

// Writes `root` as the settings file (CR LF lines), creating the folder.
bool WriteSettings(const Json::Value& root) {
    std::error_code ec;
    std::filesystem::create_directories(CConfigMgr::Instance().ConfigDir(), ec);
    Json::StyledWriter writer;
    std::string text = writer.write(root);
    std::string out;
    for (char c : text) {
        // The writer ends lines with a bare LF, and a newline inside a string value is escaped, so
        // a CR is added at line ends alone. Binary mode keeps the C library from translating them
        // again.
        if (c == '\n') out += '\r';
        out += c;
    }
    FILE* f = std::fopen(CToolSettings::SettingsPath().c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    // fclose comes first in the condition so that the file is closed even after a short write; it
    // also flushes the buffer, so its failure means lost data.
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

}  // namespace

CaptureSetting CToolSettings::LoadCaptureSetting() {
    CaptureSetting setting;
    const Json::Value root = ReadSettings();
    // The const root matters for the lookups below: operator[] on a const object gives a null
    // value for a missing key and adds nothing.
    if (!root.isObject()) return setting;
    if (root[kSaveCaptureKey].isBool()) setting.save = root[kSaveCaptureKey].asBool();
    if (root[kCaptureFolderKey].isString()) setting.folder = root[kCaptureFolderKey].asString();
    return setting;
}

bool CToolSettings::SaveCaptureSetting(const CaptureSetting& setting) {
    Json::Value root = ReadSettings();
    // A missing or unparsable file gives null here, and saving then starts a new object holding
    // just these keys.
    if (!root.isObject()) root = Json::Value(Json::objectValue);
    root[kSaveCaptureKey] = setting.save;
    root[kCaptureFolderKey] = setting.folder;
    return WriteSettings(root);
}

std::vector<int> CToolSettings::LoadHiddenColumns() {
    std::vector<int> columns;
    const Json::Value root = ReadSettings();
    if (!root.isObject() || !root[kHiddenColumnsKey].isArray()) return columns;
    for (const Json::Value& v : root[kHiddenColumnsKey]) {
        if (v.isInt() && v.asInt() >= 1 && v.asInt() <= kLastColumn) columns.push_back(v.asInt());
    }
    // Gives the ascending order without repeats that callers are promised: a stored [5, 2, 5, 0,
    // 9] loads as [2, 5].
    std::sort(columns.begin(), columns.end());
    columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
    return columns;
}

bool CToolSettings::SaveHiddenColumns(const std::vector<int>& columns) {
    Json::Value root = ReadSettings();
    if (!root.isObject()) root = Json::Value(Json::objectValue);
    Json::Value list(Json::arrayValue);
    for (int c : columns) list.append(c);
    root[kHiddenColumnsKey] = list;
    return WriteSettings(root);
}

StaleValues CToolSettings::LoadStaleValues() {
    const Json::Value root = ReadSettings();
    // Only the exact text "clear" selects clearing; a missing key, another type or any other word
    // reads as grey.
    if (root.isObject() && root[kStaleValuesKey].isString() &&
        root[kStaleValuesKey].asString() == "clear")
        return StaleValues::Clear;
    return StaleValues::Grey;
}

bool CToolSettings::SaveStaleValues(StaleValues mode) {
    Json::Value root = ReadSettings();
    if (!root.isObject()) root = Json::Value(Json::objectValue);
    root[kStaleValuesKey] = mode == StaleValues::Clear ? "clear" : "grey";
    return WriteSettings(root);
}

PointCheckSetting CToolSettings::LoadPointCheckSetting() {
    PointCheckSetting setting;
    const Json::Value root = ReadSettings();
    if (!root.isObject()) return setting;
    const Json::Value& timeout = root[kFeedbackTimeoutKey];
    // Saving does not check this range, so a stored 0 or 3601 is met here and gives the default
    // 10.
    if (timeout.isInt() && timeout.asInt() >= 1 && timeout.asInt() <= 3600) {
        setting.feedbackTimeoutS = timeout.asInt();
    }
    if (root[kEngineerKey].isString()) setting.engineer = root[kEngineerKey].asString();
    return setting;
}

bool CToolSettings::SavePointCheckSetting(const PointCheckSetting& setting) {
    Json::Value root = ReadSettings();
    if (!root.isObject()) root = Json::Value(Json::objectValue);
    root[kFeedbackTimeoutKey] = setting.feedbackTimeoutS;
    root[kEngineerKey] = setting.engineer;
    return WriteSettings(root);
}

namespace {

// Each member is judged alone: a "control_type" of 48 keeps the default 45 while the other members
// are still taken. The lookup needs o to be an object.
void ReadChoice(const Json::Value& o, const char* key, int low, int high, int& out) {
    const Json::Value& v = o[key];
    if (v.isInt() && v.asInt() >= low && v.asInt() <= high) out = v.asInt();
}

void ReadChoice(const Json::Value& o, const char* key, bool& out) {
    if (o[key].isBool()) out = o[key].asBool();
}

}  // namespace

CommandChoices CToolSettings::LoadCommandChoices() {
    CommandChoices c;
    const Json::Value root = ReadSettings();
    if (!root.isObject() || !root[kCommandChoicesKey].isObject()) return c;
    const Json::Value& o = root[kCommandChoicesKey];
    ReadChoice(o, "control_type", 45, 47, c.controlType);
    ReadChoice(o, "qu", 0, 3, c.qu);
    ReadChoice(o, "control_time", c.controlTime);
    ReadChoice(o, "setpoint_type", 48, 51, c.setpointType);
    ReadChoice(o, "ql", 0, 127, c.ql);
    ReadChoice(o, "setpoint_time", c.setpointTime);
    ReadChoice(o, "setpoint_select", c.setpointSelect);
    return c;
}

bool CToolSettings::SaveCommandChoices(const CommandChoices& c) {
    Json::Value root = ReadSettings();
    if (!root.isObject()) root = Json::Value(Json::objectValue);
    Json::Value o(Json::objectValue);
    o["control_type"] = c.controlType;
    o["qu"] = c.qu;
    o["control_time"] = c.controlTime;
    o["setpoint_type"] = c.setpointType;
    o["ql"] = c.ql;
    o["setpoint_time"] = c.setpointTime;
    o["setpoint_select"] = c.setpointSelect;
    root[kCommandChoicesKey] = o;
    return WriteSettings(root);
}

int32_t CToolSettings::LoadCommandPoint(const std::string& dialog) {
    const Json::Value root = ReadSettings();
    if (!root.isObject() || !root[kCommandPointsKey].isObject()) return -1;
    const Json::Value& v = root[kCommandPointsKey][dialog];
    // Points are information object addresses less a base: three octets.
    if (!v.isInt() || v.asInt() < 0 || v.asInt() > kLastPoint) return -1;
    return v.asInt();
}

bool CToolSettings::SaveCommandPoint(const std::string& dialog, int32_t point) {
    // Refused before the file is touched; 0 and 16777215 are both accepted.
    if (point < 0 || point > kLastPoint) return false;
    Json::Value root = ReadSettings();
    if (!root.isObject()) root = Json::Value(Json::objectValue);
    // This lookup adds a null member when the key is missing, and the next line turns null or any
    // other type into an empty object. points refers into root, so writing root stores the change.
    Json::Value& points = root[kCommandPointsKey];
    if (!points.isObject()) points = Json::Value(Json::objectValue);
    // A repeat of the stored point counts as success without rewriting the file.
    if (points[dialog].isInt() && points[dialog].asInt() == point) return true;
    points[dialog] = point;
    return WriteSettings(root);
}

MessageViewLimit CToolSettings::LoadMessageViewLimit() {
    MessageViewLimit limit;
    const Json::Value root = ReadSettings();
    // Each bound falls back by itself: 500 lines with 64 MiB loads as 2000000 lines and 64 MiB.
    ReadBound(root, kMaxLinesKey, 1000, 100'000'000, limit.lines);
    ReadBound(root, kMaxMiBKey, 1, 4096, limit.mib);
    return limit;
}

std::string CToolSettings::SettingsPath() {
    // No separator is inserted, so ConfigDir must end with one for the file to lie inside the
    // folder.
    return CConfigMgr::Instance().ConfigDir() + kSettingsFile;
}

bool CToolSettings::LoadSetting() {
    std::ifstream in(SettingsPath(), std::ios::binary);
    if (!in) return true;
    std::ostringstream buf;
    buf << in.rdbuf();
    std::string text = buf.str();
    std::string_view body = platform::StripUtf8Bom(text);
    Json::Value root;
    if (!ParseJsonText(body, root)) return true;
    if (!root.isObject() || !root.isMember(kRealtimeParse)) return true;
    const Json::Value& v = root[kRealtimeParse];
    // A present null means off, unlike a missing key, which means on. Numbers are on unless zero,
    // so 0.5 is on.
    switch (v.type()) {
        case Json::nullValue:
            return false;
        case Json::booleanValue:
            return v.asBool();
        case Json::intValue:
        case Json::uintValue:
        case Json::realValue:
            return v.asDouble() != 0.0;
        default:
            return true;  // a string, array or object is no setting: the default
    }
}

bool CToolSettings::ApplyAtStart(bool forced) {
    // forced short-circuits the read, and nothing is written, so the next start without it goes by
    // the stored setting again.
    const bool flag = forced || LoadSetting();
    CConfigMgr::Instance().ParseFlag = flag;
    return flag;
}

bool CToolSettings::SaveSetting(bool flag) {
    CConfigMgr::Instance().ParseFlag = flag;
    // Read before WriteSettings, which truncates the file on opening it.
    const Json::Value old = ReadSettings();
    Json::Value root(Json::objectValue);
    root[kRealtimeParse] = flag;
    for (const char* key :
         {kMaxLinesKey, kMaxMiBKey, kSaveCaptureKey, kCaptureFolderKey, kCommandChoicesKey,
          kHiddenColumnsKey, kStaleValuesKey, kFeedbackTimeoutKey, kEngineerKey}) {
        if (old.isObject() && old.isMember(key)) root[key] = old[key];
    }
    return WriteSettings(root);
}

}  // namespace orvo
