// orvo-outstation's IEC 104 half: its table of options and its program loop.

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include "cli/outstation_options.h"
#include "platform/net_address.h"
#include "runtime/protocol.h"

namespace orvo::cli {

using platform::ArgTable;
using platform::Flag;
using platform::Text;
using platform::Whole;

// Splits the text, normalises the host part, then checks port and address in turn; an empty return
// means success. For "[::1]:2404" it yields address "::1" and port 2404. `address` is written
// along the way and may hold a refused value after a failure, while `port` changes only on
// success.
std::string ParseLoopbackListen(const std::string& text, std::string& address, uint16_t& port) {
    // The last colon is the separator, because an IPv6 address has colons of its own: in
    // "[::1]:2404" it is the one at index 5.
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) return "ADDRESS:PORT";
    address = text.substr(0, colon);
    // A size above 2 means there is something between the brackets; a bare "[]" keeps them and
    // goes to the loopback check as it stands.
    if (address.size() > 2 && address.front() == '[' && address.back() == ']') {
        address = address.substr(1, address.size() - 2);
    }
    if (address == "localhost") address = "127.0.0.1";  // no name look-up
    long n = 0;
    if (!platform::ParseWholeNumber(text.substr(colon + 1), 0, 65535, false, n))
        return "ADDRESS:PORT with a port 0..65535";
    if (!platform::IsLoopbackAddress(address))
        return "loopback only: 127.x.x.x, [::1] or localhost";
    // The cast loses nothing, since the parse above limits n to 0..65535.
    port = static_cast<uint16_t>(n);
    return "";
}

// Builds the table with handlers that write straight into `o` and its config. They hold
// references, so `o` must stay in place for as long as the table is used; the two callers keep
// both within one function.
ArgTable Iec104SimTable(Iec104SimOptions& o) {
    sim::Iec104OutstationConfig& c = o.config;
    ArgTable table;
    table.title = "IEC 104 outstation options (--protocol 104):\n";
    table.underscores = true;
    // Makes the handler for one reply field. The inner capture refers to the config member itself,
    // not to the lambda's parameter, so it stays valid after `reply` returns. The index it
    // receives is a position in ReplyWords, which ReplyOfWord turns into the enum value.
    auto reply = [](sim::SimReply& field) {
        return [&field](size_t index) { field = ReplyOfWord(index); };
    };
    table.options = {
        platform::Checked({"--listen"}, "ADDRESS:PORT",
                          "loopback only: 127.x.x.x, [::1] or localhost; port 0\n"
                          "picks a free one",
                          [&o](const std::string& v) {
                              // A local port keeps config.port as it was when the value is
                              // refused.
                              uint16_t port = 0;
                              std::string problem = ParseLoopbackListen(v, o.config.address, port);
                              if (problem.empty()) {
                                  // The text as typed is kept for the error line of
                                  // RunIec104Outstation, and its being non-empty tells
                                  // ReadIec104SimOptions that --listen was given.
                                  o.listen = v;
                                  o.config.port = port;
                              }
                              return problem;
                          }),
        Text({"--port-file"}, "FILE", "write the port listened on to FILE",
             [&o](const std::string& v) { o.portFile = v; }),
        Whole({"--points"}, "N", "points of each kind (default 8, at most 65535)", {0, 65535},
              [&o](long v) { o.pointsPerKind = static_cast<int>(v); }),
        Text({"--point-list"}, "FILE",
             "serve the points of a point list (.xlsx or .csv) instead;\n"
             "a remote control's execute moves its feedback point",
             [&o](const std::string& v) { o.pointList = v; }),
        Whole({"--pub-addr", "--common-address"}, "N",
              "common address of ASDU (default 1; decimal or 0x hex)", {0, 65535, true},
              [&c](long v) { c.commonAddress = static_cast<uint16_t>(v); }),
        Flag({"--sequence", "--sq"}, "answer interrogations with SQ = 1",
             [&c] { c.giSequence = true; }),
        Whole({"--rate"}, "N", "spontaneous changes per second (default 0)", {0, 10000000},
              [&c](long v) { c.spontaneousPerSecond = static_cast<double>(v); }),
        Flag({"--with-time"}, "spontaneous status changes with CP56Time2a (TI 30/31)",
             [&c] { c.spontaneousWithTime = true; }),
        Flag({"--all-types"},
             "also one object of every monitor-direction type\n"
             "(TI 1-40), some with quality flags and fixed time tags",
             [&c] { c.objects = sim::AllTypesObjects(false); }),
        Whole({"--flood"}, "N",
              "send N short-float values as fast as possible after\n"
              "STARTDT",
              {0, 2000000000L}, [&o](long v) { o.floodCount = v; }),
        platform::Word({"--select"}, "R", "", ReplyWords(), reply(c.selectReply)),
        platform::Word({"--execute"}, "R", "", ReplyWords(), reply(c.executeReply)),
        platform::Word({"--setpoint"}, "R",
                       "reply: confirm, terminate (confirm, then terminate),\n"
                       "refuse, silent",
                       ReplyWords(), reply(c.setpointReply)),
        RefuseOption(sim::SimAsduFormat{}, c.refusals),
        Flag({"--no-end-of-init"}, "no end of initialisation after STARTDT",
             [&c] { c.sendEndOfInit = false; }),
        Flag({"--no-startdt-con"}, "never confirm STARTDT", [&c] { c.confirmStartDt = false; }),
        Flag({"--silent"}, "answer nothing at all", [&c] { c.silent = true; }),
        Flag({"--no-ack"}, "send no S-frames", [&c] { c.acknowledge = false; }),
        Whole({"--split"}, "N", "write frames in pieces of at most N bytes", {1, 255},
              [&c](long v) { c.splitWrites = static_cast<size_t>(v); }),
        Whole({"--garbage-every"}, "S", "inject garbage bytes every S seconds", {1, 86400},
              [&c](long v) { c.garbageEverySeconds = static_cast<uint32_t>(v); }),
        Whole({"--close-after"}, "S", "close the connection S seconds after it opens", {1, 86400},
              [&c](long v) { c.closeAfterSeconds = static_cast<uint32_t>(v); }),
        Whole({"--t1"}, "S",
              "close when an I-frame sent is unacknowledged S seconds\n(default 15; 0 never)",
              {0, 255}, [&c](long v) { c.t1Seconds = static_cast<uint32_t>(v); }),
        Whole({"--t3"}, "S", "own TESTFR after S seconds of quiet (default 15; 0 never)",
              {0, 172800}, [&c](long v) { c.t3Seconds = static_cast<uint32_t>(v); }),
        Whole({"--k"}, "N", "stop at N unacknowledged I-frames (default 12; 0 never)", {0, 32767},
              [&c](long v) { c.k = static_cast<int>(v); }),
        Flag({"--lenient-link"},
             "keep the connection on a wrong N(S) or N(R) and on an\nimpossible length",
             [&c] { c.strictLink = false; }),
        Flag({"--any-common-address"}, "answer every common address as its own",
             [&c] { c.checkCommonAddress = false; }),
        Flag({"--any-command-address"},
             "take commands to any address (default: 0x6001 to\n0x63FF, else cause 47)",
             [&c] { c.commandAddresses.clear(); }),
        Whole({"--unknown-type-cause"}, "N", "refuse an unknown type with cause N (default 44)",
              {0, 63}, [&c](long v) { c.unknownTypeCause = static_cast<uint8_t>(v); }),
        Flag({"--no-termination"},
             "no activation termination after an executed command or\nan interrogation",
             [&c] {
                 // This writes the same field as --execute, so whichever of the two is applied
                 // last decides the reply to an execute. The select and setpoint replies are left
                 // alone.
                 c.executeReply = sim::SimReply::Confirm;
                 c.interrogationTermination = false;
             }),
        // ---- TLS ----
        Text({"--tls-cert"}, "F", "", [&o](const std::string& v) { o.tls.certFile = v; }),
        Text({"--tls-key"}, "F", "speak TLS with this certificate and key (PEM)",
             [&o](const std::string& v) { o.tls.keyFile = v; }),
        Text({"--tls-ca"}, "F",
             "CA file or folder the master's certificate must\n"
             "chain to",
             [&o](const std::string& v) { o.tls.caPath = v; }),
        Flag({"--tls-require-client-cert"},
             "refuse a master without a certificate (else none is\n"
             "requested)",
             [&o] { o.tls.requirePeerCert = true; }),
        platform::Word({"--tls-version"}, "V",
                       "highest TLS version offered: 1.1 (an old device, for\n"
                       "tests), 1.2 or 1.3 (default)",
                       {"1.1", "1.2", "1.3"},
                       [&o](size_t index) {
                           // The array follows the order of the word list above, because `index`
                           // is the position of the matched word: "1.2" is index 1. A new version
                           // has to be added to both at the same place.
                           const int versions[] = {platform::kTlsVersion11, platform::kTlsVersion12,
                                                   platform::kTlsVersion13};
                           // A nonzero maximum also counts as a request for TLS in
                           // ReadIec104SimOptions, so giving only --tls-version without
                           // certificate and key is an error.
                           o.tls.maxVersion = versions[index];
                           // 1.1 is below the usual floor: offered alone.
                           o.tls.minVersion = index == 0 ? platform::kTlsVersion11 : 0;
                       }),
        // ---- end of TLS ----
    };
    return table;
}

// Works in two stages: first the arguments are read into `options`, then come the checks and
// derived values that depend on several options together. Doing the second stage last makes the
// order of arguments irrelevant to it. On an error `options` may be partly filled, and `problem`
// says why.
platform::ArgResult ReadIec104SimOptions(const std::vector<std::string>& args,
                                         Iec104SimOptions& options, std::string& problem) {
    // The common table's handler writes here by reference, so this must outlive the ReadArgs call.
    std::string protocol;
    const platform::ArgResult result = platform::ReadArgs(
        platform::Joined(OutstationCommonTable(protocol), Iec104SimTable(options)), args, problem);
    // Help leaves here as well, before the checks for required options, so --help works without
    // --protocol or --listen.
    if (result != platform::ArgResult::Ok) return result;
    // The joined table accepts whatever text follows --protocol; its value is judged only here,
    // where a missing option gets a different message from a wrong one.
    if (ProtocolFromOption(protocol) != Protocol::Iec104) {
        problem = protocol.empty()
                      ? "--protocol 104, ph101 or iec101 is required"
                      : "bad value for --protocol: " + protocol + " (104, ph101 or iec101)";
        return platform::ArgResult::Error;
    }
    if (options.listen.empty()) {
        problem = "--listen ADDRESS:PORT is required";
        return platform::ArgResult::Error;
    }
    // Built after reading, so that --points takes effect wherever it stands. With no --points,
    // pointsPerKind is still 8.
    options.config.points = sim::DefaultPointSet(options.pointsPerKind);
    if (!options.pointList.empty()) {
        sim::SimPointListSet set;
        if (!PointListStation(options.pointList, set, options.listProblems, problem)) {
            return platform::ArgResult::Error;
        }
        // A point list replaces the default set entirely, so --points has no effect beside it. The
        // feedback links come from the same list and must be taken together with its points.
        options.config.points = std::move(set.points);
        options.config.feedback = std::move(set.feedback);
    }
    const platform::TlsSettings& tls = options.tls;
    // One TLS option is enough to demand a full TLS setup. With --tls-ca alone, for example, the
    // program stops with an error instead of listening in plain text while the user expects TLS.
    if (!tls.certFile.empty() || !tls.keyFile.empty() || !tls.caPath.empty() ||
        tls.requirePeerCert || tls.maxVersion != 0) {
        if (tls.certFile.empty() || tls.keyFile.empty()) {
            problem = "TLS needs --tls-cert and --tls-key";
            return platform::ArgResult::Error;
        }
        // Without a CA there would be nothing to check the demanded client certificate against.
        if (tls.requirePeerCert && tls.caPath.empty()) {
            problem = "--tls-require-client-cert needs --tls-ca";
            return platform::ArgResult::Error;
        }
        // Create puts its own reason into `problem`, so a null context needs no further message.
        // When no TLS option is given this is skipped, and RunIec104Outstation tells the two cases
        // apart by whether config.tls is set.
        options.config.tls = platform::TlsContext::Create(platform::TlsRole::Server, tls, &problem);
        if (!options.config.tls) return platform::ArgResult::Error;
    }
    return platform::ArgResult::Ok;
}

// Starts the station, publishes its port, then polls it from this thread until `stop` is set. The
// port file is written and the listening line printed only after Start has succeeded, so whoever
// sees either can connect.
int RunIec104Outstation(const Iec104SimOptions& options, std::atomic<bool>& stop) {
    // Rows that could not be read are only warnings; the station still serves the rest of the
    // list.
    for (const std::string& p : options.listProblems) {
        std::fprintf(stderr, "orvo-outstation: %s\n", p.c_str());
    }
    sim::CIec104Outstation station(options.config);
    std::string error;
    if (!station.Start(&error)) {
        std::fprintf(stderr, "orvo-outstation: cannot listen on %s: %s\n", options.listen.c_str(),
                     error.c_str());
        return 2;
    }
    if (!options.portFile.empty()) {
        // Whoever waits for the file must not wait for ever, nor read a stale one.
        std::ofstream file(options.portFile, std::ios::trunc);
        file << station.Port() << '\n';
        // Pushes the text out before the stream is tested. Otherwise a failed write, such as on a
        // full disk, would surface only when the destructor closes the file, where nobody looks.
        file.flush();
        if (!file) {
            std::fprintf(stderr, "orvo-outstation: cannot write the port file %s: %s\n",
                         options.portFile.c_str(), std::strerror(errno));
            // The station is already listening at this point and has to be stopped before leaving.
            station.Stop();
            return 2;
        }
    }
    std::printf("orvo-outstation: IEC 104 listening on %s:%u%s\n", options.config.address.c_str(),
                station.Port(), options.config.tls ? " (TLS)" : "");
    // Output to a pipe or file is normally held in a buffer, so without the flush a waiting
    // program would not see this line while the loop runs. The later lines are flushed for the
    // same reason.
    std::fflush(stdout);

    uint64_t seenConnections = 0;
    bool flooded = false;
    // `stop` is looked at once per round, so shutting down can take about 50 ms plus the work of
    // the round.
    while (!stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        sim::OutstationStats s = station.Stats();
        // Connections are noticed by comparing the counter with the last one seen. If it goes from
        // 3 to 5 within one pause, a single line is printed, for connection 5.
        if (s.connections != seenConnections) {
            seenConnections = s.connections;
            // Rearms the flood, so a master that reconnects gets the values again.
            flooded = false;
            std::printf("orvo-outstation: master connected (connection %llu)\n",
                        static_cast<unsigned long long>(s.connections));
            std::fflush(stdout);
        }
        for (const std::string& line : station.TakeCommandLog()) {
            std::printf("orvo-outstation: %s\n", line.c_str());
            std::fflush(stdout);
        }
        // Waits until the station reports itself started, then floods once for the connection. A
        // floodCount of 0, the default, turns this off.
        if (options.floodCount > 0 && s.started && !flooded) {
            station.Flood(static_cast<uint64_t>(options.floodCount), 48, 0x4001);
            flooded = true;
        }
    }
    station.Stop();
    std::printf("orvo-outstation: stopped\n");
    return 0;
}

}  // namespace orvo::cli
