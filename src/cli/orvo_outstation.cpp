// orvo-outstation: the outstation simulator as a program, for the demo and for
// trying the masters by hand. IEC 104 listens on a loopback address only; the
// IEC 101 outstations serve a pty whose other side the master opens.

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/iec101/iec101_outstation.h"
#include "sim/iec104/iec104_outstation.h"

namespace {

const char kUsage[] =
    "usage: orvo-outstation --protocol 104 --listen ADDRESS:PORT [options]\n"
    "       orvo-outstation --protocol ph101|iec101 --pty-link PATH [options]\n"
    "IEC 104 options:\n"
    "  --listen ADDRESS:PORT   loopback address (127.x.x.x or [::1]); port 0 picks a free one\n"
    "  --port-file FILE        write the port listened on to FILE\n"
    "  --points N              points of each kind (default 8)\n"
    "  --common-address N      common address of ASDU (default 1)\n"
    "  --sequence              answer interrogations with SQ = 1\n"
    "  --rate N                spontaneous changes per second (default 0)\n"
    "  --with-time             spontaneous status changes with CP56Time2a (TI 30/31)\n"
    "  --all-types             also one object of every monitor-direction type (TI 1-40),\n"
    "                          some with quality flags and fixed time tags\n"
    "  --flood N               send N short-float values as fast as possible after STARTDT\n"
    "  --select R, --execute R, --setpoint R\n"
    "                          reply: confirm, terminate (confirm, then terminate), refuse,\n"
    "                          silent\n"
    "  --no-end-of-init        no end of initialisation after STARTDT\n"
    "  --no-startdt-con        never confirm STARTDT\n"
    "  --silent                answer nothing at all\n"
    "  --no-ack                send no S-frames\n"
    "  --split N               write frames in pieces of at most N bytes\n"
    "  --garbage-every S       inject garbage bytes every S seconds\n"
    "  --close-after S         close the connection S seconds after it opens\n";

std::atomic<bool> g_stop{false};

void OnSignal(int) {
    g_stop = true;
}

int Bad(const std::string& reason) {
    std::fprintf(stderr, "orvo-outstation: %s\n", reason.c_str());
    return 2;
}

bool ParseReply(const std::string& text, orvo::sim::SimReply& reply) {
    using orvo::sim::SimReply;
    if (text == "confirm")
        reply = SimReply::Confirm;
    else if (text == "terminate")
        reply = SimReply::ConfirmAndTerminate;
    else if (text == "refuse")
        reply = SimReply::Refuse;
    else if (text == "silent")
        reply = SimReply::Silent;
    else
        return false;
    return true;
}

bool ParseCount(const std::string& text, long low, long high, long& out) {
    char* end = nullptr;
    out = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && out >= low && out <= high;
}

bool IsLoopback(const std::string& address) {
    in_addr v4{};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    return address == "::1";
}

}  // namespace

// The IEC 101 outstations: balanced (ph101) or unbalanced (iec101) on a pty.
int Run101(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    orvo::sim::Iec101SimOptions options;
    std::string error;
    if (!orvo::sim::ParseIec101SimOptions(args, options, error)) {
        std::fputs(orvo::sim::Iec101SimUsage().c_str(), stderr);
        return Bad(error);
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    return orvo::sim::RunIec101Outstation(options, g_stop);
}

int main(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string arg = argv[i], next = argv[i + 1];
        if (arg == "--protocol" && (next == "ph101" || next == "iec101")) return Run101(argc, argv);
    }
    orvo::sim::Iec104OutstationConfig config;
    std::string protocol, listen, portFile;
    long perKind = 8, garbageEvery = 0, closeAfter = 0, flood = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string v;
        auto value = [&] {
            if (i + 1 >= argc) return false;
            v = argv[++i];
            return true;
        };
        long n = 0;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::fputs(orvo::sim::Iec101SimUsage().c_str(), stdout);
            return 0;
        } else if (arg == "--protocol") {
            if (!value()) return Bad("--protocol needs a value");
            protocol = v;
        } else if (arg == "--listen") {
            if (!value()) return Bad("--listen needs ADDRESS:PORT");
            listen = v;
        } else if (arg == "--port-file") {
            if (!value()) return Bad("--port-file needs a file");
            portFile = v;
        } else if (arg == "--points") {
            if (!value() || !ParseCount(v, 0, 1000, perKind)) return Bad("--points: 0..1000");
        } else if (arg == "--common-address") {
            if (!value() || !ParseCount(v, 0, 65535, n)) return Bad("--common-address: 0..65535");
            config.commonAddress = static_cast<uint16_t>(n);
        } else if (arg == "--sequence") {
            config.giSequence = true;
        } else if (arg == "--rate") {
            if (!value() || !ParseCount(v, 0, 10000000, n)) return Bad("--rate: 0..10000000");
            config.spontaneousPerSecond = static_cast<double>(n);
        } else if (arg == "--with-time") {
            config.spontaneousWithTime = true;
        } else if (arg == "--flood") {
            if (!value() || !ParseCount(v, 0, 2000000000L, flood)) return Bad("--flood: a count");
        } else if (arg == "--select" || arg == "--execute" || arg == "--setpoint") {
            orvo::sim::SimReply reply;
            if (!value() || !ParseReply(v, reply)) {
                return Bad(arg + ": confirm, terminate, refuse or silent");
            }
            (arg == "--select"    ? config.selectReply
             : arg == "--execute" ? config.executeReply
                                  : config.setpointReply) = reply;
        } else if (arg == "--all-types") {
            config.objects = orvo::sim::AllTypesObjects(false);
        } else if (arg == "--no-end-of-init") {
            config.sendEndOfInit = false;
        } else if (arg == "--no-startdt-con") {
            config.confirmStartDt = false;
        } else if (arg == "--silent") {
            config.silent = true;
        } else if (arg == "--no-ack") {
            config.acknowledge = false;
        } else if (arg == "--split") {
            if (!value() || !ParseCount(v, 1, 255, n)) return Bad("--split: 1..255");
            config.splitWrites = static_cast<size_t>(n);
        } else if (arg == "--garbage-every") {
            if (!value() || !ParseCount(v, 1, 86400, garbageEvery)) return Bad("--garbage-every");
        } else if (arg == "--close-after") {
            if (!value() || !ParseCount(v, 1, 86400, closeAfter)) return Bad("--close-after");
        } else {
            std::fputs(kUsage, stderr);
            return Bad("unknown argument \"" + arg + "\"");
        }
    }
    if (protocol != "104") return Bad("--protocol 104, ph101 or iec101 is required");
    size_t colon = listen.rfind(':');
    if (colon == std::string::npos) return Bad("--listen needs ADDRESS:PORT");
    std::string address = listen.substr(0, colon);
    if (address.size() > 2 && address.front() == '[' && address.back() == ']') {
        address = address.substr(1, address.size() - 2);
    }
    long port = 0;
    if (!ParseCount(listen.substr(colon + 1), 0, 65535, port)) return Bad("bad port in --listen");
    if (!IsLoopback(address)) return Bad("only loopback addresses are served");
    config.address = address;
    config.port = static_cast<uint16_t>(port);
    config.points = orvo::sim::DefaultPointSet(static_cast<int>(perKind));

    orvo::sim::CIec104Outstation station(config);
    std::string error;
    if (!station.Start(&error)) return Bad("cannot listen on " + listen + ": " + error);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGPIPE, SIG_IGN);
    if (!portFile.empty()) std::ofstream(portFile) << station.Port() << '\n';
    std::printf("orvo-outstation: IEC 104 listening on %s:%u\n", address.c_str(), station.Port());
    std::fflush(stdout);

    using Clock = std::chrono::steady_clock;
    uint64_t seenConnections = 0;
    bool flooded = false;
    Clock::time_point connectedAt{}, lastGarbage = Clock::now();
    while (!g_stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        orvo::sim::OutstationStats s = station.Stats();
        if (s.connections != seenConnections) {
            seenConnections = s.connections;
            connectedAt = Clock::now();
            flooded = false;
            std::printf("orvo-outstation: master connected (connection %llu)\n",
                        static_cast<unsigned long long>(s.connections));
            std::fflush(stdout);
        }
        if (flood > 0 && s.started && !flooded) {
            station.Flood(static_cast<uint64_t>(flood), 48, 0x4001);
            flooded = true;
        }
        if (closeAfter > 0 && s.connected &&
            Clock::now() - connectedAt >= std::chrono::seconds(closeAfter)) {
            station.CloseConnection();
            connectedAt = Clock::now() + std::chrono::hours(24 * 365);
        }
        if (garbageEvery > 0 && s.connected &&
            Clock::now() - lastGarbage >= std::chrono::seconds(garbageEvery)) {
            station.SendRaw({0x00, 0xFF, 0x12, 0x34, 0x68, 0x01});
            lastGarbage = Clock::now();
        }
    }
    station.Stop();
    std::printf("orvo-outstation: stopped\n");
    return 0;
}
