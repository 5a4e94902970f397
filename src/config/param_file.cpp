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

std::string StyledParamText(const Json::Value& doc) {
    Json::StyledWriter writer;
    return writer.write(doc);
}

bool WriteParamFile(const Json::Value& doc) {
    return CConfigMgr::WriteConfigText(CConfigMgr::Instance().ParamPath(), StyledParamText(doc));
}

}  // namespace orvo
