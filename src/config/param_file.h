#pragma once
// The parameter file (protocals.json): one object per protocol, named by the
// protocol's data_key, holding the values the operator last saved. The
// property pane keeps the whole document and writes it back whole, so
// members the catalogue does not name survive a save.

#include <json/value.h>

#include <string>
#include <string_view>

namespace orvo {

// Parses parameter text; false when it does not parse (empty text included).
// `doc` then holds whatever the reader had built.
bool ParseParamText(std::string_view text, Json::Value& doc);
// Reads ParamPath with ReadConfigText and parses it.
bool ReadParamFile(Json::Value& doc);
// The parameters a run, a capture's read-back or the simulator take: reads
// `path` (ParamPath when empty) with ReadConfigText and parses it. True when
// it holds an object; otherwise `root` is null (a missing, empty or broken
// file, or one whose top is not an object).
bool ReadParamObject(Json::Value& root, const std::string& path = std::string());

// The writer's text: members in ascending key order, three blanks per level,
// doubles with 17 significant digits, a final line break.
std::string StyledParamText(const Json::Value& doc);
// Writes the document to ParamPath with WriteConfigText (CR LF line ends).
bool WriteParamFile(const Json::Value& doc);

}  // namespace orvo
