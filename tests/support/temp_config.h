#pragma once
// A configuration folder of the test's own: ROOT/config/ under /tmp becomes the
// configuration folder, with the command flags reset, for the object's
// lifetime; afterwards the program's own folder is restored and ROOT removed
// with everything in it. Optionally starts as a copy of the shipped files.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "runtime/config_mgr.h"

namespace orvo::test {

class TempConfig {
public:
    enum Contents { Empty, Shipped };

    explicit TempConfig(Contents contents = Empty) {
        char pattern[] = "/tmp/orvo_test_XXXXXX";
        if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
        std::filesystem::create_directories(Dir());
        if (contents == Shipped) {
            // The source tree's copy: the one beside the binaries is the program's to write.
            for (const auto& entry : std::filesystem::directory_iterator(
                     std::filesystem::path(ORVO_SOURCE_DIR) / "config"))
                std::filesystem::copy_file(entry.path(), Dir() / entry.path().filename());
        }
        CConfigMgr::Instance().SetConfigDir(Dir().string() + "/");
        CConfigMgr::Instance().ResetState();
    }
    ~TempConfig() {
        CConfigMgr& config = CConfigMgr::Instance();
        config.ResetState();
        config.SetModuleDir(config.ModuleDir());
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    TempConfig(const TempConfig&) = delete;
    TempConfig& operator=(const TempConfig&) = delete;

    // The folder that holds config/, free for the test's other files.
    const std::filesystem::path& Root() const { return root_; }
    std::filesystem::path Dir() const { return root_ / "config"; }
    // A file in the configuration folder.
    std::string Path(const std::string& name) const { return (Dir() / name).string(); }

    void Write(const std::string& name, const std::string& bytes) const {
        WriteFile(Path(name), bytes);
    }
    void WriteParams(const std::string& json) const { Write("protocals.json", json); }

    static void WriteFile(const std::string& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream buf;
        buf << in.rdbuf();
        return buf.str();
    }

private:
    std::filesystem::path root_;
};

}  // namespace orvo::test
