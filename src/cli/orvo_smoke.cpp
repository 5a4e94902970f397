// A short check that the core runs on this machine: it shows where the
// configuration is looked for and passes one line through the window registry.

#include <cstdio>

#include "runtime/config_mgr.h"
#include "runtime/mailbox.h"
#include "runtime/wnd_info.h"

int main() {
    using namespace orvo;
    CConfigMgr& config = CConfigMgr::Instance();
    Mailbox output;
    CWndInfo registration(VIEW_OUTPUT, &output);
    CWndInfo::PostOutputText("Orvo core is ready; no master is built into this version yet.",
                             COLOR_BLUE);
    for (const WindowMessage& m : output.TakeBatch()) {
        if (const auto* line = std::get_if<TextBuffer>(&m.payload))
            std::fputs(line->text.c_str(), stdout);
    }
    std::printf("program folder:   %s\n", config.ModuleDir().c_str());
    std::printf("catalogue:        %s\n", config.CatalogPath().c_str());
    std::printf("parameter file:   %s\n", config.ParamPath().c_str());
    registration.Unregister();
    return 0;
}
