// orvo-outstation's IEC 104 half: its options, the loopback rule and the
// port file.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>

#include "sim/iec104/iec104_sim_options.h"
#include "tls_fixture.h"

namespace orvo::sim {
namespace {

// Parses one full command line and checks every setting it should have made, then runs a table of
// bad command lines against the exact error text. The good line spells one option with an
// underscore (--pub_addr) where others use hyphens.
TEST(Iec104SimOptions, NamesShortFormsAndTheLoopbackRule) {
    Iec104SimOptions o;
    std::string error;
    ASSERT_TRUE(ParseIec104SimOptions(
        {"--protocol", "104", "--listen", "localhost:0", "--points", "65535", "--pub_addr", "7",
         "--sq", "--execute", "refuse", "--rate", "3", "--split", "4", "--garbage-every", "2"},
        o, error))
        << error;
    EXPECT_EQ(o.config.address, "127.0.0.1");
    EXPECT_EQ(o.config.port, 0);
    // --points counts points of each kind, and the set holds six for each unit, so 65535 gives
    // 65535 * 6 = 393210 points.
    EXPECT_EQ(o.config.points.size(), 65535u * 6);
    EXPECT_EQ(o.config.commonAddress, 7);
    EXPECT_TRUE(o.config.giSequence);
    EXPECT_EQ(o.config.executeReply, SimReply::Refuse);
    EXPECT_EQ(o.config.spontaneousPerSecond, 3.0);
    EXPECT_EQ(o.config.splitWrites, 4u);
    EXPECT_EQ(o.garbageEverySeconds, 2);

    // Every row must fail with exactly this text. The rows listening on [::1]:0 pass the loopback
    // rule, so the error comes from the option after it; 65536 is one above the top of the
    // accepted range.
    const struct {
        std::vector<std::string> args;
        const char* error;
    } bad[] = {
        {{"--protocol", "104", "--listen", "192.168.17.1:2404"},
         "--listen 192.168.17.1:2404: only loopback addresses are served"},
        {{"--protocol", "104", "--listen", "example.org:2404"},
         "--listen example.org:2404: only loopback addresses are served"},
        {{"--protocol", "104"}, "--listen ADDRESS:PORT is required"},
        {{"--protocol", "104", "--listen", "[::1]:0", "--points", "65536"},
         "bad value for --points: 65536 (0..65535)"},
        {{"--protocol", "104", "--listen", "[::1]:0", "--frobnicate"},
         "unknown option --frobnicate"},
        {{"--protocol", "104", "--listen", "[::1]:0", "--select", "maybe"},
         "bad value for --select: maybe (confirm, terminate, refuse or silent)"},
    };
    // Clearing the error before each call keeps the text of the previous row from satisfying the
    // check of this one.
    for (const auto& c : bad) {
        Iec104SimOptions ignored;
        error.clear();
        EXPECT_FALSE(ParseIec104SimOptions(c.args, ignored, error));
        EXPECT_EQ(error, c.error);
    }
}

// The TLS options make a server context from the files, or name what is missing.
TEST(Iec104SimOptions, TlsOptionsMakeAServerContext) {
    const test::TlsFiles& f = test::TlsFiles::Get();
    const std::vector<std::string> base = {"--protocol", "104", "--listen", "127.0.0.1:0"};
    // Appends to a copy of the valid base line, so each row carries the required protocol and
    // listen address and only its TLS part can be at fault.
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = base;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    Iec104SimOptions plain;
    std::string error;
    ASSERT_TRUE(ParseIec104SimOptions(base, plain, error)) << error;
    // Without TLS options the context stays null; parsing still succeeds.
    EXPECT_EQ(plain.config.tls, nullptr);

    Iec104SimOptions o;
    ASSERT_TRUE(
        ParseIec104SimOptions(with({"--tls-cert", f.station, "--tls-key", f.stationKey, "--tls-ca",
                                    f.ca, "--tls_require_client_cert", "--tls-version", "1.2"}),
                              o, error))
        << error;
    ASSERT_NE(o.config.tls, nullptr);
    EXPECT_TRUE(o.config.tls->Settings().requirePeerCert);
    EXPECT_EQ(o.config.tls->Settings().maxVersion, platform::kTlsVersion12);

    // The expected text is a std::string here because the last two messages contain file paths
    // known only at run time.
    const struct {
        std::vector<std::string> args;
        std::string error;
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
        error.clear();
        EXPECT_FALSE(ParseIec104SimOptions(c.args, ignored, error));
        EXPECT_EQ(error, c.error);
    }
}

// A set drops duplicates, so a size of n * 6 proves that no two points share an address. 65535 is
// the largest count that --points accepts.
TEST(Iec104SimOptions, LargePointSetsKeepEveryAddressApart) {
    for (int n : {8, 3072, 3073, 65535}) {
        std::set<uint32_t> addresses;
        for (const SimPoint& p : DefaultPointSet(n)) addresses.insert(p.ioa);
        EXPECT_EQ(addresses.size(), size_t(n) * 6) << n;
        // The set is ordered, so its last element is the highest address; it has to fit the three
        // octets of an information object address.
        EXPECT_LE(*addresses.rbegin(), 0xFFFFFFu) << n;
    }
    EXPECT_EQ(DefaultPointSet(8)[16].ioa, 0x4001u);  // the master's default bases
}

TEST(Iec104SimOptions, AnUnwritablePortFileIsAnError) {
    Iec104SimOptions o;
    std::string error;
    // Parsing accepts the path without trying to write to it; the failure shows only when the
    // outstation runs.
    ASSERT_TRUE(ParseIec104SimOptions({"--protocol", "104", "--listen", "127.0.0.1:0",
                                       "--port-file", "/nonexistent-orvo-dir/port"},
                                      o, error))
        << error;
    // Nobody sets this flag during the test, so the return has to come from the port file error
    // itself and not from a requested stop. The time check below then requires that return to be
    // prompt.
    std::atomic<bool> stop{false};
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(RunIec104Outstation(o, stop), 2);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

}  // namespace
}  // namespace orvo::sim
