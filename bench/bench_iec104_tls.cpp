// The 104 flood over TLS beside plain TCP: the outstation simulator floods
// short-float values (ASDUs of 30 objects, SQ = 1) at the master over
// loopback; the master runs on this thread against the in-process simulator
// and reports into a window that only counts. Its thread's CPU time per point
// is measured for a plain link and for a TLS 1.3 and a TLS 1.2 link with
// mutual authentication (certificates made for the run), best of N
// alternating runs, real-time parsing off. The difference is what decrypting
// and authenticating the stream costs per point.
//
//   bench_iec104_tls [--repeat=N] [POINTS]   (default 1000000 points, N = 3)

#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <variant>

#include "iec104/iec104_thread.h"
#include "iec60870/records.h"
#include "master_flood.h"
#include "platform/tls_certs.h"
#include "platform/tls_context.h"
#include "runtime/config_mgr.h"
#include "runtime/records.h"
#include "runtime/wnd_info.h"
#include "sim/iec104/iec104_outstation.h"

namespace {

using namespace orvo;

constexpr int kPerAsdu = 30;

struct Certs {
    std::string dir, ca, station, stationKey, master, masterKey;
};

bool MakeCerts(Certs& c) {
    using namespace platform;
    char pattern[] = "/tmp/orvo-bench-tls-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return false;
    c.dir = pattern;
    const TlsIdentity ca = MakeTlsCa("Orvo Bench CA");
    TlsCertSpec spec;
    spec.commonName = "outstation.bench";
    spec.ipAddresses = {"127.0.0.1"};
    const TlsIdentity station = IssueTlsCert(ca, spec);
    spec.commonName = "orvo-master";
    const TlsIdentity master = IssueTlsCert(ca, spec);
    c.ca = c.dir + "/ca.crt";
    c.station = c.dir + "/station.crt";
    c.stationKey = c.dir + "/station.key";
    c.master = c.dir + "/master.crt";
    c.masterKey = c.dir + "/master.key";
    return !station.Empty() && !master.Empty() && WriteTlsFile(c.ca, ca.certPem, false) &&
           WriteTlsFile(c.station, station.certPem, false) &&
           WriteTlsFile(c.stationKey, station.keyPem, true) &&
           WriteTlsFile(c.master, master.certPem, false) &&
           WriteTlsFile(c.masterKey, master.keyPem, true);
}

// Master thread CPU per point in microseconds; tlsVersion 0: plain TCP.
double CpuPerPoint(uint64_t total, const Certs& certs, int tlsVersion, std::string* suite) {
    CConfigMgr::Instance().ParseFlag = false;
    sim::Iec104OutstationConfig config;
    if (tlsVersion != 0) {
        platform::TlsSettings s;
        s.certFile = certs.station;
        s.keyFile = certs.stationKey;
        s.caPath = certs.ca;
        s.maxVersion = tlsVersion;
        std::string error;
        config.tls = platform::TlsContext::Create(platform::TlsRole::Server, s, &error);
        if (!config.tls) {
            std::fprintf(stderr, "bench: %s\n", error.c_str());
            return -1;
        }
    }
    sim::CIec104Outstation station(config);
    if (!station.Start()) return -1;
    CIec104Thread master;
    Iec104Params p = bench::FloodParams(station.Port());
    p.tlsRekeyS = 0;
    if (tlsVersion != 0) {
        p.tlsEnabled = 1;
        p.tlsCa = certs.ca;
        p.tlsCert = certs.master;
        p.tlsKey = certs.masterKey;
    }
    master.SetParams(p);
    return bench::RunMasterFlood(
               master, station, total, [&] { station.Flood(total, kPerAsdu, 0x4001); },
               [&] {
                   if (suite) *suite = tlsVersion != 0 ? master.TlsStatus() : "plain TCP";
               })
        .CpuPerPoint();
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t total = 1000000;
    int repeat = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--repeat=", 0) == 0) {
            repeat = std::max(1, std::atoi(arg.c_str() + 9));
        } else if (std::strtoull(arg.c_str(), nullptr, 10) > 0) {
            total = std::strtoull(arg.c_str(), nullptr, 10);
        }
    }
    Certs certs;
    if (!MakeCerts(certs)) {
        std::fprintf(stderr, "bench: cannot make the certificates\n");
        return 1;
    }
    const int versions[] = {0, platform::kTlsVersion13, platform::kTlsVersion12};
    double best[3] = {1e9, 1e9, 1e9};
    std::string suites[3];
    bool ok = true;
    // Alternating runs, best of each: the machine's other work only ever adds time.
    for (int run = 0; run < repeat && ok; ++run) {
        for (int v = 0; v < 3; ++v) {
            const double us = CpuPerPoint(total, certs, versions[v], &suites[v]);
            if (us <= 0) {
                ok = false;
                break;
            }
            best[v] = std::min(best[v], us);
        }
    }
    std::filesystem::remove_all(certs.dir);
    if (!ok) return 1;
    std::printf("%llu points, %d per ASDU, parse off, master thread CPU, best of %d:\n",
                static_cast<unsigned long long>(total), kPerAsdu, repeat);
    for (int v = 0; v < 3; ++v) {
        std::printf("  %-40s %6.3f us/point", suites[v].c_str(), best[v]);
        if (v > 0) {
            std::printf("  TLS costs %+6.3f us/point (x%.2f)", best[v] - best[0],
                        best[v] / best[0]);
        }
        std::printf("\n");
    }
    return 0;
}
