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

#include "cli/outstation_options.h"
#include "runtime/protocol.h"

namespace {

std::atomic<bool> g_stop{false};

void OnSignal(int) {
    g_stop = true;
}

void HandleStopSignals() {
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGHUP, OnSignal);
    std::signal(SIGPIPE, SIG_IGN);
}

// The protocol named by --protocol picks the half that reads the arguments;
// anything but a 101 one goes to the 104 half, which says what is wrong.
bool AsksForIec101(const std::vector<std::string>& args) {
    std::string protocol;  // the last one given, as the reading keeps it
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--protocol") protocol = args[i + 1];
    const std::optional<orvo::Protocol> known = orvo::ProtocolFromOption(protocol);
    return known && orvo::IsIec101(*known);
}

// Help on stdout with 0, a bad argument as one line on stderr with 2.
template <typename Options, typename Reader>
bool Read(const std::vector<std::string>& args, Options& options, Reader read, int& status) {
    std::string problem;
    switch (read(args, options, problem)) {
        case orvo::platform::ArgResult::Ok:
            return true;
        case orvo::platform::ArgResult::Help:
            std::fputs(orvo::cli::OutstationHelp().c_str(), stdout);
            status = 0;
            return false;
        case orvo::platform::ArgResult::Error:
            break;
    }
    std::fputs(orvo::platform::ErrorLine("orvo-outstation", problem).c_str(), stderr);
    status = orvo::platform::kExitBadArguments;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    int status = 0;
    if (AsksForIec101(args)) {
        orvo::sim::Iec101SimOptions options;
        if (!Read(args, options, orvo::cli::ReadIec101SimOptions, status)) return status;
        HandleStopSignals();
        return orvo::cli::RunIec101Outstation(options, g_stop);
    }
    orvo::cli::Iec104SimOptions options;
    if (!Read(args, options, orvo::cli::ReadIec104SimOptions, status)) return status;
    HandleStopSignals();
    return orvo::cli::RunIec104Outstation(options, g_stop);
}
