#pragma once
// Certificates made on the spot (OpenSSL): a CA and the certificates it
// issues, for the tests, the benchmark, the simulator's certificate faults
// and the TLS demo. Keys are EC P-256; certificates serve as server and
// client certificates both. Nothing made here is ever checked in.

#include <cstdint>
#include <string>
#include <vector>

namespace orvo::platform {

struct TlsIdentity {
    std::string certPem;
    std::string keyPem;
    bool Empty() const { return certPem.empty() || keyPem.empty(); }
};

struct TlsCertSpec {
    std::string commonName;
    std::vector<std::string> dnsNames;
    std::vector<std::string> ipAddresses;
    // Validity, in seconds from now (negative: in the past).
    int64_t validFromS = -3600;
    int64_t validUntilS = int64_t{365} * 86400;
};

// A self-signed CA; empty on failure.
TlsIdentity MakeTlsCa(const std::string& commonName, int64_t validUntilS = int64_t{3650} * 86400);
// A certificate signed by `ca`; empty on failure.
TlsIdentity IssueTlsCert(const TlsIdentity& ca, const TlsCertSpec& spec);
// `keyPem` encrypted under `passphrase` (AES-256); empty on failure.
std::string EncryptedKeyPem(const std::string& keyPem, const std::string& passphrase);
// Writes `text` to `path`; a secret file is readable by its owner only.
bool WriteTlsFile(const std::string& path, const std::string& text, bool secret);

}  // namespace orvo::platform
