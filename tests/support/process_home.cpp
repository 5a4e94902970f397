// Linked into every test program. CTest runs each test case as a process of
// its own, two at a time, so whatever a test writes outside its own temporary
// folders would be shared with whichever test runs beside it: the QSettings
// file under the home folder, Qt's caches, and the configuration folder beside
// the binaries. Before main, each process gets a home and a configuration
// folder of its own (a copy of the one beside the binaries), removed at exit.

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/process.h"
#include "runtime/config_mgr.h"

namespace {

namespace fs = std::filesystem;

class ProcessHome {
public:
    ProcessHome() {
        char pattern[] = "/tmp/orvo_proc_XXXXXX";
        if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
        const fs::path home = root_ / "home";
        for (const char* sub : {".config", ".local/share", ".cache", ".local/state"})
            fs::create_directories(home / sub);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
        setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
        setenv("XDG_STATE_HOME", (home / ".local/state").c_str(), 1);

        // The program folder stays where the binaries are (tests start the
        // programs beside them); only the configuration moves.
        const fs::path shipped = fs::path(orvo::platform::ProgramDir()) / "config";
        const fs::path config = root_ / "config";
        std::error_code ec;
        if (fs::is_directory(shipped, ec)) {
            fs::copy(shipped, config, fs::copy_options::recursive, ec);
        } else {
            fs::create_directories(config, ec);
        }
        orvo::CConfigMgr::Instance().SetModuleDir(root_.string());
    }
    ~ProcessHome() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    ProcessHome(const ProcessHome&) = delete;
    ProcessHome& operator=(const ProcessHome&) = delete;

private:
    fs::path root_;
};

const ProcessHome g_processHome;

}  // namespace
