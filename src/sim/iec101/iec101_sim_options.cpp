// Command-line options and the program loop of the 101 outstation.

#include <json/value.h>
#include <poll.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>

#include "platform/clock.h"
#include "runtime/config_mgr.h"
#include "runtime/json_params.h"
#include "runtime/protocol.h"
#include "sim/iec101/iec101_outstation.h"
#include "sim/iec104/iec104_sim_options.h"

namespace orvo::sim {

namespace {

// Base 0 accepts decimal, hexadecimal with 0x and octal with a leading 0, so "0x10" gives 16 and
// "010" gives 8. The whole text must be a number within lo..hi, both included; on failure `value`
// keeps what it had.
bool ParseInt(const std::string& text, long lo, long hi, long& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 0);
    // errno was cleared before the call because strtol reports overflow only through it and does
    // not reset it on success.
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
    value = v;
    return true;
}

// How the 101 station answers select and execute alike.
enum class ConfirmMode { Positive, Negative, None };

// `terminate` matters for a positive answer only; a refused or unanswered command has no
// termination to send.
SimReply ReplyOf(ConfirmMode mode, bool terminate) {
    switch (mode) {
        case ConfirmMode::Positive:
            return terminate ? SimReply::ConfirmAndTerminate : SimReply::Confirm;
        case ConfirmMode::Negative:
            return SimReply::Refuse;
        case ConfirmMode::None:
            break;
    }
    return SimReply::Silent;
}

// The reply words of both halves (confirm, terminate, refuse, silent), or
// the older positive, negative, none. `terminate` says whether an executed
// command is followed by its termination.
bool ParseConfirm(const std::string& text, ConfirmMode& mode, bool* terminate = nullptr) {
    // The newer words are tried first, and only they write `terminate`. With the older ones it
    // keeps the caller's value, so the caller must set it beforehand.
    SimReply reply;
    if (ParseReplyWord(text, reply)) {
        mode = reply == SimReply::Refuse   ? ConfirmMode::Negative
               : reply == SimReply::Silent ? ConfirmMode::None
                                           : ConfirmMode::Positive;
        if (terminate) *terminate = reply == SimReply::ConfirmAndTerminate;
        return true;
    }
    if (text == "positive")
        mode = ConfirmMode::Positive;
    else if (text == "negative")
        mode = ConfirmMode::Negative;
    else if (text == "none")
        mode = ConfirmMode::None;
    else
        return false;
    return true;
}

// The link keys of the master's object in a parameter file, for those not
// given on the command line, so both ends of the demo agree.
bool ApplyParamFile(const std::string& path, const std::set<std::string>& given,
                    Iec101SimOptions& options, std::string& error) {
    const std::string text = CConfigMgr::ReadConfigText(path);
    Json::Value root;
    // The root must be an object, because looking up a member by name in an array or a plain value
    // is an error in the JSON library.
    if (!ParseJsonText(text, root) || !root.isObject()) {
        error = "cannot read parameter file " + path;
        return false;
    }
    // The section depends on the transmission mode, so this may run only once --protocol has been
    // read, wherever it stood on the command line.
    const Json::Value& object =
        root[DataKey(options.balanced ? Protocol::Iec101Balanced : Protocol::Iec101Unbalanced)];
    // Only field lengths of 1 and 2 exist here; any other number in the file, such as 3, becomes
    // 2.
    auto length = [](int32_t v) { return v == 1 || v == 2 ? v : 2; };
    // `given` holds the names with dashes, as the parser stored them, so an option typed with
    // underscores also takes precedence over the file.
    if (!given.count("--link-addr")) options.linkAddr = ReadIntParam(object, "link_addr", 1);
    if (!given.count("--pub-addr")) options.pubAddr = ReadIntParam(object, "pub_addr", 1);
    if (!given.count("--link-addr-len"))
        options.format.linkAddrLen = length(ReadIntParam(object, "link_addr_len", 2));
    if (!given.count("--cot-len"))
        options.format.cotLen = length(ReadIntParam(object, "cot_len", 2));
    if (!given.count("--pub-addr-len"))
        options.format.pubAddrLen = length(ReadIntParam(object, "pub_addr_len", 2));
    return true;
}

}  // namespace

// The defaults 8/4/2 and the limits in this text repeat numbers from ParseIec101SimOptions and
// have to be changed together with them.
std::string Iec101SimUsage() {
    return "IEC 101 outstation options (--protocol ph101|iec101, balanced or unbalanced):\n"
           "  --pty-link PATH             symlink to the pty side the master opens (device)\n"
           "  --params FILE               take the link keys below that are not given\n"
           "                              from the master's object of a parameter file\n"
           "  --link-addr N  --link-addr-len 1|2  --cot-len 1|2  --pub-addr N  --pub-addr-len 1|2\n"
           "  --points N                  points of each kind (yx, yc, ym; at most 4096)\n"
           "  --yx N --yc N --ym N        status points, measured values, totals (8/4/2)\n"
           "  --sequence                  answer interrogations with SQ = 1\n"
           "  --all-types                 also one object of every monitor-direction type\n"
           "                              (CP24 variants included)\n"
           "  --select R  --execute R  --setpoint R\n"
           "                              reply: confirm, terminate (confirm, then terminate),\n"
           "                              refuse, silent; select and execute answer alike\n"
           "  --no-end-of-init  --ack-e5\n"
           "  --rate N                    spontaneous changes per second (at most 1000)\n"
           "  --test-frame-ms N           balanced: own test frame every N ms\n"
           "  --flood-bps N               measured values at N bytes per second\n"
           "  --split N                   write frames in pieces of at most N bytes\n"
           "  --garbage-every S           noise on the line every S seconds\n"
           "  --silent --bad-checksums --double-status\n"
           "  --garbage                   noise before every frame\n"
           "  (older names: --common-address, --sq, --control-confirm R (select and execute),\n"
           "  --setpoint-confirm R, --no-termination, --spontaneous-ms MS, --split-frames;\n"
           "  underscores work in place of dashes)\n";
}

// Works in two steps: the loop reads the options in order, then what depends on several of them is
// settled, namely the replies, the default points and the parameter file. On failure `error` is
// set and `options` may already be partly changed.
bool ParseIec101SimOptions(const std::vector<std::string>& args, Iec101SimOptions& options,
                           std::string& error) {
    long yx = 8, yc = 4, ym = 2;
    std::set<std::string> given;
    std::string paramFile;
    // Select and execute replies as given; the 101 station answers both alike.
    bool haveSelect = false, haveExecute = false;
    ConfirmMode selectMode = ConfirmMode::Positive, executeMode = ConfirmMode::Positive;
    ConfirmMode setpointMode = ConfirmMode::Positive;
    bool terminations = true;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        // Only the copy of the name is altered; values are read from args, so underscores in a
        // path survive.
        for (char& c : name)
            if (c == '_') c = '-';
        given.insert(name);
        // Takes the next argument as the value and moves `i` onto it, so the main loop does not
        // read it as an option. That is why the errors in `number` and `reply` name args[i - 1].
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                error = "missing value for " + args[i];
                return false;
            }
            out = args[++i];
            return true;
        };
        auto number = [&](long lo, long hi, long& out) {
            std::string text;
            if (!value(text)) return false;
            if (!ParseInt(text, lo, hi, out)) {
                error = "bad value for " + args[i - 1] + ": " + text + " (" + std::to_string(lo) +
                        ".." + std::to_string(hi) + ")";
                return false;
            }
            return true;
        };
        auto reply = [&](ConfirmMode& mode, bool* terminate) {
            std::string text;
            if (!value(text)) return false;
            if (!ParseConfirm(text, mode, terminate)) {
                error = "bad value for " + args[i - 1] + ": " + text +
                        " (confirm, terminate, refuse or silent)";
                return false;
            }
            return true;
        };
        long v = 0;
        std::string text;
        if (name == "--protocol") {
            if (!value(text)) return false;
            const std::optional<Protocol> protocol = ProtocolFromOption(text);
            if (!protocol || !IsIec101(*protocol)) {
                error = "unknown protocol: " + text;
                return false;
            }
            options.balanced = *protocol == Protocol::Iec101Balanced;
        } else if (name == "--pty-link") {
            if (!value(options.ptyLink)) return false;
        } else if (name == "--params") {
            if (!value(paramFile)) return false;
        } else if (name == "--link-addr") {
            if (!number(0, 0xFFFF, v)) return false;
            options.linkAddr = static_cast<int>(v);
        } else if (name == "--pub-addr" || name == "--common-address") {
            // The older name is also recorded as --pub-addr, the only one ApplyParamFile looks
            // for; without this the file would override the address given here.
            given.insert("--pub-addr");
            if (!number(0, 0xFFFF, v)) return false;
            options.pubAddr = static_cast<int>(v);
        } else if (name == "--link-addr-len" || name == "--cot-len" || name == "--pub-addr-len") {
            if (!number(1, 2, v)) return false;
            int& field = name == "--link-addr-len" ? options.format.linkAddrLen
                         : name == "--cot-len"     ? options.format.cotLen
                                                   : options.format.pubAddrLen;
            field = static_cast<int>(v);
        } else if (name == "--points") {
            if (!number(0, 4096, v)) return false;
            // Sets all three counts, so order matters: "--points 10 --yx 3" gives 3, 10 and 10,
            // while "--yx 3 --points 10" gives 10 for each.
            yx = yc = ym = v;
        } else if (name == "--yx" || name == "--yc" || name == "--ym") {
            if (!number(0, 4096, v)) return false;
            (name == "--yx" ? yx : name == "--yc" ? yc : ym) = v;
        } else if (name == "--sequence" || name == "--sq") {
            options.sequenceAnswers = true;
        } else if (name == "--all-types") {
            options.objects = AllTypesObjects(true);
        } else if (name == "--select") {
            if (!reply(selectMode, nullptr)) return false;
            haveSelect = true;
        } else if (name == "--execute") {
            // Starts as true for the older reply words, which leave it untouched: "positive" keeps
            // terminations on, "confirm" turns them off. Between --execute and --no-termination
            // the later one wins.
            bool terminate = true;
            if (!reply(executeMode, &terminate)) return false;
            terminations = terminate;
            haveExecute = true;
        } else if (name == "--control-confirm") {
            // Answers for both halves at once, so the check for equal replies below cannot fail on
            // this option alone. Whether terminations follow is not changed here.
            if (!reply(selectMode, nullptr)) return false;
            executeMode = selectMode;
            haveSelect = haveExecute = true;
        } else if (name == "--setpoint" || name == "--setpoint-confirm") {
            if (!reply(setpointMode, nullptr)) return false;
        } else if (name == "--no-termination") {
            terminations = false;
        } else if (name == "--no-end-of-init") {
            options.endOfInit = false;
        } else if (name == "--ack-e5") {
            options.ackWithE5 = true;
        } else if (name == "--rate") {
            if (!number(0, 1000, v)) return false;
            // Changes per second become a whole interval in milliseconds, rounded down: 3 gives
            // 333. The limit of 1000 keeps the result at 1 or more, since 0 means no spontaneous
            // changes, and a rate of 0 must not reach the division.
            options.spontaneousMs = v == 0 ? 0 : static_cast<uint32_t>(1000 / v);
        } else if (name == "--spontaneous-ms" || name == "--test-frame-ms" ||
                   name == "--flood-bps") {
            if (!number(0, 100000000, v)) return false;
            (name == "--spontaneous-ms"  ? options.spontaneousMs
             : name == "--test-frame-ms" ? options.testFrameMs
                                         : options.floodBytesPerSecond) = static_cast<uint32_t>(v);
        } else if (name == "--split") {
            // At least 1, as a piece of no bytes would never get a frame out.
            if (!number(1, 255, v)) return false;
            options.splitWrites = static_cast<size_t>(v);
        } else if (name == "--garbage-every") {
            if (!number(1, 86400, v)) return false;
            options.garbageEverySeconds = static_cast<uint32_t>(v);
        } else if (name == "--silent") {
            options.silent = true;
        } else if (name == "--bad-checksums") {
            options.badChecksums = true;
        } else if (name == "--garbage") {
            options.garbage = true;
        } else if (name == "--split-frames") {
            options.splitFrames = true;
        } else if (name == "--double-status") {
            options.doubleStatusOfLink = true;
        } else {
            error = "unknown option " + args[i];
            return false;
        }
    }
    // Compared as modes, so "--select confirm --execute terminate" is accepted: both are positive,
    // and the termination concerns the execute alone. With only one of them given there is nothing
    // to compare.
    if (haveSelect && haveExecute && selectMode != executeMode) {
        error = "--select and --execute must answer alike on IEC 101";
        return false;
    }
    // One reply serves both halves. If only --select was given it decides for execute too, and
    // with neither the default is positive.
    const ConfirmMode control = haveExecute ? executeMode : selectMode;
    // A select is never followed by a termination, whatever `terminations` says; only the executed
    // command can be.
    options.selectReply = ReplyOf(control, false);
    options.executeReply = ReplyOf(control, terminations);
    options.setpointSelectReply = ReplyOf(setpointMode, false);
    options.setpointReply = ReplyOf(setpointMode, terminations);
    // Points the caller has already put into `options` are kept, and the counts from the command
    // line then have no effect.
    if (options.points.empty())
        AddDefaultPoints(options, static_cast<int>(yx), static_cast<int>(yc), static_cast<int>(ym));
    // Last, because it needs the final transmission mode and the full set of given names.
    if (!paramFile.empty()) return ApplyParamFile(paramFile, given, options, error);
    return true;
}

// Runs the station on the calling thread until `stop` is set. Returns 1 if the line cannot be
// opened, otherwise 0 after closing it.
int RunIec101Outstation(const Iec101SimOptions& options, std::atomic<bool>& stop) {
    CIec101Outstation station(options);
    std::string error;
    if (!station.Open(error)) {
        std::fprintf(stderr, "orvo-outstation: %s\n", error.c_str());
        return 1;
    }
    std::printf("IEC 101 %s outstation on %s%s%s, link address %d, common address %d\n",
                options.balanced ? "balanced" : "unbalanced", station.DevicePath().c_str(),
                options.ptyLink.empty() ? "" : " linked as ", options.ptyLink.c_str(),
                options.linkAddr, options.pubAddr);
    // Output to a pipe is buffered, so without the flush a program waiting for the device path
    // would not see it yet.
    std::fflush(stdout);
    while (!stop.load()) {
        // The wait ends on input or after 10 ms, and Step runs in both cases: timers, repeats and
        // generated data need turns on a quiet line too. It also bounds how long a set `stop` goes
        // unnoticed.
        pollfd p{station.ControllerFd(), POLLIN, 0};
        ::poll(&p, 1, 10);
        station.Step();
    }
    station.Close();
    return 0;
}

}  // namespace orvo::sim
