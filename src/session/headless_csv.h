#pragma once
// The points table a headless run writes at its end (--points-csv).

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "iec60870/records.h"

namespace orvo {

// (kind, point) -> the latest update, as the data pane would show it.
using HeadlessPointTable = std::map<std::pair<int32_t, int32_t>, PointUpdate>;

// The points table may go to `path`: not into the configuration folder,
// and the file can be created (or written) now. False with the reason.
bool CheckPointsCsvPath(const std::string& path, std::string& reason);
// The same for a file another option (`option`, "--check-report") names.
bool CheckOutputPath(const std::string& option, const std::string& path, std::string& reason);

// kind,point,value,quality,cause,time: the first three as they always
// were, then the quality flags, the cause and the device's time tag.
bool WritePointsCsv(const std::string& path, const HeadlessPointTable& points);

}  // namespace orvo
