#include "session/headless_csv.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "iec60870/point_format.h"
#include "iec60870/point_quality.h"
#include "platform/error_text.h"
#include "runtime/config_mgr.h"

namespace orvo {
namespace {

// `inner` is `outer` or lies below it (both absolute and normal).
bool IsWithin(const std::filesystem::path& inner, const std::filesystem::path& outer) {
    auto o = outer.begin();
    auto i = inner.begin();
    for (; o != outer.end(); ++o, ++i) {
        if (o->empty()) continue;  // the trailing separator of a folder
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

// A CSV field, quoted when it holds a separator or a quote.
std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

}  // namespace

bool CheckPointsCsvPath(const std::string& path, std::string& reason) {
    return CheckOutputPath("--points-csv", path, reason);
}

bool CheckOutputPath(const std::string& option, const std::string& path, std::string& reason) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Symbolic links resolved: a link into the folder is the folder.
    const fs::path target = fs::weakly_canonical(fs::absolute(path, ec), ec);
    const fs::path config =
        fs::weakly_canonical(fs::absolute(CConfigMgr::Instance().ConfigDir(), ec), ec);
    if (!target.empty() && !config.empty() && IsWithin(target, config)) {
        reason = option + " " + path + " lies in the configuration folder " + config.string() +
                 "; the tables are not written there";
        return false;
    }
    if (fs::is_directory(target, ec)) {
        reason = option + " " + path + " is a folder";
        return false;
    }
    // Create it (and take it away again) or open it for writing, without
    // truncating: the table itself is written at the end of the run.
    const bool existed = fs::exists(target, ec);
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | (existed ? 0 : O_CREAT | O_EXCL), 0644);
    if (fd < 0) {
        reason = "cannot create " + option + " " + path + ": " + platform::ErrorCodeText(errno);
        return false;
    }
    ::close(fd);
    if (!existed) ::unlink(path.c_str());
    return true;
}

bool WritePointsCsv(const std::string& path, const HeadlessPointTable& points) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    file << "kind,point,value,quality,cause,time\n";
    for (const auto& [key, u] : points) {
        file << key.first << ',' << key.second << ',' << CsvField(PointValueText(u)) << ','
             << CsvField(QualityText(u.quality)) << ',' << CsvField(CauseText(u.cause)) << ','
             << CsvField(PointTimeText(u.time)) << '\n';
    }
    return static_cast<bool>(file.flush());
}

}  // namespace orvo
