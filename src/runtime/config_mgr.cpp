/*
 * Holds the process's paths, flags and device address, and converts configuration text between LF
 * in memory and CR LF on disk. One mutex guards the strings, which the getters return as copies;
 * the flags are atomics outside it. All four paths are set together by SetPathsLocked, so they
 * change as a group.
 */
#include "runtime/config_mgr.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/text_encoding.h"
#include "runtime/trace.h"

namespace orvo {

// The object is made on the first call; the language makes that initialisation thread-safe.
CConfigMgr& CConfigMgr::Instance() {
    static CConfigMgr instance;
    return instance;
}

CConfigMgr::CConfigMgr() {
    std::string moduleDir = platform::ProgramDir();
    // No lock is needed here, since no other thread can reach the object before its constructor
    // returns.
    SetPathsLocked(moduleDir, moduleDir + "/config/");
}

// The caller holds lock_, except in the constructor. The two file paths are joined without a
// separator, so the closing '/' has to be in place first.
void CConfigMgr::SetPathsLocked(const std::string& moduleDir, const std::string& configDir) {
    moduleDir_ = moduleDir;
    configDir_ = configDir;
    if (configDir_.empty() || configDir_.back() != '/') configDir_ += '/';
    catalogPath_ = configDir_ + "protocals.xml";
    paramPath_ = configDir_ + "protocals.json";
}

std::string CConfigMgr::ModuleDir() const {
    std::lock_guard<std::mutex> lock(lock_);
    return moduleDir_;
}
std::string CConfigMgr::ConfigDir() const {
    std::lock_guard<std::mutex> lock(lock_);
    return configDir_;
}
std::string CConfigMgr::CatalogPath() const {
    std::lock_guard<std::mutex> lock(lock_);
    return catalogPath_;
}
std::string CConfigMgr::ParamPath() const {
    std::lock_guard<std::mutex> lock(lock_);
    return paramPath_;
}

void CConfigMgr::SetModuleDir(const std::string& moduleDir) {
    std::lock_guard<std::mutex> lock(lock_);
    SetPathsLocked(moduleDir, moduleDir + "/config/");
}

void CConfigMgr::SetConfigDir(const std::string& configDir) {
    std::lock_guard<std::mutex> lock(lock_);
    SetPathsLocked(moduleDir_, configDir);
}

std::string CConfigMgr::DeviceAddress() const {
    std::lock_guard<std::mutex> lock(lock_);
    return deviceAddress_;
}

void CConfigMgr::SetDeviceAddress(const std::string& address) {
    std::lock_guard<std::mutex> lock(lock_);
    deviceAddress_ = address;
}

void CConfigMgr::ResetState() {
    EnableSelectProtocol = true;
    EnablePing = false;
    EnableStart = true;
    EnableStop = false;
    EnableInterrogation = false;
    EnableClockSync = false;
    EnableRemoteControl = false;
    EnableSetpoint = false;
    ParseFlag = false;
    // Takes lock_ itself, so ResetState must not be called with the lock held: the mutex is not
    // recursive.
    SetDeviceAddress("");
}

std::string CConfigMgr::ReadConfigText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream buf;
    buf << in.rdbuf();
    std::string raw = buf.str();
    // `body` is only a view into `raw`, which must stay alive until the loop is done.
    std::string_view body = platform::StripUtf8Bom(raw);
    std::string text;
    text.reserve(body.size());
    for (size_t i = 0; i < body.size(); ++i) {
        // Only a CR directly before an LF is dropped; a lone CR stays in the text.
        if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n') continue;
        text += body[i];
    }
    return text;
}

bool CConfigMgr::WriteConfigText(const std::string& path, const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16 + 2);
    for (size_t i = 0; i < text.size(); ++i) {
        // A line feed becomes CR LF; one that already has its CR keeps it single.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    // Binary mode, so the line ends built above reach the file unchanged. For example "a\nb\r\n"
    // is written as "a\r\nb\r\n".
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        // errno is saved at once, before another call can overwrite it.
        int err = errno;
        const char* message = std::strerror(err);
        TraceFormat(TRACE_INFO, "path:%s, err:%s", path.c_str(), message);
        platform::ShowMessageBox(path);
        platform::ShowMessageBox(message);
        return false;
    }
    bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    // fclose stands on the left so that the file is closed even after a short write; its result
    // counts because buffered data may fail only here.
    ok = (std::fclose(f) == 0) && ok;
    return ok;
}

}  // namespace orvo
