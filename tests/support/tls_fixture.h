/*
 * Issues a set of X.509 test identities and relays TCP traffic so that tests can look at what went
 * over the wire. The files are made on the first call of TlsFiles::Get and shared by later
 * callers; StationTls builds a server context from a certificate and key path, checking peers
 * against the CA that the set treats as good. TcpTap sits between master and station: the master
 * connects to Port(), a background thread copies bytes both ways, and FromMaster() returns what
 * was recorded so far, to be searched with Contains.
 */
#pragma once
// TLS for the 104 tests: certificates made once per test program in a
// temporary folder (a CA, a second CA nobody trusts, the outstation's
// certificates good, expired, soon to expire and from the other CA, the
// master's certificates), and a loopback tap that forwards a connection and
// keeps every raw byte the master sent.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/tls_certs.h"
#include "platform/tls_context.h"
#include "support/loopback_socket.h"

namespace orvo::test {

inline constexpr const char* kKeyPassphrase = "Pa55 phrase-under-test";

// Paths, not contents, apart from dir, which is the folder that holds them all. Each certificate
// is paired with the key it was issued with, so the two must be handed on together.
struct TlsFiles {
    std::string dir;
    std::string ca, caFolder, otherCa;
    std::string station, stationKey;
    std::string expired, expiredKey;
    std::string expiring, expiringKey;
    std::string foreign, foreignKey;  // from the CA nobody trusts
    std::string master, masterKey, masterKeyEncrypted;
    std::string foreignMaster, foreignMasterKey;

    // The function-local static runs Make once, even when several threads ask first. The remover
    // is initialised after files and therefore destroyed before it, at normal program exit; paths
    // from here are valid until then.
    static const TlsFiles& Get() {
        static const TlsFiles files = Make();
        // The keys are test keys, yet none is left behind.
        static const struct Remover {
            std::string dir;
            ~Remover() { std::filesystem::remove_all(dir); }
        } remover{files.dir};
        return files;
    }

private:
    static TlsFiles Make() {
        using namespace platform;
        TlsFiles f;
        char pattern[] = "/tmp/orvo-tls-XXXXXX";
        f.dir = ::mkdtemp(pattern);
        const TlsIdentity ca = MakeTlsCa("Orvo Test CA");
        const TlsIdentity other = MakeTlsCa("Somebody Else's CA");
        // Writes one file into the folder and returns its full path. The secret flag is true for
        // keys and false for certificates. A failed write aborts the program, since later tests
        // would otherwise fail for a misleading reason.
        auto put = [&](const std::string& name, const std::string& text, bool secret) {
            const std::string path = f.dir + "/" + name;
            if (!WriteTlsFile(path, text, secret)) std::abort();
            return path;
        };
        auto issue = [&](const TlsIdentity& by, const std::string& stem, const std::string& name,
                         int64_t from, int64_t until, std::string& cert, std::string& key) {
            TlsCertSpec spec;
            spec.commonName = name;
            spec.dnsNames = {name, "localhost"};
            spec.ipAddresses = {"127.0.0.1", "::1"};
            spec.validFromS = from;
            spec.validUntilS = until;
            const TlsIdentity id = IssueTlsCert(by, spec);
            if (id.Empty()) std::abort();
            cert = put(stem + ".crt", id.certPem, false);
            key = put(stem + ".key", id.keyPem, true);
            return id;
        };
        f.ca = put("ca.crt", ca.certPem, false);
        std::filesystem::create_directory(f.dir + "/cas");
        put("cas/test-ca.pem", ca.certPem, false);
        // The CA folder holds one certificate and one file that is none, so code that loads the
        // whole folder meets both.
        put("cas/readme.txt", "not a certificate\n", false);
        f.caFolder = f.dir + "/cas";
        f.otherCa = put("other-ca.crt", other.certPem, false);
        constexpr int64_t kDay = 86400;
        const std::string station = "outstation.test";
        issue(ca, "station", station, -3600, 365 * kDay, f.station, f.stationKey);
        issue(ca, "expired", station, -10 * kDay, -kDay, f.expired, f.expiredKey);
        // The extra hour keeps the remaining time above ten full days while the tests run.
        issue(ca, "expiring", station, -3600, 10 * kDay + 3600, f.expiring, f.expiringKey);
        issue(other, "foreign", station, -3600, 365 * kDay, f.foreign, f.foreignKey);
        // This identity is kept because its key is written a second time below, encrypted under
        // kKeyPassphrase; both key files belong to the same master certificate.
        const TlsIdentity master =
            issue(ca, "master", "orvo-master", -3600, 365 * kDay, f.master, f.masterKey);
        f.masterKeyEncrypted =
            put("master-encrypted.key", EncryptedKeyPem(master.keyPem, kKeyPassphrase), true);
        issue(other, "foreign-master", "orvo-master", -3600, 365 * kDay, f.foreignMaster,
              f.foreignMasterKey);
        return f;
    }
};

// The outstation's server context with the given certificate.
inline std::shared_ptr<platform::TlsContext> StationTls(const std::string& cert,
                                                        const std::string& key,
                                                        bool requireClientCert = true,
                                                        int maxVersion = 0) {
    platform::TlsSettings s;
    s.certFile = cert;
    s.keyFile = key;
    s.caPath = TlsFiles::Get().ca;
    s.requirePeerCert = requireClientCert;
    s.maxVersion = maxVersion;
    // A cap below TLS 1.2 pulls the minimum down to the same version, leaving exactly that one to
    // negotiate. With 0 or a cap of 1.2 and above the default minimum stays.
    if (maxVersion != 0 && maxVersion < platform::kTlsVersion12) s.minVersion = maxVersion;
    std::string error;
    auto context = platform::TlsContext::Create(platform::TlsRole::Server, s, &error);
    if (!context) std::abort();
    return context;
}

// An empty needle counts as found, except in an empty haystack, where the search result equals
// end().
inline bool Contains(const std::vector<uint8_t>& haystack, const std::vector<uint8_t>& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
           haystack.end();
}

// Forwards connections from its own loopback port to `targetPort`, one at a
// time, and records every byte that came from the connecting side.
class TcpTap {
public:
    explicit TcpTap(uint16_t targetPort) : target_(targetPort) {
        listen_ = ListenOnLoopback(SOCK_CLOEXEC, port_);
        thread_ = std::thread([this] { Run(); });
    }
    // The thread owns the connection pair while it runs, so it is joined before the sockets are
    // closed. The join waits for at most the current poll and forward.
    ~TcpTap() {
        stop_ = true;
        thread_.join();
        ClosePair();
        ::close(listen_);
    }
    uint16_t Port() const { return port_; }
    // Returns a copy taken under the lock, because the thread may be appending while the test
    // reads.
    std::vector<uint8_t> FromMaster() const {
        std::lock_guard<std::mutex> lock(lock_);
        return fromMaster_;
    }

private:
    // Resetting to -1 makes a second call harmless and also silences the entries in Run, as poll
    // skips negative descriptors.
    void ClosePair() {
        if (down_ >= 0) ::close(down_);
        if (up_ >= 0) ::close(up_);
        down_ = up_ = -1;
    }
    // Moves one chunk and returns false on end of stream, error or a short send, which the caller
    // answers by closing the pair. Bytes are recorded before they are sent, so whatever the
    // station has received is already in fromMaster_.
    bool Forward(int from, int to, bool record) {
        char buffer[16384];
        const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        if (record) {
            std::lock_guard<std::mutex> lock(lock_);
            fromMaster_.insert(fromMaster_.end(), buffer, buffer + n);
        }
        return ::send(to, buffer, static_cast<size_t>(n), MSG_NOSIGNAL) == n;
    }
    void Run() {
        while (!stop_) {
            pollfd fds[3] = {{listen_, POLLIN, 0}, {down_, POLLIN, 0}, {up_, POLLIN, 0}};
            // The wait only bounds how late the stop flag is seen.
            if (::poll(fds, 3, 20) <= 0) continue;
            if (fds[0].revents & POLLIN) {
                ClosePair();  // the newest connection wins, as at the station
                down_ = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
                up_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in a = LoopbackAddress(target_);
                if (::connect(up_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ClosePair();
                // The poll results for down_ and up_ belong to the pair just replaced, so they are
                // dropped and the new pair is polled afresh.
                continue;
            }
            if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) && !Forward(down_, up_, true)) {
                ClosePair();
                // up_ is closed by now, so its result from this poll must not be used.
                continue;
            }
            if ((fds[2].revents & (POLLIN | POLLHUP | POLLERR)) && !Forward(up_, down_, false)) {
                ClosePair();
            }
        }
    }

    uint16_t target_;
    uint16_t port_ = 0;
    int listen_ = -1;
    int down_ = -1;
    int up_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex lock_;
    std::vector<uint8_t> fromMaster_;
};

}  // namespace orvo::test
