// orvo-outstation's two tables of options and its program loops: what each
// argument becomes, the one line each bad one gives, the help, and the loops
// serving until stopped.

#include "cli/outstation_options.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "sim/iec101/sim_peer.h"
#include "support/help_lists.h"
#include "support/tls_fixture.h"

namespace orvo::cli {
namespace {

namespace fs = std::filesystem;
using platform::ArgResult;

// The process id in the name keeps test runs going on side by side out of each other's files.
// Nothing is created here, and the same name gives the same path within one run, so a test may
// call this twice for one file, as the point list test does for its missing one.
std::string TempPath(const std::string& name) {
    return (fs::temp_directory_path() /
            ("orvo-outstation-" + std::to_string(::getpid()) + "-" + name))
        .string();
}

// Counts by adding the comparison itself, 1 for a match and 0 otherwise. The tests below use it
// with types 1, 13 and 15, the ones that --yx, --yc and --ym fill.
size_t CountOfType(const sim::Iec101SimOptions& o, uint8_t ti) {
    size_t n = 0;
    for (const sim::SimObject& p : o.points) n += p.ti == ti;
    return n;
}

TEST(Iec104SimOptions, EveryOptionReachesTheStation) {
    Iec104SimOptions o;
    std::string problem;
    // The arguments mix spellings on purpose: --pub_addr with an underscore must be read like
    // --pub-addr. --sq, --with-time and the --no-... options take no value, so a table entry
    // wrongly expecting one would swallow the option after it and shift the rest.
    ASSERT_EQ(ReadIec104SimOptions({"--protocol",
                                    "104",
                                    "--listen",
                                    "localhost:0",
                                    "--points",
                                    "65535",
                                    "--pub_addr",
                                    "7",
                                    "--sq",
                                    "--execute",
                                    "refuse",
                                    "--select",
                                    "silent",
                                    "--setpoint",
                                    "terminate",
                                    "--rate",
                                    "3",
                                    "--split",
                                    "4",
                                    "--garbage-every",
                                    "2",
                                    "--port-file",
                                    "p",
                                    "--flood",
                                    "100",
                                    "--close-after",
                                    "9",
                                    "--with-time",
                                    "--no-end-of-init",
                                    "--no-startdt-con",
                                    "--silent",
                                    "--no-ack"},
                                   o, problem),
              ArgResult::Ok)
        << problem;
    // A name is not kept as given: localhost becomes the numeric loopback address. Port 0 is a
    // legal value and is passed on as it is.
    EXPECT_EQ(o.config.address, "127.0.0.1");
    EXPECT_EQ(o.config.port, 0);
    // One --points count applies to six groups of objects, so the largest count gives 65535 * 6 =
    // 393210 points in the station.
    EXPECT_EQ(o.config.points.size(), 65535u * 6);
    EXPECT_EQ(o.config.commonAddress, 7);
    EXPECT_TRUE(o.config.giSequence);
    EXPECT_EQ(o.config.executeReply, sim::SimReply::Refuse);
    EXPECT_EQ(o.config.selectReply, sim::SimReply::Silent);
    EXPECT_EQ(o.config.setpointReply, sim::SimReply::ConfirmAndTerminate);
    // 3.0 is exact in floating point, so plain equality is enough for the rate.
    EXPECT_EQ(o.config.spontaneousPerSecond, 3.0);
    EXPECT_EQ(o.config.splitWrites, 4u);
    EXPECT_EQ(o.config.garbageEverySeconds, 2u);
    EXPECT_EQ(o.portFile, "p");
    EXPECT_EQ(o.floodCount, 100);
    EXPECT_EQ(o.config.closeAfterSeconds, 9u);
    EXPECT_TRUE(o.config.spontaneousWithTime);
    // The --no-... options clear a flag that is phrased positively in the station's config, while
    // --silent sets one. Mixing up the two directions would show here.
    EXPECT_FALSE(o.config.sendEndOfInit);
    EXPECT_FALSE(o.config.confirmStartDt);
    EXPECT_TRUE(o.config.silent);
    EXPECT_FALSE(o.config.acknowledge);

    // The older names, IPv6 and the common address in hex, as its help says.
    Iec104SimOptions older;
    // The port of an IPv6 address can only be told apart through the brackets. They are dropped
    // from the stored address, so [::1]:2404 becomes ::1 and 2404.
    ASSERT_EQ(ReadIec104SimOptions({"--protocol", "104", "--listen", "[::1]:2404",
                                    "--common-address", "0x1F", "--all-types"},
                                   older, problem),
              ArgResult::Ok)
        << problem;
    EXPECT_EQ(older.config.address, "::1");
    EXPECT_EQ(older.config.port, 2404);
    EXPECT_EQ(older.config.commonAddress, 0x1F);
    // --all-types fills a separate list, objects, and not the points that --points makes. The test
    // asks only that something is in it.
    EXPECT_FALSE(older.config.objects.empty());
}

TEST(Iec104SimOptions, EachBadArgumentIsOneProblem) {
    const std::vector<std::string> base = {"--protocol", "104", "--listen", "[::1]:0"};
    // Many cases sit just past a limit: 65536 for a port or a count, 0x10000 for an address, 0
    // where a range starts at 1. Others fix the number format: hex is taken for --pub-addr but not
    // for --rate, and a leading zero as in 010 is refused rather than read as octal. The whole
    // line is compared, so changing a range or a hint in the table means changing it here too.
    const struct {
        std::vector<std::string> args;  // after `base` unless they start with --protocol
        const char* problem;
    } kCases[] = {
        {{"--protocol", "104", "--listen", "192.168.17.1:2404"},
         "bad value for --listen: 192.168.17.1:2404 (loopback only: 127.x.x.x, [::1] or "
         "localhost)"},
        {{"--protocol", "104", "--listen", "example.org:2404"},
         "bad value for --listen: example.org:2404 (loopback only: 127.x.x.x, [::1] or "
         "localhost)"},
        {{"--protocol", "104", "--listen", "127.0.0.1"},
         "bad value for --listen: 127.0.0.1 (ADDRESS:PORT)"},
        {{"--protocol", "104", "--listen", "127.0.0.1:65536"},
         "bad value for --listen: 127.0.0.1:65536 (ADDRESS:PORT with a port 0..65535)"},
        {{"--protocol", "104"}, "--listen ADDRESS:PORT is required"},
        {{"--protocol", "modbus", "--listen", "[::1]:0"},
         "bad value for --protocol: modbus (104, ph101 or iec101)"},
        {{"--listen", "[::1]:0"}, "--protocol 104, ph101 or iec101 is required"},
        {{"--points", "65536"}, "bad value for --points: 65536 (0..65535)"},
        {{"--points", "010"}, "bad value for --points: 010 (0..65535)"},
        {{"--rate", "0x10"}, "bad value for --rate: 0x10 (0..10000000)"},
        {{"--pub-addr", "0x10000"},
         "bad value for --pub-addr: 0x10000 (0..65535, decimal or 0x hex)"},
        {{"--split", "0"}, "bad value for --split: 0 (1..255)"},
        {{"--split"}, "--split needs a value"},
        {{"--frobnicate"}, "unknown option --frobnicate"},
        {{"--select", "maybe"},
         "bad value for --select: maybe (confirm, terminate, refuse or silent)"},
        {{"--execute", "positive"},
         "bad value for --execute: positive (confirm, terminate, refuse or silent)"},
    };
    for (const auto& c : kCases) {
        std::vector<std::string> args = c.args;
        // A case that starts with --listen is left alone as well: it tests a missing --protocol,
        // which the base arguments would supply. Cases about other options need the base, or the
        // complaint about a required option could take the place of the expected one.
        if (args.front() != "--protocol" && args.front() != "--listen")
            args.insert(args.begin(), base.begin(), base.end());
        // Fresh options and an empty problem for each case, so that text left by an earlier one
        // can't satisfy the comparison.
        Iec104SimOptions ignored;
        std::string problem;
        EXPECT_EQ(ReadIec104SimOptions(args, ignored, problem), ArgResult::Error) << c.problem;
        EXPECT_EQ(problem, c.problem);
    }
}

// The TLS options make a server context from the files, or name what is missing.
TEST(Iec104SimOptions, TlsOptionsMakeAServerContext) {
    const test::TlsFiles& f = test::TlsFiles::Get();
    const std::vector<std::string> base = {"--protocol", "104", "--listen", "127.0.0.1:0"};
    // Appends to a copy, so base stays the plain argument list and can be read on its own for the
    // station without TLS.
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = base;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    Iec104SimOptions plain;
    std::string problem;
    ASSERT_EQ(ReadIec104SimOptions(base, plain, problem), ArgResult::Ok) << problem;
    // A null context is how the station's config says that no TLS was asked for. Asking for none
    // is not an error.
    EXPECT_EQ(plain.config.tls, nullptr);

    Iec104SimOptions o;
    // The underscore spelling is accepted for --tls_require_client_cert too. With --tls-ca given,
    // the demand for a client certificate has something to check against; the bad cases below
    // leave it out.
    ASSERT_EQ(
        ReadIec104SimOptions(with({"--tls-cert", f.station, "--tls-key", f.stationKey, "--tls-ca",
                                   f.ca, "--tls_require_client_cert", "--tls-version", "1.2"}),
                             o, problem),
        ArgResult::Ok)
        << problem;
    ASSERT_NE(o.config.tls, nullptr);
    EXPECT_TRUE(o.config.tls->Settings().requirePeerCert);
    // For 1.2 the test looks at the upper bound only. The case for 1.1 below checks both ends of
    // the range.
    EXPECT_EQ(o.config.tls->Settings().maxVersion, platform::kTlsVersion12);

    // An old device's version is offered alone.
    Iec104SimOptions old;
    ASSERT_EQ(ReadIec104SimOptions(with({"--tls-cert", f.station, "--tls-key", f.stationKey,
                                         "--tls-version", "1.1"}),
                                   old, problem),
              ArgResult::Ok)
        << problem;
    ASSERT_NE(old.config.tls, nullptr);
    EXPECT_FALSE(old.config.tls->Settings().requirePeerCert);
    // Both bounds are 1.1, so the handshake has no other version to settle on.
    EXPECT_EQ(old.config.tls->Settings().minVersion, platform::kTlsVersion11);
    EXPECT_EQ(old.config.tls->Settings().maxVersion, platform::kTlsVersion11);

    // The problems are std::string here, not const char*, because some are joined with the paths
    // of the generated files. The two Chinese lines say that the private key does not match the
    // station's own certificate, and that the CA certificate cannot be read. Each ends with the
    // path of the file at fault.
    const struct {
        std::vector<std::string> args;
        std::string problem;
    } bad[] = {
        {with({"--tls-cert", f.station}), "TLS needs --tls-cert and --tls-key"},
        {with({"--tls-cert", f.station, "--tls-key", f.stationKey, "--tls-require-client-cert"}),
         "--tls-require-client-cert needs --tls-ca"},
        {with({"--tls-cert", f.station, "--tls-key", f.stationKey, "--tls-version", "1.0"}),
         "bad value for --tls-version: 1.0 (1.1, 1.2 or 1.3)"},
        {with({"--tls-cert", f.station, "--tls-key", f.masterKey}),
         "私钥与本端证书不匹配: " + f.masterKey},
        {with({"--tls-cert", f.station, "--tls-key", f.stationKey, "--tls-ca", f.dir + "/none"}),
         "无法读取CA证书: " + f.dir + "/none"},
    };
    for (const auto& c : bad) {
        Iec104SimOptions ignored;
        // This problem string is shared with the successful reads above and between the cases, so
        // it is emptied before each read.
        problem.clear();
        EXPECT_EQ(ReadIec104SimOptions(c.args, ignored, problem), ArgResult::Error) << c.problem;
        EXPECT_EQ(problem, c.problem);
    }
}

// Gives tests small files to read and removes them afterwards. File() is the one way in: it
// records the path, writes the content and hands the path back for use as an argument.
class Iec101SimOptionsTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Runs after a failed ASSERT as well, since that only leaves the test body. A file that is
        // already gone is no error for fs::remove.
        for (const std::string& path : files_) fs::remove(path);
    }
    std::string File(const std::string& name, const std::string& content) {
        // The path is recorded before the write, so the file is removed even when the test stops
        // early.
        files_.push_back(TempPath(name));
        // The stream is a temporary that closes at the end of this statement, so the content is on
        // disk before the caller gets the path.
        std::ofstream(files_.back()) << content;
        return files_.back();
    }
    std::vector<std::string> files_;
};

TEST_F(Iec101SimOptionsTest, EveryOptionReachesTheStation) {
    sim::Iec101SimOptions o;
    std::string problem;
    // Here the protocol word also picks the link mode: iec101 gives an unbalanced link, and ph101
    // in the second read gives a balanced one.
    ASSERT_EQ(ReadIec101SimOptions({"--protocol",
                                    "iec101",
                                    "--pty-link",
                                    "/tmp/x",
                                    "--link_addr",
                                    "3",
                                    "--link-addr-len",
                                    "1",
                                    "--cot-len",
                                    "1",
                                    "--pub-addr-len",
                                    "1",
                                    "--pub-addr",
                                    "0x22",
                                    "--yx",
                                    "5",
                                    "--yc",
                                    "0",
                                    "--ym",
                                    "1",
                                    "--control-confirm",
                                    "negative",
                                    "--garbage",
                                    "--sq",
                                    "--ack-e5",
                                    "--test-frame-ms",
                                    "700",
                                    "--flood-bps",
                                    "9600",
                                    "--split-frames",
                                    "--bad-checksums",
                                    "--double-status",
                                    "--silent",
                                    "--no-end-of-init"},
                                   o, problem),
              ArgResult::Ok)
        << problem;
    EXPECT_FALSE(o.balanced);
    EXPECT_EQ(o.ptyLink, "/tmp/x");
    EXPECT_EQ(o.linkAddr, 3);
    EXPECT_EQ(o.pubAddr, 0x22);
    EXPECT_EQ(o.format.linkAddrLen, 1);
    EXPECT_EQ(o.format.cotLen, 1);
    EXPECT_EQ(o.format.pubAddrLen, 1);
    // The three counts differ, 5, 0 and 1, so an option wired to the wrong type would show. A
    // count of 0 is valid and leaves that type out.
    EXPECT_EQ(CountOfType(o, 1), 5u);
    EXPECT_EQ(CountOfType(o, 13), 0u);
    EXPECT_EQ(CountOfType(o, 15), 1u);
    // The single option --control-confirm sets the answer to both steps of a command, and its word
    // negative means the same reply as refuse.
    EXPECT_EQ(o.selectReply, sim::SimReply::Refuse);
    EXPECT_EQ(o.executeReply, sim::SimReply::Refuse);
    EXPECT_TRUE(o.garbage);
    EXPECT_TRUE(o.sequenceAnswers);
    EXPECT_TRUE(o.ackWithE5);
    EXPECT_EQ(o.testFrameMs, 700u);
    EXPECT_EQ(o.floodBytesPerSecond, 9600u);
    EXPECT_TRUE(o.splitFrames);
    EXPECT_TRUE(o.badChecksums);
    EXPECT_TRUE(o.doubleStatusOfLink);
    EXPECT_TRUE(o.silent);
    EXPECT_FALSE(o.endOfInit);

    // The names both halves share, and the older ones beside them.
    sim::Iec101SimOptions shared;
    // --select and --execute are both given and agree, as this half demands. The single --points 3
    // sets all three types, so the counts below are 3 each.
    ASSERT_EQ(ReadIec101SimOptions(
                  {"--protocol", "ph101", "--common-address", "9", "--points", "3", "--sequence",
                   "--select", "refuse", "--execute", "refuse", "--setpoint-confirm", "silent",
                   "--rate", "4", "--split", "5", "--garbage-every", "2"},
                  shared, problem),
              ArgResult::Ok)
        << problem;
    EXPECT_TRUE(shared.balanced);
    EXPECT_EQ(shared.pubAddr, 9);
    EXPECT_EQ(CountOfType(shared, 1), 3u);
    EXPECT_EQ(CountOfType(shared, 13), 3u);
    EXPECT_EQ(CountOfType(shared, 15), 3u);
    EXPECT_TRUE(shared.sequenceAnswers);
    EXPECT_EQ(shared.selectReply, sim::SimReply::Refuse);
    EXPECT_EQ(shared.executeReply, sim::SimReply::Refuse);
    EXPECT_EQ(shared.setpointReply, sim::SimReply::Silent);
    // The rate is given per second but stored as an interval: 4 a second is 1000 / 4 = 250 ms.
    EXPECT_EQ(shared.spontaneousMs, 250u);
    EXPECT_EQ(shared.splitWrites, 5u);
    EXPECT_EQ(shared.garbageEverySeconds, 2u);

    // Whether an executed command is terminated: the reply word says, the
    // older words keep the termination, --no-termination drops it.
    const struct {
        std::vector<std::string> args;
        bool terminations;
    } kTermination[] = {
        {{"--execute", "confirm"}, false},    {{"--execute", "terminate"}, true},
        {{"--no-termination"}, false},        {{"--no-termination", "--execute", "positive"}, true},
        {{"--spontaneous-ms", "1500"}, true},
    };
    for (const auto& c : kTermination) {
        sim::Iec101SimOptions t;
        // These arguments have no --protocol, and the read still succeeds. The 104 half refuses
        // the same omission.
        ASSERT_EQ(ReadIec101SimOptions(c.args, t, problem), ArgResult::Ok) << problem;
        EXPECT_EQ(t.executeReply,
                  c.terminations ? sim::SimReply::ConfirmAndTerminate : sim::SimReply::Confirm)
            << ::testing::PrintToString(c.args);
        // Selecting stays a plain confirmation in all five cases, as a termination belongs to the
        // executed command. It follows that --execute terminate beside a confirming select does
        // not count as a disagreement.
        EXPECT_EQ(t.selectReply, sim::SimReply::Confirm);
    }
}

TEST_F(Iec101SimOptionsTest, LinkKeysFromAParameterFileUnlessGiven) {
    // The two raw strings join into one JSON object. Its values differ from those expected where
    // something must be ignored: cot_len 3 is out of range, and pub_addr 34 loses to the 5 on the
    // command line.
    const std::string path =
        File("params.json", R"({"ph101_master": {"link_addr": 12, "link_addr_len": 1,)"
                            R"( "cot_len": 3, "pub_addr": "34", "pub_addr_len": 1}})");
    sim::Iec101SimOptions o;
    std::string problem;
    // --params stands first, before the protocol and the address, so the result can't depend on
    // the file being read last. An option given later still wins over it.
    ASSERT_EQ(ReadIec101SimOptions(
                  {"--params", path, "--protocol", "ph101", "--common-address", "5"}, o, problem),
              ArgResult::Ok)
        << problem;
    EXPECT_EQ(o.linkAddr, 12);
    EXPECT_EQ(o.format.linkAddrLen, 1);
    // One unusable key does not spoil the file: cot_len keeps 2 while the lengths beside it are
    // taken over.
    EXPECT_EQ(o.format.cotLen, 2) << "neither 1 nor 2";
    EXPECT_EQ(o.format.pubAddrLen, 1);
    EXPECT_EQ(o.pubAddr, 5) << "the command line wins, under its older name too";
}

TEST_F(Iec101SimOptionsTest, EachBadArgumentIsOneProblem) {
    // This file and the next exist and can be opened, so it is their content that is refused. They
    // give the same line as the path that does not exist.
    const std::string notAnObject = File("array.json", "[1]");
    const std::string tooDeep = File("deep.json", "{\"a\":" + std::string(1200, '{'));
    // The limits are this half's own: counts stop at 4096, not 65535, and the rate at 1000. Above
    // 1000 a second the interval would fall below 1 ms, the smallest step of the field it is
    // stored in. --listen and the protocol word 104 belong to the other half and are refused here.
    const struct {
        std::vector<std::string> args;
        std::string problem;
    } kCases[] = {
        {{"--params", notAnObject}, "cannot read parameter file " + notAnObject},
        {{"--params", tooDeep}, "cannot read parameter file " + tooDeep},
        {{"--params", "/nonexistent/protocals.json"},
         "cannot read parameter file /nonexistent/protocals.json"},
        {{"--select", "confirm", "--execute", "refuse"},
         "--select and --execute must answer alike on IEC 101"},
        {{"--protocol", "104"}, "bad value for --protocol: 104 (ph101 or iec101)"},
        {{"--link-addr-len", "3"}, "bad value for --link-addr-len: 3 (1..2)"},
        {{"--link-addr"}, "--link-addr needs a value"},
        {{"--link-addr", "0x10000"},
         "bad value for --link-addr: 0x10000 (0..65535, decimal or 0x hex)"},
        {{"--yx", "many"}, "bad value for --yx: many (0..4096)"},
        // Read as octal and hex once; neither is documented for a count.
        {{"--yx", "010"}, "bad value for --yx: 010 (0..4096)"},
        {{"--points", "0x10"}, "bad value for --points: 0x10 (0..4096)"},
        {{"--rate", "1001"}, "bad value for --rate: 1001 (0..1000)"},
        {{"--control-confirm", "maybe"},
         "bad value for --control-confirm: maybe (confirm, terminate, refuse or silent)"},
        {{"--frobnicate"}, "unknown option --frobnicate"},
        {{"--listen", "127.0.0.1:0"}, "unknown option --listen"},
    };
    for (const auto& c : kCases) {
        sim::Iec101SimOptions ignored;
        std::string problem;
        EXPECT_EQ(ReadIec101SimOptions(c.args, ignored, problem), ArgResult::Error) << c.problem;
        EXPECT_EQ(problem, c.problem);
    }
}

// --refuse in both halves: a comma list or the option repeated, each type
// with the cause asked (pn by default, a later one for the same type wins);
// a type the half's station does not take is a bad value.
TEST(OutstationRefusals, BothHalvesReadTheSameForm) {
    // In the third case 113 is first given cause 46 and later named without one. The later entry
    // replaces the earlier in its place, so 113 stays ahead of 100 and ends with the default
    // cause. Causes 43 and 48 lie just outside the range, "47:" and "46," each have an empty part,
    // and 0x2E is 46 written in hex, which is not taken. The problem repeats the text as it was
    // given, not just the bad part.
    const struct {
        std::vector<std::string> args;
        std::vector<sim::SimRefusal> refusals;
        const char* problem;  // nullptr: read
    } cases[] = {
        {{"--refuse", "46"}, {{46, sim::kRefuseNegative}}, nullptr},
        {{"--refuse", "45:pn,50:47,102:44"},
         {{45, sim::kRefuseNegative}, {50, 47}, {102, 44}},
         nullptr},
        {{"--refuse", "113:46", "--refuse", "100:45", "--refuse", "113"},
         {{113, sim::kRefuseNegative}, {100, 45}},  // in place of the first
         nullptr},
        {{"--refuse", "47:43"}, {}, "47:43"},
        {{"--refuse", "47:48"}, {}, "47:48"},
        {{"--refuse", "47:"}, {}, "47:"},
        {{"--refuse", "46,"}, {}, "46,"},
        {{"--refuse", "1"}, {}, "1"},
        {{"--refuse", "106"}, {}, "106"},
        {{"--refuse", "0x2E"}, {}, "0x2E"},
    };
    // Both halves must end the line with this same text, so it is written once and added to each
    // expected problem.
    const std::string hint =
        " (TYPE[:CAUSE][,...]: TYPE a control-direction type this station takes, CAUSE pn or "
        "44..47)";
    for (const auto& c : cases) {
        // The same arguments go through both readers, after the shortest start each one accepts:
        // 104 can't do without --listen, the other half can.
        for (const bool on104 : {true, false}) {
            SCOPED_TRACE(c.args.back() + (on104 ? " on 104" : " on 101"));
            std::vector<std::string> args =
                on104 ? std::vector<std::string>{"--protocol", "104", "--listen", "[::1]:0"}
                      : std::vector<std::string>{"--protocol", "iec101"};
            args.insert(args.end(), c.args.begin(), c.args.end());
            std::string problem;
            Iec104SimOptions o104;
            sim::Iec101SimOptions o101;
            // Only one of the two option sets is filled in a pass. The checks below pick the same
            // one through on104.
            const ArgResult result = on104 ? ReadIec104SimOptions(args, o104, problem)
                                           : ReadIec101SimOptions(args, o101, problem);
            if (c.problem == nullptr) {
                ASSERT_EQ(result, ArgResult::Ok) << problem;
                EXPECT_EQ(on104 ? o104.config.refusals : o101.refusals, c.refusals);
            } else {
                EXPECT_EQ(result, ArgResult::Error);
                EXPECT_EQ(problem, std::string("bad value for --refuse: ") + c.problem + hint);
            }
        }
    }
    // The types of one protocol only.
    const struct {
        const char* type;
        bool on104, on101;
    } protocolTypes[] = {
        {"58", true, false}, {"64", true, false}, {"107", true, false}, {"104", false, true}};
    for (const auto& t : protocolTypes) {
        SCOPED_TRACE(t.type);
        Iec104SimOptions o104;
        sim::Iec101SimOptions o101;
        std::string problem;
        // Comparing the result with Ok gives a bool, so one expectation covers both the type that
        // must be read and the one that must be refused.
        EXPECT_EQ(
            ReadIec104SimOptions({"--protocol", "104", "--listen", "[::1]:0", "--refuse", t.type},
                                 o104, problem) == ArgResult::Ok,
            t.on104);
        EXPECT_EQ(ReadIec101SimOptions({"--protocol", "ph101", "--refuse", t.type}, o101,
                                       problem) == ArgResult::Ok,
                  t.on101);
    }
}

// A station serving a point list: its points at their addresses, a control's
// feedback point, the rows it could not read said; a list that cannot be
// read is a bad argument.
TEST(OutstationPointList, ServesTheListedPoints) {
    const std::string path = TempPath("list.csv");
    // The columns are type, point number, address, name, range and feedback point. A row places
    // its point by number or by address: the second row has only the address, the others only a
    // number. The last row has z as its number and is there to fail.
    std::ofstream(path) << "类型,点号,地址,名称,范围,反馈点\n"
                           "遥信,3,,开关,分/合,\n"
                           "遥测,,16400,电压,10~20,\n"
                           "遥脉,1,,电度,,\n"
                           "遥控,2,,开关遥控,,3\n"
                           "遥信,z,,坏行,,\n";
    Iec104SimOptions o;
    std::string problem;
    ASSERT_EQ(
        ReadIec104SimOptions({"--protocol", "104", "--listen", "127.0.0.1:0", "--point-list", path},
                             o, problem),
        ArgResult::Ok)
        << problem;
    const std::vector<sim::SimObject>& points = o.config.points;
    // Of the five rows, three become points. The control row goes to the feedback list and the bad
    // row to the problems.
    ASSERT_EQ(points.size(), 3u);
    // Without an address, the point number is added to the first address of the type: number 3
    // gives 1 + 3 = 4 here, and number 1 gives 0x6401 + 1 = 0x6402 for the third point.
    EXPECT_EQ(points[0].address, 4u);
    EXPECT_EQ(points[0].ti, 1);
    EXPECT_EQ(points[1].address, 16400u);
    EXPECT_EQ(points[1].ti, 13);
    // The starting value is the middle of the listed range: (10 + 20) / 2 = 15.
    EXPECT_EQ(points[1].value, 15);
    EXPECT_EQ(points[2].address, 0x6402u);
    EXPECT_EQ(points[2].ti, 15);
    ASSERT_EQ(o.config.feedback.size(), 1u);
    // Both sides of the pair are stored as addresses, not point numbers. Control 2 becomes 0x6001
    // + 2 = 0x6003, and its feedback point 3 becomes 4, the address of the first point above.
    EXPECT_EQ(o.config.feedback[0].control, 0x6003u);
    EXPECT_EQ(o.config.feedback[0].status, 4u);
    // A bad row does not fail the read, it is only reported. The text says that row 6 has a point
    // number that is not a non-negative integer: the heading counts as row 1, so the fifth data
    // row is number 6.
    EXPECT_EQ(o.listProblems,
              (std::vector<std::string>{"点表无法读取: 第 6 行: 点号不是非负整数: z"}));

    sim::Iec101SimOptions o101;
    ASSERT_EQ(ReadIec101SimOptions(
                  {"--protocol", "ph101", "--pty-link", TempPath("link"), "--point-list", path},
                  o101, problem),
              ArgResult::Ok)
        << problem;
    EXPECT_EQ(o101.points.size(), 3u);

    Iec104SimOptions missing;
    EXPECT_EQ(ReadIec104SimOptions({"--protocol", "104", "--listen", "127.0.0.1:0", "--point-list",
                                    TempPath("none.xlsx")},
                                   missing, problem),
              ArgResult::Error);
    // rfind with position 0 asks whether the problem starts with this text. Only the option and
    // the path are fixed; the reason that follows may vary.
    EXPECT_EQ(problem.rfind("--point-list " + TempPath("none.xlsx") + ": ", 0), 0u) << problem;
    fs::remove(path);
}

TEST(OutstationHelp, ListsEveryOptionOfBothHalves) {
    std::string protocol;
    Iec104SimOptions o104;
    sim::Iec101SimOptions o101;
    Iec101Reading reading;
    const std::string help = OutstationHelp();
    // The tables are built over local option sets that nothing here reads. Only the names matter,
    // and since they come from the same functions as the real tables, a new option without a line
    // in the help fails this test.
    for (const platform::ArgTable& table :
         {OutstationCommonTable(protocol), Iec104SimTable(o104), Iec101SimTable(o101, reading)}) {
        // An empty table would let the loop below pass without checking a thing.
        ASSERT_FALSE(table.options.empty());
        for (const platform::ArgOption& option : table.options)
            for (const std::string& name : option.names)
                EXPECT_TRUE(testing::HelpLists(help, name)) << name;
    }
    // --help wins over anything else, in either half.
    std::string problem;
    // The unknown option comes first and --listen is missing, yet the answer is Help, so neither
    // complaint may be returned before the whole list has been searched for --help.
    EXPECT_EQ(ReadIec104SimOptions({"--frobnicate", "--help"}, o104, problem), ArgResult::Help);
    EXPECT_EQ(ReadIec101SimOptions({"--protocol", "ph101", "-h"}, o101, problem), ArgResult::Help);
}

// A program loop on a thread of its own, stopped and joined however the test ends.
class LoopThread {
public:
    // The thread works on this object's own stop_ and status_ through the captured pointer, so the
    // object has to stay where it is until the thread is joined.
    explicit LoopThread(std::function<int(std::atomic<bool>&)> loop)
        : thread_([this, loop = std::move(loop)] { status_ = loop(stop_); }) {}
    // A failed ASSERT leaves the test without calling Stop(). Destroying a std::thread that is
    // still joinable would end the whole test program.
    ~LoopThread() { Stop(); }
    // May be called more than once: the destructor calls it again after the test has, finds
    // nothing to join and gets the same status.
    int Stop() {
        stop_ = true;
        // Joining before status_ is read is what makes a plain int enough, as the thread's write
        // is then complete and visible.
        if (thread_.joinable()) thread_.join();
        return status_;
    }

private:
    std::atomic<bool> stop_{false};
    int status_ = -1;
    // Must stay the last member. Members are initialized in the order they are declared, and the
    // thread may use stop_ and status_ as soon as it exists.
    std::thread thread_;
};

// Waits up to `seconds` for `done`, checking every few milliseconds.
bool WaitFor(const std::function<bool()>& done, int seconds = 10) {
    // The steady clock is not moved by changes to the system time, so the wait can't be cut short
    // or stretched by one.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // The condition is tested before the time, so something already true returns at once, even
    // with a wait of 0 seconds.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(Iec104ProgramLoop, ThePortFileNamesThePortServedUntilStopped) {
    const std::string portFile = TempPath("port");
    // Old content makes sure the test waits for the loop's own write. If the file's mere existence
    // were enough, the wait would end before the port is known.
    std::ofstream(portFile) << "stale\n";
    Iec104SimOptions o;
    std::string problem;
    ASSERT_EQ(ReadIec104SimOptions({"--protocol", "104", "--listen", "127.0.0.1:0", "--port-file",
                                    portFile, "--points", "1"},
                                   o, problem),
              ArgResult::Ok)
        << problem;
    // The loop uses o by reference. o is declared before loop and so destroyed after it, when the
    // thread has been joined.
    LoopThread loop([&o](std::atomic<bool>& stop) { return RunIec104Outstation(o, stop); });
    long port = 0;
    ASSERT_TRUE(WaitFor([&] {
        // Opened anew at each try so that a rewritten file is seen. The word "stale" is not a
        // number and 0 is outside the range, so only the port really bound, not the 0 asked for,
        // ends the wait.
        std::ifstream in(portFile);
        std::string text;
        return std::getline(in, text) && platform::ParseWholeNumber(text, 1, 65535, false, port);
    })) << "the port file still holds the stale text";
    // Connecting is the proof that the number in the file is the one being listened on. No
    // protocol data is sent.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
        << "nothing listens on the port the file names";
    ::close(fd);
    // Being told to stop is a normal end, with status 0. The failure to write the port file below
    // gives 2.
    EXPECT_EQ(loop.Stop(), 0);
    fs::remove(portFile);

    // A port file that cannot be written ends the program at once, with 2.
    Iec104SimOptions unwritable;
    ASSERT_EQ(ReadIec104SimOptions({"--protocol", "104", "--listen", "127.0.0.1:0", "--port-file",
                                    "/nonexistent-orvo-dir/port"},
                                   unwritable, problem),
              ArgResult::Ok);
    // Stays false, so the call, made on the test's own thread, can return only by the loop giving
    // up itself.
    std::atomic<bool> never{false};
    EXPECT_EQ(RunIec104Outstation(unwritable, never), 2);
}

TEST(Iec101ProgramLoop, ServesThroughTheLinkUntilStopped) {
    // A directory of its own for the link, so the whole of it can be removed at the end.
    const fs::path dir = TempPath("pty");
    fs::create_directories(dir);
    sim::Iec101SimOptions options;
    std::string problem;
    ASSERT_EQ(ReadIec101SimOptions({"--protocol", "ph101", "--pty-link", (dir / "tty101").string(),
                                    "--link-addr-len", "1"},
                                   options, problem),
              ArgResult::Ok)
        << problem;
    // As in the 104 test, the options are borrowed by reference and must outlive the loop. They
    // are declared first for that reason.
    LoopThread loop(
        [&options](std::atomic<bool>& stop) { return RunIec101Outstation(options, stop); });
    // fs::exists follows the link, so this holds only once the link is there and its target can be
    // reached.
    ASSERT_TRUE(WaitFor([&] { return fs::exists(options.ptyLink); }));
    {
        sim::testing::SimPeer peer(options.ptyLink, options.format);
        ASSERT_TRUE(peer.IsOpen());
        // The link address is 1 although no option set it; the answer below carries the same 1, in
        // a single byte because of --link-addr-len 1.
        peer.Send(sim::BuildFixed(options.format, 0x49, 1));
        const auto answer = peer.ReadFrames();
        ASSERT_EQ(answer.size(), 1u);
        // The five bytes are the start 0x10, the control byte, the address, the checksum and the
        // end 0x16. The checksum is the sum of the two bytes before it: 0x0B + 0x01 = 0x0C. A
        // two-byte address would make the frame one byte longer.
        EXPECT_EQ(answer[0].raw, sim::Bytes({0x10, 0x0B, 0x01, 0x0C, 0x16}));
    }
    // The peer was closed at the end of the block above, so the loop is stopped with nobody on the
    // other end.
    EXPECT_EQ(loop.Stop(), 0);
    // symlink_status looks at the link itself. Plain fs::exists would follow it and call a
    // left-over link with a vanished target missing, so the check would pass wrongly.
    EXPECT_FALSE(fs::exists(fs::symlink_status(options.ptyLink))) << "link removed on exit";
    fs::remove_all(dir);
}

}  // namespace
}  // namespace orvo::cli
