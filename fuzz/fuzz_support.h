#pragma once
// What the fuzz targets share: the three views as one mailbox whose records
// are checked after every input, and a scratch configuration folder for the
// readers that take their input from a file.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

#include "iec60870/point_format.h"
#include "runtime/config_mgr.h"
#include "runtime/mailbox.h"
#include "runtime/records.h"
#include "runtime/wnd_info.h"

namespace orvo::fuzz {

// Stops the run with the input saved as a crash: a check of the target failed.
[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

// The output pane, the message view and the data pane, registered for the
// whole run. Drain() takes what one input posted and checks every record.
class Views {
public:
    Views() : out_(VIEW_OUTPUT, &box_), msg_(VIEW_MESSAGES, &box_), data_(VIEW_DATA, &box_) {}

    void Drain() {
        for (const WindowMessage& m : box_.TakeBatch()) {
            if (const auto* t = std::get_if<TextBuffer>(&m.payload)) {
                if (t->length != static_cast<int32_t>(t->text.size())) Fail("line length");
                if (t->text.size() < 2 || t->text.compare(t->text.size() - 2, 2, "\r\n") != 0)
                    Fail("line without CR LF");
            } else if (const auto* u = std::get_if<PointUpdate>(&m.payload)) {
                // Every decoded value is of a kind the tables can show, and its
                // text fits the formatter's buffer.
                if (u->valueKind == PointValueKind::None || u->valueKind > PointValueKind::Command)
                    Fail("point value kind");
                const PointValueChars text = FormatPointValue(*u);
                if (text.size >= sizeof text.text || text.text[text.size] != '\0')
                    Fail("point value text");
                if (u->kind < POINT_STATUS || u->kind > POINT_SETPOINT) Fail("point kind");
            }
        }
    }

private:
    Mailbox box_{Mailbox::kDefaultMaxPendingLines};
    CWndInfo out_, msg_, data_;
};

// A configuration folder of this process (in memory when /dev/shm exists),
// made the configuration folder of CConfigMgr. Ends with '/'.
inline const std::string& ScratchConfigDir() {
    static const std::string dir = [] {
        std::string base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string path = base + "/orvo-fuzz-XXXXXX";
        if (::mkdtemp(path.data()) == nullptr) Fail("cannot make a scratch folder");
        CConfigMgr::Instance().SetConfigDir(path);
        return path + "/";
    }();
    return dir;
}

inline void WriteFile(const std::string& path, std::string_view bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f.flush()) Fail("cannot write a scratch file");
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// A shipped configuration file of the source tree.
inline std::string ShippedConfig(const char* name) {
    return ReadFile(std::string(ORVO_SOURCE_DIR) + "/config/" + name);
}

}  // namespace orvo::fuzz
