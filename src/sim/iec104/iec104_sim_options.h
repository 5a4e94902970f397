#pragma once
// orvo-outstation's IEC 104 half: its options and its program loop. The
// options share their names with the IEC 101 half wherever the concept is
// the same (--pub-addr, --points, --sequence, --select/--execute/--setpoint,
// --rate, --split, --garbage-every, --silent, --no-end-of-init).

#include <atomic>
#include <string>
#include <vector>

#include "sim/iec104/iec104_outstation.h"

namespace orvo::sim {

struct Iec104SimOptions {
    Iec104OutstationConfig config;
    std::string listen;    // ADDRESS:PORT as given
    std::string portFile;  // empty: none
    int pointsPerKind = 8;
    long floodCount = 0;
    long garbageEverySeconds = 0;
    long closeAfterSeconds = 0;
    // TLS: on when a certificate is given.
    platform::TlsSettings tls{.requirePeerCert = false};
};

// Every argument after the program name. Unknown options, missing values and
// values out of range are errors; the listen address must be a loopback one
// ("localhost" is 127.0.0.1).
bool ParseIec104SimOptions(const std::vector<std::string>& args, Iec104SimOptions& options,
                           std::string& error);
std::string Iec104SimUsage();

// "confirm", "terminate" (confirm, then terminate), "refuse", "silent": the
// answers to a command, in both halves.
bool ParseReplyWord(const std::string& text, SimReply& reply);

// ADDRESS:PORT, [IPv6]:PORT or localhost:PORT into a numeric loopback
// address and a port. False with a reason otherwise.
bool ParseLoopbackListen(const std::string& text, std::string& address, uint16_t& port,
                         std::string& error);

// Listens, writes the port file, serves until `stop`. 0 when stopped, 2 when
// it cannot listen or write the port file (with a line on stderr).
int RunIec104Outstation(const Iec104SimOptions& options, std::atomic<bool>& stop);

}  // namespace orvo::sim
