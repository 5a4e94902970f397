// orvo-cli: one master, headless, for scripts and automated commissioning
// checks. Every output-pane line goes to stdout as "OUT <colour> <text>" and
// every message-view line as "MSG <colour> <text>", in posting order.

#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "platform/debug_output.h"
#include "runtime/config_mgr.h"
#include "runtime/protocol.h"
#include "session/headless_run.h"

namespace {

const char kUsage[] =
    "usage: orvo-cli --protocol 104|ph101|iec101 [--config DIR] [--seconds N] [--parse]\n"
    "                [--trace] [--do ACTION]... [--points-csv FILE] [--capture FILE]\n"
    "       orvo-cli --read-capture FILE [--port N] [--protocol P] [--config DIR] [--parse]\n"
    "                [--points-csv FILE]\n"
    "  --config DIR       configuration folder (default: config/ beside the program)\n"
    "  --seconds N        bound of the whole run in seconds (default 10)\n"
    "  --parse            real-time parsing on\n"
    "  --trace            trace log to stderr\n"
    "  --do ACTION        run once the link is up, in order, each waiting for its\n"
    "                     confirmation (10 s at most): gi, ci, clock, execute, cancel,\n"
    "                     test, select:POINT:VALUE[:type=45|46|47][:qu=N][:time],\n"
    "                     direct:POINT:VALUE[:type=45|46|47][:qu=N][:time],\n"
    "                     setpoint:POINT:VALUE[:type=48|49|50|51][:ql=N][:select][:time],\n"
    "                     read:ADDRESS, reset:QRP,\n"
    "                     param:POINT:VALUE[:type=110|111|112][:qpm=N], activate:POINT[:qpa=N]\n"
    "  --points-csv FILE  the point tables as CSV (kind,point,value) at the end; not in\n"
    "                     the configuration folder\n"
    "  --capture FILE     record every byte sent and read into a capture file (pcap)\n"
    "  --read-capture FILE  decode a capture file (pcap or pcapng) as a run would, sending\n"
    "                     nothing; the protocol is told by the bytes unless --protocol says\n"
    "  --port N           the device's TCP port in the capture (default 2404 and 2405)\n"
    "SIGINT, SIGTERM, SIGHUP, SIGUSR1 and SIGPIPE (stdout closed) end the run as its time\n"
    "bound does (stop lines, link closed, tables written).\n"
    "exit status: 0 link up and every action confirmed, 1 otherwise, 2 bad arguments or\n"
    "configuration, 128+N stopped by signal N (130 SIGINT, 143 SIGTERM, 129 SIGHUP,\n"
    "138 SIGUSR1, 141 SIGPIPE)\n";

int BadUsage(const std::string& reason) {
    std::fprintf(stderr, "orvo-cli: %s\n", reason.c_str());
    return orvo::CHeadlessRun::kExitBadUsage;
}

void OnStopSignal(int signalNumber) {
    const int savedErrno = errno;  // the interrupted code may be about to read it
    orvo::CHeadlessRun::RequestStop(signalNumber);
    errno = savedErrno;
}

// The run ends at the next loop turn, as at its time bound.
void InstallStopSignals() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // SIGPIPE: the reader of stdout went away (`orvo-cli ... | head`); the run
    // still ends in order and writes its tables.
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGPIPE})
        sigaction(signalNumber, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    orvo::HeadlessOptions options;
    bool haveProtocol = false;
    std::string configDir;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--protocol") {
            if (!value(v)) return BadUsage("--protocol needs a value");
            const std::optional<orvo::Protocol> protocol = orvo::ProtocolFromOption(v);
            haveProtocol = protocol.has_value();
            if (!haveProtocol) return BadUsage("unknown protocol \"" + v + "\"");
            options.protocol = *protocol;
        } else if (arg == "--config") {
            if (!value(configDir) || configDir.empty()) return BadUsage("--config needs a folder");
        } else if (arg == "--seconds") {
            if (!value(v)) return BadUsage("--seconds needs a value");
            char* end = nullptr;
            long n = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end != '\0' || n < 1 || n > 86400 * 365) {
                return BadUsage("--seconds must be a whole number of seconds above 0");
            }
            options.seconds = static_cast<int>(n);
        } else if (arg == "--parse") {
            options.parse = true;
        } else if (arg == "--trace") {
            orvo::platform::DebugOutput::EnableStderr();
        } else if (arg == "--do") {
            if (!value(v)) return BadUsage("--do needs an action");
            orvo::HeadlessAction action;
            std::string error;
            if (!orvo::ParseHeadlessAction(v, action, error)) return BadUsage(error);
            options.actions.push_back(action);
        } else if (arg == "--capture") {
            if (!value(options.capture) || options.capture.empty()) {
                return BadUsage("--capture needs a file");
            }
        } else if (arg == "--read-capture") {
            if (!value(options.readCapture) || options.readCapture.empty()) {
                return BadUsage("--read-capture needs a file");
            }
        } else if (arg == "--port") {
            if (!value(v)) return BadUsage("--port needs a value");
            char* end = nullptr;
            long n = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end != '\0' || n < 1 || n > 65535) {
                return BadUsage("--port must be a TCP port number (1~65535)");
            }
            options.capturePort = static_cast<uint16_t>(n);
        } else if (arg == "--points-csv") {
            if (!value(options.pointsCsv) || options.pointsCsv.empty()) {
                return BadUsage("--points-csv needs a file");
            }
        } else {
            return BadUsage("unknown argument \"" + arg + "\" (--help lists the options)");
        }
    }
    if (!options.readCapture.empty()) {
        if (!options.capture.empty())
            return BadUsage("--capture records a run, not a capture read back");
        options.protocolGiven = haveProtocol;
    } else if (!haveProtocol) {
        return BadUsage("--protocol is required (--help lists the options)");
    } else if (options.capturePort != 0) {
        return BadUsage("--port goes with --read-capture");
    }
    if (!configDir.empty()) orvo::CConfigMgr::Instance().SetConfigDir(configDir);

    InstallStopSignals();
    std::ios::sync_with_stdio(false);
    orvo::CHeadlessRun run(options, std::cout);
    std::string reason;
    int status = run.Run(reason);
    std::cout.flush();
    if (status != 0) std::fprintf(stderr, "orvo-cli: %s\n", reason.c_str());
    return status;
}
