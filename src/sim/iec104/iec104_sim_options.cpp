/*
 * Turns the command line into an Iec104SimOptions and then runs the outstation from it.
 * ParseIec104SimOptions walks the arguments once, storing each value as it comes, and leaves
 * whatever depends on several options, such as the listen address, the point set and the TLS
 * context, until the walk is over. RunIec104Outstation expects options that passed this parse,
 * because config.address, config.port, config.points and config.tls are filled in only at its end.
 * It starts the station and polls its statistics to time the flood, the forced close and the
 * garbage bytes.
 */
#include "sim/iec104/iec104_sim_options.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <thread>

#include "platform/net_address.h"
#include "runtime/protocol.h"

namespace orvo::sim {
namespace {

// Reads a whole decimal number within low..high, both ends included. On failure out keeps its old
// value, so a default in it survives.
bool ParseCount(const std::string& text, long low, long high, long& out) {
    // strtol turns an empty text into 0 with end at the terminator, which would pass as a valid 0
    // wherever low is 0.
    if (text.empty()) return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would reject a good number.
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    // The *end test rejects trailing text: "12x" stops at x and "0x10" stops after the 0. A number
    // too large for long is caught by errno.
    if (errno != 0 || *end != '\0' || v < low || v > high) return false;
    out = v;
    return true;
}

}  // namespace

// The defaults and limits in this text are typed by hand. A change to pointsPerKind or to a range
// in ParseIec104SimOptions must be repeated here.
std::string Iec104SimUsage() {
    return "IEC 104 outstation options (--protocol 104):\n"
           "  --listen ADDRESS:PORT       loopback only: 127.x.x.x, [::1] or localhost; port 0\n"
           "                              picks a free one\n"
           "  --port-file FILE            write the port listened on to FILE\n"
           "  --points N                  points of each kind (default 8, at most 65535)\n"
           "  --pub-addr N                common address of ASDU (default 1)\n"
           "  --sequence                  answer interrogations with SQ = 1\n"
           "  --rate N                    spontaneous changes per second (default 0)\n"
           "  --with-time                 spontaneous status changes with CP56Time2a (TI 30/31)\n"
           "  --all-types                 also one object of every monitor-direction type\n"
           "                              (TI 1-40), some with quality flags and fixed time tags\n"
           "  --flood N                   send N short-float values as fast as possible after\n"
           "                              STARTDT\n"
           "  --select R  --execute R  --setpoint R\n"
           "                              reply: confirm, terminate (confirm, then terminate),\n"
           "                              refuse, silent\n"
           "  --no-end-of-init            no end of initialisation after STARTDT\n"
           "  --no-startdt-con            never confirm STARTDT\n"
           "  --silent                    answer nothing at all\n"
           "  --no-ack                    send no S-frames\n"
           "  --split N                   write frames in pieces of at most N bytes\n"
           "  --garbage-every S           inject garbage bytes every S seconds\n"
           "  --close-after S             close the connection S seconds after it opens\n"
           "  --tls-cert F --tls-key F    speak TLS with this certificate and key (PEM)\n"
           "  --tls-ca F                  CA file or folder the master's certificate must chain "
           "to\n"
           "  --tls-require-client-cert   refuse a master without a certificate (else none is\n"
           "                              requested)\n"
           "  --tls-version V             highest TLS version offered: 1.1 (an old device, for\n"
           "                              tests), 1.2 or 1.3 (default)\n"
           "  (--common-address and --sq are the older names of --pub-addr and --sequence;\n"
           "  underscores work in place of dashes)\n";
}

// The match is exact and case-sensitive, and reply is untouched when no word matches.
bool ParseReplyWord(const std::string& text, SimReply& reply) {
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

// port is written only on success, but address is already overwritten when the port or the
// loopback check fails, so a caller must not use it after false.
bool ParseLoopbackListen(const std::string& text, std::string& address, uint16_t& port,
                         std::string& error) {
    // The last colon is the separator because an IPv6 address has colons of its own: "[::1]:2404"
    // splits into "[::1]" and "2404", and the brackets come off below.
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
        error = "--listen needs ADDRESS:PORT";
        return false;
    }
    address = text.substr(0, colon);
    if (address.size() > 2 && address.front() == '[' && address.back() == ']') {
        address = address.substr(1, address.size() - 2);
    }
    // The replacement must come before the loopback check and the bind, which work on
    // config.address as a numeric address.
    if (address == "localhost") address = "127.0.0.1";  // no name look-up
    long n = 0;
    // Port 0 is accepted here: it asks the system for a free port, which RunIec104Outstation reads
    // back from the station.
    if (!ParseCount(text.substr(colon + 1), 0, 65535, n)) {
        error = "bad port in --listen " + text;
        return false;
    }
    if (!platform::IsLoopbackAddress(address)) {
        error = "--listen " + text + ": only loopback addresses are served";
        return false;
    }
    port = static_cast<uint16_t>(n);
    return true;
}

// Stops at the first error with a reason in error; options may by then hold part of the new
// values. When a single-valued option is repeated, the last one counts.
bool ParseIec104SimOptions(const std::vector<std::string>& args, Iec104SimOptions& options,
                           std::string& error) {
    Iec104OutstationConfig& config = options.config;
    std::string protocol;
    for (size_t i = 0; i < args.size(); ++i) {
        // Only this copy is normalised, so "--port_file" matches "--port-file" while values keep
        // their underscores and messages quote the option as typed.
        std::string name = args[i];
        for (char& c : name)
            if (c == '_') c = '-';
        // Moves i on to the value, so the loop's own ++i then goes to the next option. The next
        // argument is taken whatever it looks like, even if it starts with dashes.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                error = "missing value for " + args[i];
                return false;
            }
            out = args[++i];
            return true;
        };
        auto count = [&](long low, long high, long& out) {
            std::string text;
            if (!value(text)) return false;
            if (!ParseCount(text, low, high, out)) {
                // value() has already moved i, so the option's name is at i - 1. With "--points
                // 70000" the message reads "bad value for --points: 70000 (0..65535)".
                error = "bad value for " + args[i - 1] + ": " + text + " (" + std::to_string(low) +
                        ".." + std::to_string(high) + ")";
                return false;
            }
            return true;
        };
        long n = 0;
        std::string text;
        if (name == "--protocol") {
            if (!value(protocol)) return false;
        } else if (name == "--listen") {
            if (!value(options.listen)) return false;
        } else if (name == "--port-file") {
            if (!value(options.portFile)) return false;
        } else if (name == "--points") {
            if (!count(0, 65535, n)) return false;
            options.pointsPerKind = static_cast<int>(n);
        } else if (name == "--pub-addr" || name == "--common-address") {
            if (!count(0, 65535, n)) return false;
            // The range given to count() is what keeps this narrowing cast from losing bits;
            // widening one means looking at the other.
            config.commonAddress = static_cast<uint16_t>(n);
        } else if (name == "--sequence" || name == "--sq") {
            config.giSequence = true;
        } else if (name == "--rate") {
            if (!count(0, 10000000, n)) return false;
            config.spontaneousPerSecond = static_cast<double>(n);
        } else if (name == "--with-time") {
            config.spontaneousWithTime = true;
        } else if (name == "--all-types") {
            config.objects = AllTypesObjects(false);
        } else if (name == "--flood") {
            if (!count(0, 2000000000L, options.floodCount)) return false;
        } else if (name == "--select" || name == "--execute" || name == "--setpoint") {
            // The three command options share this branch. The conditional at its end yields the
            // config field itself, not a copy, so the assignment lands in the field that the name
            // selects.
            SimReply reply;
            if (!value(text)) return false;
            if (!ParseReplyWord(text, reply)) {
                error = "bad value for " + args[i - 1] + ": " + text +
                        " (confirm, terminate, refuse or silent)";
                return false;
            }
            (name == "--select"    ? config.selectReply
             : name == "--execute" ? config.executeReply
                                   : config.setpointReply) = reply;
        } else if (name == "--no-end-of-init") {
            config.sendEndOfInit = false;
        } else if (name == "--no-startdt-con") {
            config.confirmStartDt = false;
        } else if (name == "--silent") {
            config.silent = true;
        } else if (name == "--no-ack") {
            config.acknowledge = false;
        } else if (name == "--split") {
            if (!count(1, 255, n)) return false;
            config.splitWrites = static_cast<size_t>(n);
        } else if (name == "--garbage-every") {
            // The lower bound is 1 because RunIec104Outstation takes 0 as "off" for this timer and
            // for --close-after; leaving the option out is how to disable it.
            if (!count(1, 86400, options.garbageEverySeconds)) return false;
        } else if (name == "--close-after") {
            if (!count(1, 86400, options.closeAfterSeconds)) return false;
            // ---- TLS ----
        } else if (name == "--tls-cert") {
            if (!value(options.tls.certFile)) return false;
        } else if (name == "--tls-key") {
            if (!value(options.tls.keyFile)) return false;
        } else if (name == "--tls-ca") {
            if (!value(options.tls.caPath)) return false;
        } else if (name == "--tls-require-client-cert") {
            options.tls.requirePeerCert = true;
        } else if (name == "--tls-version") {
            if (!value(text)) return false;
            if (text != "1.1" && text != "1.2" && text != "1.3") {
                error = "bad value for --tls-version: " + text + " (1.1, 1.2 or 1.3)";
                return false;
            }
            options.tls.maxVersion = text == "1.1"   ? platform::kTlsVersion11
                                     : text == "1.2" ? platform::kTlsVersion12
                                                     : platform::kTlsVersion13;
            // Version 1.1 has to lower the minimum as well as the maximum, so that the allowed
            // range includes it. The other two choices leave minVersion alone.
            if (text == "1.1") options.tls.minVersion = platform::kTlsVersion11;
            // ---- end of TLS ----
        } else {
            error = "unknown option " + args[i];
            return false;
        }
    }
    // Checked after the loop, so --protocol may stand anywhere among the arguments.
    if (ProtocolFromOption(protocol) != Protocol::Iec104) {
        error = "--protocol 104, ph101 or iec101 is required";
        return false;
    }
    if (options.listen.empty()) {
        error = "--listen ADDRESS:PORT is required";
        return false;
    }
    uint16_t port = 0;
    if (!ParseLoopbackListen(options.listen, config.address, port, error)) return false;
    config.port = port;
    // Built here and not in the --points branch, so the default count also gets its point set when
    // the option is absent.
    config.points = DefaultPointSet(options.pointsPerKind);
    const platform::TlsSettings& tls = options.tls;
    // Any TLS option counts as a wish for TLS. "--tls-ca" alone is therefore an error about the
    // missing certificate and key, not a station that quietly listens in plain TCP.
    if (!tls.certFile.empty() || !tls.keyFile.empty() || !tls.caPath.empty() ||
        tls.requirePeerCert || tls.maxVersion != 0) {
        if (tls.certFile.empty() || tls.keyFile.empty()) {
            error = "TLS needs --tls-cert and --tls-key";
            return false;
        }
        // Without a CA there is nothing to check a required client certificate against.
        if (tls.requirePeerCert && tls.caPath.empty()) {
            error = "--tls-require-client-cert needs --tls-ca";
            return false;
        }
        config.tls = platform::TlsContext::Create(platform::TlsRole::Server, tls, &error);
        if (!config.tls) return false;
    }
    return true;
}

// Blocks the calling thread until stop is set from elsewhere; the flag is looked at once per pass,
// so stopping takes about 50 ms plus the station's own Stop().
int RunIec104Outstation(const Iec104SimOptions& options, std::atomic<bool>& stop) {
    CIec104Outstation station(options.config);
    std::string error;
    if (!station.Start(&error)) {
        std::fprintf(stderr, "orvo-outstation: cannot listen on %s: %s\n", options.listen.c_str(),
                     error.c_str());
        return 2;
    }
    if (!options.portFile.empty()) {
        // Whoever waits for the file must not wait for ever, nor read a stale one.
        std::ofstream file(options.portFile, std::ios::trunc);
        // The port comes from the running station, not from options, since the configured one may
        // be 0.
        file << station.Port() << '\n';
        // A buffered write can fail as late as the flush, so the stream is tested only after it.
        // The same test catches a file that could not be opened.
        file.flush();
        if (!file) {
            std::fprintf(stderr, "orvo-outstation: cannot write the port file %s: %s\n",
                         options.portFile.c_str(), std::strerror(errno));
            station.Stop();
            return 2;
        }
    }
    std::printf("orvo-outstation: IEC 104 listening on %s:%u%s\n", options.config.address.c_str(),
                station.Port(), options.config.tls ? " (TLS)" : "");
    // stdout is block-buffered when it is a pipe or a file, and a program waiting for this line
    // would not see it without the flush.
    std::fflush(stdout);

    using Clock = std::chrono::steady_clock;
    uint64_t seenConnections = 0;
    bool flooded = false;
    // lastGarbage runs from the start of the program, not from the connection: with an interval of
    // 10 s, a master that connects after 25 s gets garbage on the first pass that sees it.
    Clock::time_point connectedAt{}, lastGarbage = Clock::now();
    while (!stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // One snapshot serves the whole pass, so the checks below agree on the state they see.
        OutstationStats s = station.Stats();
        // Compares counters instead of the connected flag, so a reconnect between two passes is
        // noticed too. Several within one pass give a single line with the latest number.
        if (s.connections != seenConnections) {
            seenConnections = s.connections;
            connectedAt = Clock::now();
            flooded = false;
            std::printf("orvo-outstation: master connected (connection %llu)\n",
                        static_cast<unsigned long long>(s.connections));
            std::fflush(stdout);
        }
        // Flooding happens once per connection: flooded stays set until the block above sees a new
        // one.
        if (options.floodCount > 0 && s.started && !flooded) {
            station.Flood(static_cast<uint64_t>(options.floodCount), 48, 0x4001);
            flooded = true;
        }
        if (options.closeAfterSeconds > 0 && s.connected &&
            Clock::now() - connectedAt >= std::chrono::seconds(options.closeAfterSeconds)) {
            station.CloseConnection();
            // A start time a year ahead makes the elapsed time negative, so the close is not
            // repeated on later passes. The next connection sets the real time again.
            connectedAt = Clock::now() + std::chrono::hours(24 * 365);
        }
        if (options.garbageEverySeconds > 0 && s.connected &&
            Clock::now() - lastGarbage >= std::chrono::seconds(options.garbageEverySeconds)) {
            station.SendRaw({0x00, 0xFF, 0x12, 0x34, 0x68, 0x01});
            lastGarbage = Clock::now();
        }
    }
    station.Stop();
    std::printf("orvo-outstation: stopped\n");
    return 0;
}

}  // namespace orvo::sim
