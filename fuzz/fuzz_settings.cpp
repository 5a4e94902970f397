// The tool settings file (settings.json): any bytes as the file.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/tool_settings.h"
#include "fuzz_support.h"

using namespace orvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = [] {
        fuzz::ScratchConfigDir();
        return CToolSettings::SettingsPath();
    }();
    fuzz::WriteFile(path, std::string_view(reinterpret_cast<const char*>(data), size));
    (void)CToolSettings::LoadSetting();
    return 0;
}
