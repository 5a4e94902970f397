/*
 * Builds EC keys and X.509 certificates in memory and hands them out as PEM text. MakeTlsCa and
 * IssueTlsCert follow the same path: a fresh key, NewCert for the common fields, then issuer name,
 * extensions, signature, and Finish to write the PEM. The CA's PEM pair is the input of
 * IssueTlsCert, so a CA must exist before it can issue. Failures come back as empty results, and
 * the OpenSSL objects are released by their owning pointers on each return.
 */
#include "platform/tls_certs.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace orvo::platform {
namespace {

// One deleter serves the three pointer types; the overload is picked by the OpenSSL type held.
struct Free {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Free>;
using Cert = std::unique_ptr<X509, Free>;
using Bio = std::unique_ptr<BIO, Free>;

std::string BioText(BIO* bio) {
    char* data = nullptr;
    // The pointer obtained here belongs to the BIO, so the bytes are copied out before the BIO is
    // freed.
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? std::string(data, static_cast<size_t>(size)) : std::string();
}

Bio ReadBio(const std::string& text) {
    // The BIO reads straight from the string's memory without copying it, so `text` must outlive
    // the returned BIO.
    return Bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

bool AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context tells OpenSSL which certificates "hash" and "keyid" are derived from. The
    // subject's public key must therefore be set before this is called.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (ext == nullptr) return false;
    // X509_add_ext stores its own copy at the end of the list (-1), so ext is freed whether or not
    // it succeeds.
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// A certificate for `key` named `commonName`; signed later.
Cert NewCert(EVP_PKEY* key, const std::string& commonName, int64_t fromS, int64_t untilS) {
    Cert cert(X509_new());
    if (!cert) return nullptr;
    // The field counts from zero: 2 means X.509 v3, which extensions require.
    X509_set_version(cert.get(), 2);
    unsigned char serial[8];
    RAND_bytes(serial, sizeof serial);
    // A set top bit would make the encoded integer longer by a zero byte; clearing it turns 0xC5
    // into 0x45 and leaves 63 random bits.
    serial[0] &= 0x7F;  // positive
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // Both times are offsets in seconds from now; -3600 makes a certificate valid since an hour
    // ago, which tolerates a peer whose clock runs slightly behind.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), static_cast<long>(fromS));
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), static_cast<long>(untilS));
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("Orvo"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                               0);
    X509_set_pubkey(cert.get(), key);
    return cert;
}

TlsIdentity Finish(X509* cert, EVP_PKEY* key) {
    Bio certBio(BIO_new(BIO_s_mem()));
    Bio keyBio(BIO_new(BIO_s_mem()));
    if (!certBio || !keyBio || PEM_write_bio_X509(certBio.get(), cert) != 1 ||
        PEM_write_bio_PrivateKey(keyBio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        return {};
    }
    return {BioText(certBio.get()), BioText(keyBio.get())};
}

}  // namespace

TlsIdentity MakeTlsCa(const std::string& commonName, int64_t validUntilS) {
    Key key(EVP_EC_gen("P-256"));
    if (!key) return {};
    Cert cert = NewCert(key.get(), commonName, -3600, validUntilS);
    if (!cert) return {};
    // Issuer equals subject, and the certificate is signed below with its own key: that makes it
    // self-signed. Signing comes last because the signature covers the name and the extensions.
    X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
    if (!AddExtension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE") ||
        !AddExtension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
        !AddExtension(cert.get(), cert.get(), NID_subject_key_identifier, "hash") ||
        X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) {
        return {};
    }
    return Finish(cert.get(), key.get());
}

TlsIdentity IssueTlsCert(const TlsIdentity& ca, const TlsCertSpec& spec) {
    Bio caCertBio = ReadBio(ca.certPem);
    Bio caKeyBio = ReadBio(ca.keyPem);
    Cert caCert(PEM_read_bio_X509(caCertBio.get(), nullptr, nullptr, nullptr));
    Key caKey(PEM_read_bio_PrivateKey(caKeyBio.get(), nullptr, nullptr, nullptr));
    Key key(EVP_EC_gen("P-256"));
    if (!caCert || !caKey || !key) return {};
    Cert cert = NewCert(key.get(), spec.commonName, spec.validFromS, spec.validUntilS);
    if (!cert) return {};
    X509_set_issuer_name(cert.get(), X509_get_subject_name(caCert.get()));
    std::string names;
    // Builds one comma-separated list: the names a and b give "DNS:a,DNS:b", and each IP address
    // is appended with its own "IP:" prefix. With no names at all the extension is left out.
    for (const std::string& dns : spec.dnsNames) names += (names.empty() ? "DNS:" : ",DNS:") + dns;
    for (const std::string& ip : spec.ipAddresses) names += (names.empty() ? "IP:" : ",IP:") + ip;
    if (!AddExtension(cert.get(), caCert.get(), NID_basic_constraints, "critical,CA:FALSE") ||
        !AddExtension(cert.get(), caCert.get(), NID_key_usage,
                      "critical,digitalSignature,keyAgreement") ||
        !AddExtension(cert.get(), caCert.get(), NID_ext_key_usage, "serverAuth,clientAuth") ||
        !AddExtension(cert.get(), caCert.get(), NID_authority_key_identifier, "keyid") ||
        (!names.empty() && !AddExtension(cert.get(), caCert.get(), NID_subject_alt_name, names)) ||
        X509_sign(cert.get(), caKey.get(), EVP_sha256()) == 0) {
        return {};
    }
    return Finish(cert.get(), key.get());
}

std::string EncryptedKeyPem(const std::string& keyPem, const std::string& passphrase) {
    Bio in = ReadBio(keyPem);
    // `keyPem` is expected unencrypted. With neither callback nor passphrase given, OpenSSL's
    // default for an encrypted key is to ask on the terminal.
    Key key(PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr));
    Bio out(BIO_new(BIO_s_mem()));
    if (!key || !out) return {};
    if (PEM_write_bio_PKCS8PrivateKey(out.get(), key.get(), EVP_aes_256_cbc(),
                                      const_cast<char*>(passphrase.data()),
                                      static_cast<int>(passphrase.size()), nullptr, nullptr) != 1) {
        return {};
    }
    return BioText(out.get());
}

bool WriteTlsFile(const std::string& path, const std::string& text, bool secret) {
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, secret ? 0600 : 0644);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < text.size()) {
        // A write may take only part of the text, so the loop continues from `done`. An error ends
        // it with false and can leave a partly written file at `path`.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    // Some file systems report a failed write only on close, so its result counts as well.
    return ::close(fd) == 0;
}

}  // namespace orvo::platform
