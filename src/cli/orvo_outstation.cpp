// orvo-outstation: the outstation simulator as a program, for the demo and for
// trying the masters by hand. IEC 104 listens on a loopback address only; the
// IEC 101 outstations serve a pty whose other side the master opens. Both
// halves take the same option names for the same things.

#include <atomic>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "runtime/protocol.h"
#include "sim/iec101/iec101_outstation.h"
#include "sim/iec104/iec104_sim_options.h"

namespace {

const char kUsage[] =
    "usage: orvo-outstation --protocol 104 --listen ADDRESS:PORT [options]\n"
    "       orvo-outstation --protocol ph101|iec101 --pty-link PATH [options]\n";

std::atomic<bool> g_stop{false};

void OnSignal(int) {
    g_stop = true;
}

// One line naming the fault, and where the options are listed.
int Bad(const std::string& reason) {
    std::fprintf(stderr, "orvo-outstation: %s (--help lists the options)\n", reason.c_str());
    return 2;
}

void HandleStopSignals() {
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGHUP, OnSignal);
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string protocol;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            std::fputs(kUsage, stdout);
            std::fputs(orvo::sim::Iec104SimUsage().c_str(), stdout);
            std::fputs(orvo::sim::Iec101SimUsage().c_str(), stdout);
            return 0;
        }
        if (args[i] == "--protocol" && i + 1 < args.size()) protocol = args[i + 1];
    }
    std::string error;
    const std::optional<orvo::Protocol> known = orvo::ProtocolFromOption(protocol);
    if (known && orvo::IsIec101(*known)) {
        orvo::sim::Iec101SimOptions options;
        if (!orvo::sim::ParseIec101SimOptions(args, options, error)) return Bad(error);
        HandleStopSignals();
        return orvo::sim::RunIec101Outstation(options, g_stop);
    }
    orvo::sim::Iec104SimOptions options;
    if (!orvo::sim::ParseIec104SimOptions(args, options, error)) return Bad(error);
    HandleStopSignals();
    return orvo::sim::RunIec104Outstation(options, g_stop);
}
