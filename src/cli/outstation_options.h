#pragma once
// orvo-outstation's options and program loops. The IEC 104 and IEC 101 halves
// share their names wherever the concept is the same (--pub-addr, --points,
// --sequence, --select/--execute/--setpoint, --rate, --split, --garbage-every,
// --silent, --no-end-of-init); each half has a table of its own, since the
// ranges differ, and --protocol says which one reads the arguments.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/arg_reader.h"
#include "platform/tls_context.h"
#include "sim/iec101/iec101_outstation.h"
#include "sim/iec104/iec104_outstation.h"

namespace orvo::cli {

struct Iec104SimOptions {
    // The program plays a device that keeps the rules; options break them.
    Iec104SimOptions() { sim::KeepDeviceRules(config); }
    sim::Iec104OutstationConfig config;
    std::string listen;    // ADDRESS:PORT as given
    std::string portFile;  // empty: none
    int pointsPerKind = 8;
    long floodCount = 0;
    std::string pointList;                  // serve these points instead of --points
    std::vector<std::string> listProblems;  // its rows that could not be read
    // TLS: on when a certificate is given; the server context is made once
    // all options are read.
    platform::TlsSettings tls{.requirePeerCert = false};
};

// How the 101 station answers select and execute alike, as the older words
// (positive, negative, none) say it.
enum class ConfirmMode { Positive, Negative, None };

// The options the two halves have in common (--protocol, --help), with the
// usage lines; `protocol` gets --protocol's value as given.
platform::ArgTable OutstationCommonTable(std::string& protocol);
platform::ArgTable Iec104SimTable(Iec104SimOptions& options);
// What the IEC 101 table gathers before it becomes options: the point
// counts, the parameter file, and the replies as given (the station answers
// select and execute alike, so they are checked once all are read).
struct Iec101Reading {
    long yx = 8, yc = 4, ym = 2;
    std::string paramFile;
    std::string pointList;
    bool haveSelect = false, haveExecute = false;
    ConfirmMode select = ConfirmMode::Positive;
    ConfirmMode execute = ConfirmMode::Positive;
    ConfirmMode setpoint = ConfirmMode::Positive;
    bool terminations = true;
    bool anyCommonAddress = false;
    bool anyCommandAddress = false;
};
platform::ArgTable Iec101SimTable(sim::Iec101SimOptions& options, Iec101Reading& reading);

// The whole --help of orvo-outstation.
std::string OutstationHelp();

// Every argument after the program name. Unknown options, missing values and
// values out of range are errors, as is a listen address that is not a
// loopback one ("localhost" is 127.0.0.1), or TLS options whose files do not
// make a server context. Help is reported as such.
platform::ArgResult ReadIec104SimOptions(const std::vector<std::string>& args,
                                         Iec104SimOptions& options, std::string& problem);
platform::ArgResult ReadIec101SimOptions(const std::vector<std::string>& args,
                                         sim::Iec101SimOptions& options, std::string& problem);

// The points of a point list as a station serves them (point numbers at the
// IEC 104 master's default bases); false with the problem when the list
// cannot be read. The rows it could not read go to `problems`.
bool PointListStation(const std::string& path, sim::SimPointListSet& set,
                      std::vector<std::string>& problems, std::string& problem);

// "confirm", "terminate" (confirm, then terminate), "refuse", "silent": the
// answers to a command, in both halves.
const std::vector<std::string>& ReplyWords();
sim::SimReply ReplyOfWord(size_t index);

// --refuse: TYPE[:CAUSE] items, comma-separated, added to `refusals` (a
// later item for the same type takes its place). TYPE is one `format`'s station takes,
// CAUSE pn (the default: P/N on the confirmation's cause) or 44..47.
// Otherwise what a good value looks like, and `refusals` as it was.
std::string ReadRefusals(const std::string& text, const sim::SimAsduFormat& format,
                         std::vector<sim::SimRefusal>& refusals);
// The option itself, for both tables.
platform::ArgOption RefuseOption(const sim::SimAsduFormat& format,
                                 std::vector<sim::SimRefusal>& refusals);

// ADDRESS:PORT, [IPv6]:PORT or localhost:PORT into a numeric loopback
// address and a port. Otherwise what a good value looks like.
std::string ParseLoopbackListen(const std::string& text, std::string& address, uint16_t& port);

// Listens, writes the port file, serves until `stop`. 0 when stopped, 2 when
// it cannot listen or write the port file (with a line on stderr).
int RunIec104Outstation(const Iec104SimOptions& options, std::atomic<bool>& stop);
// Opens the station, says where the master should connect, runs until
// `stop`. 0 when stopped, 1 when the pty cannot be opened.
int RunIec101Outstation(const sim::Iec101SimOptions& options, std::atomic<bool>& stop);

}  // namespace orvo::cli
