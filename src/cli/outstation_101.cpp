// orvo-outstation's IEC 101 half: its table of options and its program loop.

#include <poll.h>

#include <cstdio>
#include <optional>
#include <set>

#include "cli/outstation_options.h"
#include "platform/clock.h"
#include "runtime/protocol.h"
#include "session/outstation_params.h"

namespace orvo::cli {
namespace {

using platform::ArgTable;
using platform::Flag;
using platform::Text;
using platform::Whole;

// The reply words of both halves, or the older positive, negative, none.
// `terminate` says whether an executed command is followed by its termination.
std::string TakeReply(const std::string& text, ConfirmMode& mode, bool* terminate) {
    // The position of a word is what ReplyOfWord takes, so the two must keep the same order.
    const std::vector<std::string>& words = ReplyWords();
    for (size_t i = 0; i < words.size(); ++i) {
        if (text != words[i]) continue;
        const sim::SimReply reply = ReplyOfWord(i);
        // ConfirmMode has no value for a termination: Confirm and ConfirmAndTerminate both become
        // Positive, and only `terminate` keeps them apart. So "terminate" gives Positive with
        // true, "confirm" gives Positive with false, and "refuse" gives Negative with false.
        mode = reply == sim::SimReply::Refuse   ? ConfirmMode::Negative
               : reply == sim::SimReply::Silent ? ConfirmMode::None
                                                : ConfirmMode::Positive;
        // Callers for which a termination has no meaning, such as the select option, pass a null
        // pointer.
        if (terminate) *terminate = reply == sim::SimReply::ConfirmAndTerminate;
        return "";
    }
    // The older words say nothing about a termination, so `*terminate` keeps what the caller put
    // there. An unknown word leaves `mode` as it was too, and the text returned lists the words to
    // use; an empty text means success.
    if (text == "positive")
        mode = ConfirmMode::Positive;
    else if (text == "negative")
        mode = ConfirmMode::Negative;
    else if (text == "none")
        mode = ConfirmMode::None;
    else
        return "confirm, terminate, refuse or silent";
    return "";
}

// The way back from the two separate values to one reply. `terminate` counts only for Positive, so
// a refused or silent command is not followed by a termination even when terminations are on.
sim::SimReply ReplyOf(ConfirmMode mode, bool terminate) {
    switch (mode) {
        case ConfirmMode::Positive:
            return terminate ? sim::SimReply::ConfirmAndTerminate : sim::SimReply::Confirm;
        case ConfirmMode::Negative:
            return sim::SimReply::Refuse;
        case ConfirmMode::None:
            break;
    }
    return sim::SimReply::Silent;
}

}  // namespace

// Options that stand by themselves are stored straight in `o`; those whose meaning depends on
// others, such as the replies, the point counts and the two files, wait in `r` until
// ReadIec101SimOptions has seen all of them. The callbacks refer to both objects, which must
// outlive the table.
ArgTable Iec101SimTable(sim::Iec101SimOptions& o, Iec101Reading& r) {
    ArgTable table;
    table.title = "IEC 101 outstation options (--protocol ph101|iec101, balanced or unbalanced):\n";
    table.underscores = true;
    // Makes a setter for one int field. The inner lambda refers to the caller's field and not to
    // the parameter, so it may be kept after this call. The cast loses nothing, since the ranges
    // given in the table are small; the same holds for `ms` below.
    auto length = [](int& field) { return [&field](long v) { field = static_cast<int>(v); }; };
    auto ms = [](uint32_t& field) {
        return [&field](long v) { field = static_cast<uint32_t>(v); };
    };
    // --rate and --spontaneous-ms write the same field, the first as a period: a rate of 4 becomes
    // 1000 / 4 = 250 ms, and 3 becomes 333 ms because the division drops the rest. The limit of
    // 1000 keeps the period at 1 ms or more, as a higher rate would round down to the 0 that a
    // rate of 0 stores. The zero is handled apart to avoid dividing by it.
    table.options = {
        Text({"--pty-link"}, "PATH", "symlink to the pty side the master opens (device)",
             [&o](const std::string& v) { o.ptyLink = v; }),
        Text({"--point-list"}, "FILE", "serve the points of a point list (.xlsx or .csv) instead",
             [&r](const std::string& v) { r.pointList = v; }),
        Text({"--params"}, "FILE",
             "take the link keys below that are not given\n"
             "from the master's object of a parameter file",
             [&r](const std::string& v) { r.paramFile = v; }),
        Whole({"--link-addr"}, "N", "link address (default 1; decimal or 0x hex)",
              {0, 0xFFFF, true}, [&o](long v) { o.linkAddr = static_cast<int>(v); }),
        Whole({"--link-addr-len"}, "1|2", "", {1, 2}, length(o.format.linkAddrLen)),
        Whole({"--cot-len"}, "1|2", "", {1, 2}, length(o.format.cotLen)),
        Whole({"--pub-addr-len"}, "1|2", "octets of the link address, cause and common address",
              {1, 2}, length(o.format.pubAddrLen)),
        Whole({"--pub-addr", "--common-address"}, "N",
              "common address of ASDU (default 1; decimal or 0x hex)", {0, 0xFFFF, true},
              [&o](long v) { o.pubAddr = static_cast<int>(v); }),
        Whole({"--points"}, "N", "points of each kind (yx, yc, ym; at most 4096)", {0, 4096},
              [&r](long v) { r.yx = r.yc = r.ym = v; }),
        Whole({"--yx"}, "N", "", {0, 4096}, [&r](long v) { r.yx = v; }),
        Whole({"--yc"}, "N", "", {0, 4096}, [&r](long v) { r.yc = v; }),
        Whole({"--ym"}, "N", "status points, measured values, totals (8/4/2)", {0, 4096},
              [&r](long v) { r.ym = v; }),
        Flag({"--sequence", "--sq"}, "answer interrogations with SQ = 1",
             [&o] { o.sequenceAnswers = true; }),
        Flag({"--all-types"},
             "also one object of every monitor-direction type\n"
             "(CP24 variants included)",
             [&o] { o.objects = sim::AllTypesObjects(true); }),
        platform::Checked({"--select"}, "R", "",
                          [&r](const std::string& v) {
                              // Notes that the option was given, which the mode alone cannot show.
                              // The check for differing answers needs to tell a chosen value from
                              // a default.
                              r.haveSelect = true;
                              return TakeReply(v, r.select, nullptr);
                          }),
        platform::Checked({"--execute"}, "R", "",
                          [&r](const std::string& v) {
                              r.haveExecute = true;
                              // With "positive" the true set here survives, so terminations stay
                              // on; "confirm" turns them off and "terminate" turns them on.
                              bool terminate = true;  // the older words leave it on
                              std::string problem = TakeReply(v, r.execute, &terminate);
                              // Copied only when the word was accepted, so a bad value does not
                              // change the setting.
                              if (problem.empty()) r.terminations = terminate;
                              return problem;
                          }),
        platform::Checked({"--setpoint", "--setpoint-confirm"}, "R",
                          "reply: confirm, terminate (confirm, then terminate),\n"
                          "refuse, silent; select and execute answer alike",
                          [&r](const std::string& v) { return TakeReply(v, r.setpoint, nullptr); }),
        RefuseOption(sim::SimAsduFormat{1, 1, 2, false}, o.refusals),
        platform::Checked({"--control-confirm"}, "R", "older: --select and --execute alike",
                          [&r](const std::string& v) {
                              // Counts as both options given, with the same answer in each, so the
                              // later check that they agree is met. The null pointer leaves
                              // terminations to --execute and --no-termination.
                              r.haveSelect = r.haveExecute = true;
                              const std::string problem = TakeReply(v, r.select, nullptr);
                              r.execute = r.select;
                              return problem;
                          }),
        Flag({"--no-termination"}, "older: no termination after an executed command",
             [&r] { r.terminations = false; }),
        Flag({"--no-end-of-init"}, "no end of initialisation after a reset of the link",
             [&o] { o.endOfInit = false; }),
        Flag({"--ack-e5"}, "unbalanced: confirm with the single character E5",
             [&o] { o.ackWithE5 = true; }),
        Whole({"--rate"}, "N", "spontaneous changes per second (at most 1000)", {0, 1000},
              [&o](long v) { o.spontaneousMs = v == 0 ? 0 : static_cast<uint32_t>(1000 / v); }),
        Whole({"--spontaneous-ms"}, "MS", "older: a spontaneous change every MS ms", {0, 100000000},
              ms(o.spontaneousMs)),
        Whole({"--test-frame-ms"}, "N", "balanced: own test frame every N ms", {0, 100000000},
              ms(o.testFrameMs)),
        Whole({"--flood-bps"}, "N", "measured values at N bytes per second", {0, 100000000},
              ms(o.floodBytesPerSecond)),
        Whole({"--split"}, "N", "write frames in pieces of at most N bytes", {1, 255},
              [&o](long v) { o.splitWrites = static_cast<size_t>(v); }),
        Flag({"--split-frames"}, "older: every frame in two writes",
             [&o] { o.splitFrames = true; }),
        Whole({"--garbage-every"}, "S", "noise on the line every S seconds", {1, 86400},
              [&o](long v) { o.garbageEverySeconds = static_cast<uint32_t>(v); }),
        Flag({"--silent"}, "", [&o] { o.silent = true; }),
        Flag({"--bad-checksums"}, "", [&o] { o.badChecksums = true; }),
        Flag({"--double-status"},
             "answer nothing; every frame with a wrong checksum;\n"
             "status of link answered twice until the reset",
             [&o] { o.doubleStatusOfLink = true; }),
        Flag({"--garbage"}, "noise before every frame", [&o] { o.garbage = true; }),
        Flag({"--any-common-address"}, "answer every common address as its own",
             [&r] { r.anyCommonAddress = true; }),
        Flag({"--any-command-address"},
             "take commands to any address (default: 0x6001 to\n0x63FF, else cause 47)",
             [&r] { r.anyCommandAddress = true; }),
        Whole({"--unknown-type-cause"}, "N", "refuse an unknown type with cause N (default 44)",
              {0, 63}, [&o](long v) { o.unknownTypeCause = static_cast<uint8_t>(v); }),
    };
    return table;
}

// Works in layers, each of which may replace part of the one before: the options themselves, the
// rules of a device, the exceptions asked for, the replies, the default points, the point list and
// last the parameter file. Moving a step can let a default override something the user gave.
platform::ArgResult ReadIec101SimOptions(const std::vector<std::string>& args,
                                         sim::Iec101SimOptions& options, std::string& problem) {
    std::string protocol;
    Iec101Reading r;
    // Collects the names of the options that were given, so that the parameter file fills in only
    // the link keys left out on the command line.
    std::set<std::string> given;
    const platform::ArgResult result = platform::ReadArgs(
        platform::Joined(OutstationCommonTable(protocol), Iec101SimTable(options, r)), args,
        problem, &given);
    if (result != platform::ArgResult::Ok) return result;
    // Without --protocol, options.balanced keeps the value it came with. A protocol that is known
    // but not an IEC 101 one is refused just like an unknown word.
    if (!protocol.empty()) {
        const std::optional<Protocol> known = ProtocolFromOption(protocol);
        if (!known || !IsIec101(*known)) {
            problem = "bad value for --protocol: " + protocol + " (ph101 or iec101)";
            return platform::ArgResult::Error;
        }
        options.balanced = *known == Protocol::Iec101Balanced;
    }
    // Differing answers are an error only when both were given. With one of them alone the other
    // follows it.
    if (r.haveSelect && r.haveExecute && r.select != r.execute) {
        problem = "--select and --execute must answer alike on IEC 101";
        return platform::ArgResult::Error;
    }
    // With --select refuse alone this is Negative, so select and execute are both refused. With
    // neither option given it is the default held in r.select.
    const ConfirmMode control = r.haveExecute ? r.execute : r.select;
    // The program plays a device that keeps the rules; options break them.
    sim::KeepDeviceRules(options);
    // These two come after KeepDeviceRules so that nothing it sets can undo them. An empty
    // commandAddresses stands for commands being taken to any address.
    if (r.anyCommonAddress) options.checkCommonAddress = false;
    if (r.anyCommandAddress) options.commandAddresses.clear();
    // A select is only confirmed, refused or left unanswered, hence the fixed false. For the
    // execute a Positive answer becomes ConfirmAndTerminate while terminations are on and Confirm
    // once --no-termination has turned them off.
    options.selectReply = ReplyOf(control, false);
    options.executeReply = ReplyOf(control, r.terminations);
    options.setpointSelectReply = ReplyOf(r.setpoint, false);
    options.setpointReply = ReplyOf(r.setpoint, r.terminations);
    // Points already present, such as the objects of --all-types if they are kept there, are not
    // this step's concern; the counts serve only an empty list. They were limited to 4096 each
    // when read, so the casts to int are exact.
    if (options.points.empty()) {
        sim::AddDefaultPoints(options, static_cast<int>(r.yx), static_cast<int>(r.yc),
                              static_cast<int>(r.ym));
    }
    if (!r.pointList.empty()) {
        sim::SimPointListSet set;
        std::vector<std::string> problems;
        // There are two kinds of trouble: a false result ends the reading with `problem` set,
        // while the entries of `problems` are only printed to stderr and the station still starts
        // with the points that were read.
        if (!PointListStation(r.pointList, set, problems, problem)) {
            return platform::ArgResult::Error;
        }
        for (const std::string& p : problems)
            std::fprintf(stderr, "orvo-outstation: %s\n", p.c_str());
        // Replaces the whole list, so the default points added above do not mix with those of the
        // file.
        options.points = std::move(set.points);
    }
    // Comes last and gets `given`, so it can fill the remaining link keys over the defaults and
    // leave alone those set on the command line.
    if (!r.paramFile.empty() && !ApplyIec101ParamFile(r.paramFile, given, options, problem)) {
        return platform::ArgResult::Error;
    }
    return platform::ArgResult::Ok;
}

// Runs the station on the calling thread until `stop` is set, which the program's signal handler
// does. Gives 1 when the line cannot be opened and 0 after an ordered stop.
int RunIec101Outstation(const sim::Iec101SimOptions& options, std::atomic<bool>& stop) {
    sim::CIec101Outstation station(options);
    std::string error;
    if (!station.Open(error)) {
        std::fprintf(stderr, "orvo-outstation: %s\n", error.c_str());
        return 1;
    }
    // Printed after Open has succeeded, so a script that waits for this line finds the device
    // ready. Without a symlink both the words " linked as " and the path are empty.
    std::printf("IEC 101 %s outstation on %s%s%s, link address %d, common address %d\n",
                options.balanced ? "balanced" : "unbalanced", station.DevicePath().c_str(),
                options.ptyLink.empty() ? "" : " linked as ", options.ptyLink.c_str(),
                options.linkAddr, options.pubAddr);
    // Output to a pipe is held back in a buffer, so without the flush a waiting reader would not
    // see the line.
    std::fflush(stdout);
    while (!stop.load()) {
        // The result of poll is not looked at: Step has to run on a timeout as well as on input,
        // since spontaneous changes and test frames are due without anything arriving. The 10 ms
        // also bound how long a quiet line delays the look at `stop`.
        pollfd p{station.ControllerFd(), POLLIN, 0};
        ::poll(&p, 1, 10);
        station.Step();
        // Takes the entries after each step, so the commands show up while the master is still at
        // work.
        for (const std::string& line : station.TakeCommandLog()) {
            std::printf("orvo-outstation: %s\n", line.c_str());
            std::fflush(stdout);
        }
    }
    station.Close();
    return 0;
}

}  // namespace orvo::cli
