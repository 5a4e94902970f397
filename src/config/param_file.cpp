/*
 * Moves the parameter document between its JSON text and the file, leaving file access to
 * CConfigMgr and parsing to ParseParamText.
 */
#include "config/param_file.h"

#include <json/writer.h>

#include "runtime/config_mgr.h"
#include "runtime/json_params.h"

namespace orvo {

bool ParseParamText(std::string_view text, Json::Value& doc) {
    return ParseJsonText(text, doc);
}

bool ReadParamFile(Json::Value& doc) {
    return ParseParamText(CConfigMgr::ReadConfigText(CConfigMgr::Instance().ParamPath()), doc);
}

bool ReadParamObject(Json::Value& root, const std::string& path) {
    const std::string& file = path.empty() ? CConfigMgr::Instance().ParamPath() : path;
    if (ParseParamText(CConfigMgr::ReadConfigText(file), root) && root.isObject()) return true;
    // A failed parse can leave a partial document, and an array parses but is no object; clearing
    // keeps callers from using either.
    root = Json::Value();
    return false;
}

std::string StyledParamText(const Json::Value& doc) {
    Json::StyledWriter writer;
    return writer.write(doc);
}

bool WriteParamFile(const Json::Value& doc) {
    return CConfigMgr::WriteConfigText(CConfigMgr::Instance().ParamPath(), StyledParamText(doc));
}

}  // namespace orvo
