#include "config/tool_settings.h"

#include <json/value.h>
#include <json/writer.h>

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

}  // namespace

std::string CToolSettings::SettingsPath() {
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

bool CToolSettings::SaveSetting(bool flag) {
    CConfigMgr& cfg = CConfigMgr::Instance();
    cfg.ParseFlag = flag;

    std::error_code ec;
    std::filesystem::create_directories(cfg.ConfigDir(), ec);  // an existing folder is fine

    Json::Value root(Json::objectValue);
    root[kRealtimeParse] = flag;
    Json::StyledWriter writer;
    std::string text = writer.write(root);
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    FILE* f = std::fopen(SettingsPath().c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

}  // namespace orvo
