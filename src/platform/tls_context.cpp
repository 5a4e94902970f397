/*
 * Wraps OpenSSL for sockets that the caller polls. TlsContext::Create turns settings into one
 * SSL_CTX, which streams share and keep alive; a client context also holds the latest session, so
 * that the next stream can resume it. A TlsStream is driven through Handshake, on a TLS 1.3 client
 * PeerVerdict, then Read and Write, each repeated when the socket is ready as long as it reports
 * WantRead or WantWrite. Results other than success go through Classify, which sets the state and
 * the error details. The error queue belongs to the thread, so operations clear it first, or old
 * entries would be blamed on the new call.
 */
#include "platform/tls_context.h"

#include <arpa/inet.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace orvo::platform {

// The version numbers in the settings are passed to OpenSSL unconverted, so these constants have
// to equal its own.
static_assert(kTlsVersion11 == TLS1_1_VERSION && kTlsVersion12 == TLS1_2_VERSION &&
              kTlsVersion13 == TLS1_3_VERSION);

namespace {

// Forward-secret AEAD suites only, strongest first.
constexpr const char* kTls12Ciphers =
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "DHE-RSA-AES256-GCM-SHA384:DHE-RSA-AES128-GCM-SHA256";
// TLS 1.3 suites are configured by a separate call; the 1.2 cipher list has no effect on them.
constexpr const char* kTls13Suites =
    "TLS_AES_256_GCM_SHA384:TLS_AES_128_GCM_SHA256:TLS_CHACHA20_POLY1305_SHA256";
constexpr unsigned char kSessionContext[] = "orvo-iec104";

// Takes the newest queued error and empties the queue; the text is empty when nothing was queued.
std::string LastErrorText() {
    const unsigned long e = ERR_peek_last_error();
    ERR_clear_error();
    if (e == 0) return {};
    char buffer[256];
    ERR_error_string_n(e, buffer, sizeof buffer);
    return buffer;
}

// OpenSSL calls this while it reads an encrypted PEM. `userdata` is the std::string set in Create;
// the result is the number of bytes copied, cut to `size`, and no terminator is needed.
int PasswordCallback(char* buffer, int size, int, void* userdata) {
    const auto* password = static_cast<const std::string*>(userdata);
    if (password == nullptr || size <= 0) return 0;
    const int n = static_cast<int>(std::min<size_t>(password->size(), static_cast<size_t>(size)));
    std::memcpy(buffer, password->data(), static_cast<size_t>(n));
    return n;
}

int NewSessionCallback(SSL* ssl, SSL_SESSION* session) {
    auto* context = static_cast<TlsContext*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
    if (context == nullptr) return 0;
    context->KeepSession(session);
    // Returning 1 tells OpenSSL not to release the session; KeepSession now owns that reference.
    // Returning 0 above leaves it with OpenSSL.
    return 1;  // the reference is ours now
}

bool LoadCaFolder(SSL_CTX* ctx, const std::string& folder) {
    X509_STORE* store = SSL_CTX_get_cert_store(ctx);
    std::error_code ec;
    int loaded = 0;
    // Every regular file directly in the folder is tried whatever its name, so no hashed file
    // names are needed. A folder that cannot be opened yields no entries and hence false.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (!entry.is_regular_file(ec)) continue;
        if (X509_STORE_load_file(store, entry.path().c_str()) == 1) ++loaded;
    }
    ERR_clear_error();  // files of the folder that hold no certificate are skipped
    return loaded > 0;
}

int DaysLeft(const X509* cert) {
    if (cert == nullptr) return TlsInfo::kNoCert;
    int days = 0;
    int seconds = 0;
    // The null start time means now. The result is in whole days, negative after expiry: 36 hours
    // left give 1, 36 hours past give -1, and less than a day either way gives 0.
    if (ASN1_TIME_diff(&days, &seconds, nullptr, X509_get0_notAfter(cert)) != 1) {
        return TlsInfo::kNoCert;
    }
    return days;
}

// Groups the ways a chain can lack a trusted root under UnknownCa. Results not listed, such as a
// certificate that is not yet valid, become Other; the caller keeps OpenSSL's text for them.
TlsFailure VerifyFailure(long result) {
    switch (result) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return TlsFailure::Expired;
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_CERT_UNTRUSTED:
            return TlsFailure::UnknownCa;
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return TlsFailure::NameMismatch;
        default:
            return TlsFailure::Other;
    }
}

}  // namespace

// ---- context ----

TlsContext::TlsContext(TlsRole role, const TlsSettings& settings)
    : role_(role), settings_(settings) {}

TlsContext::~TlsContext() {
    if (session_ != nullptr) SSL_SESSION_free(session_);
    if (ctx_ != nullptr) SSL_CTX_free(ctx_);
    // Create wipes the passphrase itself after loading a key file; this covers the paths that
    // never got that far.
    OPENSSL_cleanse(settings_.keyPassword.data(), settings_.keyPassword.size());
}

std::shared_ptr<TlsContext> TlsContext::Create(TlsRole role, const TlsSettings& settings,
                                               std::string* error) {
    std::shared_ptr<TlsContext> self(new TlsContext(role, settings));
    auto fail = [&](const std::string& text) {
        if (error) *error = text;
        ERR_clear_error();
        return nullptr;
    };
    ERR_clear_error();
    SSL_CTX* ctx = SSL_CTX_new(role == TlsRole::Client ? TLS_client_method() : TLS_server_method());
    if (ctx == nullptr) return fail("OpenSSL: " + LastErrorText());
    // Stored at once, so that self's destructor frees the SSL_CTX on each failure return below.
    self->ctx_ = ctx;
    // Zero stands for the default on either end, giving the range TLS 1.2 to 1.3.
    const int minVersion = settings.minVersion != 0 ? settings.minVersion : TLS1_2_VERSION;
    SSL_CTX_set_min_proto_version(ctx, minVersion);
    SSL_CTX_set_max_proto_version(ctx,
                                  settings.maxVersion != 0 ? settings.maxVersion : TLS1_3_VERSION);
    if (minVersion < TLS1_2_VERSION) {
        // Only a simulated old device goes below 1.2; its suites need level 0.
        SSL_CTX_set_security_level(ctx, 0);
        SSL_CTX_set_cipher_list(ctx, "DEFAULT:@SECLEVEL=0");
    } else if (SSL_CTX_set_cipher_list(ctx, kTls12Ciphers) != 1) {
        return fail("OpenSSL: " + LastErrorText());
    }
    SSL_CTX_set_ciphersuites(ctx, kTls13Suites);
    // Ignoring an unexpected EOF makes a peer that drops the connection without close_notify look
    // like an orderly end, so Classify reports Closed and not Failed.
    uint64_t options = SSL_OP_NO_COMPRESSION | SSL_OP_IGNORE_UNEXPECTED_EOF;
    if (role == TlsRole::Server) {
        // A client's Rekey under TLS 1.2 renegotiates, which a server from OpenSSL 3 on refuses
        // unless this option is set.
        options |= SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_ALLOW_CLIENT_RENEGOTIATION;
    }
    SSL_CTX_set_options(ctx, options);
    // A frame the socket took in part is offered again from a buffer that may have grown.
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // With automatic retry off, a read that met only a handshake record, such as a ticket or
    // KeyUpdate, returns WantRead and does not go on to the next record.
    SSL_CTX_clear_mode(ctx, SSL_MODE_AUTO_RETRY);

    // The system's CA store is not consulted. Without a caPath nothing is trusted, so a client,
    // which always verifies, cannot complete a handshake.
    if (!settings.caPath.empty()) {
        std::error_code ec;
        const bool folder = std::filesystem::is_directory(settings.caPath, ec);
        const bool ok = folder ? LoadCaFolder(ctx, settings.caPath)
                               : SSL_CTX_load_verify_file(ctx, settings.caPath.c_str()) == 1;
        if (!ok) return fail("无法读取CA证书: " + settings.caPath);
    }
    // In-memory PEM takes precedence over files. Only the first certificate of certPem is used,
    // while a certificate file may carry its intermediates after the leaf.
    if (!settings.certPem.empty()) {
        BIO* certBio =
            BIO_new_mem_buf(settings.certPem.data(), static_cast<int>(settings.certPem.size()));
        BIO* keyBio =
            BIO_new_mem_buf(settings.keyPem.data(), static_cast<int>(settings.keyPem.size()));
        X509* cert = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
        EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
        const bool ok = cert != nullptr && key != nullptr &&
                        SSL_CTX_use_certificate(ctx, cert) == 1 &&
                        SSL_CTX_use_PrivateKey(ctx, key) == 1;
        // The context took its own references, so the local ones are released on success and
        // failure alike; these free functions accept null.
        X509_free(cert);
        EVP_PKEY_free(key);
        BIO_free(certBio);
        BIO_free(keyBio);
        if (!ok) return fail("无法使用本端证书");
    } else if (!settings.certFile.empty()) {
        SSL_CTX_set_default_passwd_cb(ctx, PasswordCallback);
        // The pointer goes to self's copy of the settings, not the caller's, and must be set
        // before the files are read.
        SSL_CTX_set_default_passwd_cb_userdata(ctx, &self->settings_.keyPassword);
        if (SSL_CTX_use_certificate_chain_file(ctx, settings.certFile.c_str()) != 1) {
            return fail("无法读取本端证书: " + settings.certFile);
        }
        const std::string& keyFile =
            settings.keyFile.empty() ? settings.certFile : settings.keyFile;
        if (SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
            const unsigned long e = ERR_peek_last_error();
            // The key is compared with the loaded certificate while it is being read, so a
            // mismatch can already surface here; it is told apart from an unreadable file or a
            // wrong passphrase.
            if (ERR_GET_LIB(e) == ERR_LIB_X509 && ERR_GET_REASON(e) == X509_R_KEY_VALUES_MISMATCH) {
                return fail("私钥与本端证书不匹配: " + keyFile);
            }
            return fail("无法读取私钥: " + keyFile + "（文件无效或口令错误）");
        }
        // A key of another type than the certificate's, say EC beside RSA, is not compared during
        // loading; this check catches it.
        if (SSL_CTX_check_private_key(ctx) != 1) {
            return fail("私钥与本端证书不匹配: " + keyFile);
        }
        // The key is loaded: the passphrase is not needed any more.
        SSL_CTX_set_default_passwd_cb_userdata(ctx, nullptr);
        OPENSSL_cleanse(self->settings_.keyPassword.data(), self->settings_.keyPassword.size());
        self->settings_.keyPassword.clear();
    }
    if (role == TlsRole::Client) {
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
        // A raw pointer for NewSessionCallback. It stays valid because each stream holds a
        // shared_ptr to the context while its SSL exists.
        SSL_CTX_set_app_data(ctx, self.get());
        // OpenSSL stores no sessions itself; each new one goes to the callback, and only the
        // latest is kept.
        SSL_CTX_set_session_cache_mode(ctx,
                                       SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
        SSL_CTX_sess_set_new_cb(ctx, NewSessionCallback);
    } else {
        SSL_CTX_set_verify(
            ctx,
            settings.requirePeerCert
                ? SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT | SSL_VERIFY_CLIENT_ONCE
                : SSL_VERIFY_NONE,
            nullptr);
        // Resumption of sessions whose client was verified needs a context name.
        SSL_CTX_set_session_id_context(ctx, kSessionContext, sizeof kSessionContext - 1);
        // Stops TLS 1.3 tickets only. Clients then cannot resume a 1.3 session, and
        // AwaitsPeerVerdict gets no ticket to go by.
        if (!settings.sessionTickets) SSL_CTX_set_num_tickets(ctx, 0);
    }
    ERR_clear_error();
    return self;
}

ssl_session_st* TlsContext::TakeSessionRef() const {
    std::lock_guard<std::mutex> lock(sessionLock_);
    if (session_ == nullptr || SSL_SESSION_is_resumable(session_) != 1) return nullptr;
    // The caller receives a reference of its own and must free it. Taking it under the lock keeps
    // KeepSession on another stream's thread from freeing the session in between.
    SSL_SESSION_up_ref(session_);
    return session_;
}

void TlsContext::KeepSession(ssl_session_st* session) {
    std::lock_guard<std::mutex> lock(sessionLock_);
    if (session_ != nullptr) SSL_SESSION_free(session_);
    session_ = session;
}

// ---- stream ----

TlsStream::TlsStream(std::shared_ptr<TlsContext> context, int fd) : context_(std::move(context)) {
    ssl_ = SSL_new(context_->Native());
    // The constructor cannot report failure; ssl_ stays null and the other methods test for that.
    if (ssl_ == nullptr) return;
    // The descriptor stays the caller's: SSL_free does not close it.
    SSL_set_fd(ssl_, fd);
    if (context_->Role() == TlsRole::Server) {
        SSL_set_accept_state(ssl_);
        return;
    }
    SSL_set_connect_state(ssl_);
    const std::string& name = context_->Settings().peerName;
    if (!name.empty()) {
        // An in6_addr has room for the result of either inet_pton call; only the success of the
        // parse matters.
        in6_addr scratch{};
        const bool ip = ::inet_pton(AF_INET, name.c_str(), &scratch) == 1 ||
                        ::inet_pton(AF_INET6, name.c_str(), &scratch) == 1;
        if (ip) {
            // An IP address is matched against the certificate's IP entries and sent without SNI,
            // which carries host names only. An empty peerName leaves just the chain check.
            X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), name.c_str());
        } else {
            SSL_set1_host(ssl_, name.c_str());
            SSL_set_tlsext_host_name(ssl_, name.c_str());
        }
    }
    if (SSL_SESSION* session = context_->TakeSessionRef()) {
        SSL_set_session(ssl_, session);
        // SSL_set_session took its own reference, so the one from TakeSessionRef is given back.
        SSL_SESSION_free(session);
    }
}

// Freeing an established SSL that was not marked as shut down makes OpenSSL declare its session
// unusable for resumption, hence the flags set below. SSL_free runs while context_ is still held.
TlsStream::~TlsStream() {
    if (ssl_ == nullptr) return;
    // A connection that merely ended (the peer hung up, or we did) keeps its
    // session resumable; one that failed does not.
    if (established_ && !failed_) SSL_set_shutdown(ssl_, SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
    SSL_free(ssl_);
}

// Must directly follow the failed call on the same thread, since SSL_get_error also reads the
// error queue and the SSL's state. The `_ex` calls pass 0 for their failure.
TlsIo TlsStream::Classify(int rc) {
    const int code = SSL_get_error(ssl_, rc);
    wantsWrite_ = false;
    switch (code) {
        case SSL_ERROR_WANT_READ:
            return TlsIo::WantRead;
        case SSL_ERROR_WANT_WRITE:
            wantsWrite_ = true;
            return TlsIo::WantWrite;
        case SSL_ERROR_ZERO_RETURN:
            return TlsIo::Closed;
        case SSL_ERROR_SYSCALL:
            ERR_clear_error();
            error_ = {TlsFailure::Other, false,
                      errno != 0 ? std::strerror(errno) : "connection closed"};
            return TlsIo::Closed;
        default:
            break;
    }
    error_ = {};
    int reason = 0;
    unsigned long e;
    // Drains the whole queue but lets the first entry from the SSL library decide, as later ones
    // tend to be consequences.
    while ((e = ERR_get_error()) != 0) {
        if (reason == 0 && ERR_GET_LIB(e) == ERR_LIB_SSL) {
            reason = ERR_GET_REASON(e);
            char buffer[256];
            ERR_error_string_n(e, buffer, sizeof buffer);
            error_.detail = buffer;
        }
    }
    failed_ = true;
    const bool client = context_->Role() == TlsRole::Client;
    switch (reason) {
        case SSL_R_CERTIFICATE_VERIFY_FAILED: {
            const long result = SSL_get_verify_result(ssl_);
            // Our own check refused the peer, so byPeer stays false. The alert cases below mean
            // the reverse: the peer refused us and byPeer is true.
            error_.kind = VerifyFailure(result);
            error_.detail = X509_verify_cert_error_string(result);
            break;
        }
        case SSL_R_PEER_DID_NOT_RETURN_A_CERTIFICATE:
            error_.kind = TlsFailure::NoClientCert;
            break;
        case SSL_R_TLSV1_ALERT_UNKNOWN_CA:
            error_ = {TlsFailure::UnknownCa, true, error_.detail};
            break;
        case SSL_R_SSLV3_ALERT_CERTIFICATE_EXPIRED:
            error_ = {TlsFailure::Expired, true, error_.detail};
            break;
        case SSL_R_TLSV13_ALERT_CERTIFICATE_REQUIRED:
            error_ = {TlsFailure::NoClientCert, true, error_.detail};
            break;
        case SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE:
            // TLS 1.2 servers answer a missing client certificate this way.
            error_.byPeer = true;
            error_.kind = client && SSL_get_certificate(ssl_) == nullptr ? TlsFailure::NoClientCert
                                                                         : TlsFailure::Other;
            break;
        case SSL_R_TLSV1_ALERT_PROTOCOL_VERSION:
            error_ = {TlsFailure::ProtocolVersion, true, error_.detail};
            break;
        case SSL_R_UNSUPPORTED_PROTOCOL:
        case SSL_R_NO_PROTOCOLS_AVAILABLE:
        case SSL_R_WRONG_VERSION_NUMBER:
        case SSL_R_VERSION_TOO_LOW:
            error_.kind = TlsFailure::ProtocolVersion;
            break;
        default:
            error_.kind = TlsFailure::Other;
            if (error_.detail.empty()) error_.detail = "TLS error " + std::to_string(code);
            break;
    }
    return TlsIo::Failed;
}

TlsIo TlsStream::Handshake() {
    if (ssl_ == nullptr) {
        error_ = {TlsFailure::Other, false, "SSL_new failed"};
        return TlsIo::Failed;
    }
    if (established_) return TlsIo::Done;
    ERR_clear_error();
    const int rc = SSL_do_handshake(ssl_);
    if (rc == 1) {
        established_ = true;
        wantsWrite_ = false;
        return TlsIo::Done;
    }
    errno = 0;
    TlsIo state = Classify(rc);
    // The peer hanging up is an ordinary end for Read, but during a handshake it is a failure. An
    // orderly close leaves no error text, so one is supplied.
    if (state == TlsIo::Closed) {
        if (error_.kind == TlsFailure::None)
            error_ = {TlsFailure::Other, true, "connection closed"};
        return TlsIo::Failed;
    }
    return state;
}

// A TLS 1.3 client finishes its handshake before the server has checked the client certificate, so
// Done from Handshake does not yet mean acceptance. This stays true until a sign of acceptance
// arrives.
bool TlsStream::AwaitsPeerVerdict() const {
    if (ssl_ == nullptr || !established_ || context_->Role() != TlsRole::Client) return false;
    // Before TLS 1.3 the server's Finished comes after its check of us; a
    // resumed session is not checked again; a ticket is the server's word.
    return SSL_version(ssl_) >= TLS1_3_VERSION && SSL_session_reused(ssl_) != 1 &&
           SSL_SESSION_has_ticket(SSL_get0_session(ssl_)) != 1;
}

TlsIo TlsStream::PeerVerdict() {
    if (ssl_ == nullptr) {
        error_ = {TlsFailure::Other, false, "SSL_new failed"};
        return TlsIo::Failed;
    }
    ERR_clear_error();
    errno = 0;
    unsigned char first = 0;
    size_t got = 0;
    // Peeking makes OpenSSL process waiting tickets and alerts while application data stays in
    // place. A server's refusal, such as the certificate-required alert, shows up here as an
    // error.
    if (SSL_peek_ex(ssl_, &first, 1, &got) == 1) {
        wantsWrite_ = false;
        return TlsIo::Done;  // data, left for Read
    }
    const TlsIo state = Classify(0);
    if (state == TlsIo::WantRead || state == TlsIo::WantWrite) {
        // Asked again after the peek, because it may have taken in a ticket: the peek then reports
        // WantRead for lack of data, yet the verdict is Done.
        return AwaitsPeerVerdict() ? state : TlsIo::Done;
    }
    if (state == TlsIo::Closed) {
        // Marks the connection as failed so that the destructor does not preserve its session.
        failed_ = true;
        if (error_.kind == TlsFailure::None)
            error_ = {TlsFailure::Other, true, "connection closed"};
    }
    return TlsIo::Failed;
}

// A result of 0 says nothing by itself; `state` tells whether to wait, stop or report an error.
ssize_t TlsStream::Read(void* buffer, size_t size, TlsIo& state) {
    if (ssl_ == nullptr) {
        state = TlsIo::Failed;
        return 0;
    }
    ERR_clear_error();
    errno = 0;
    size_t got = 0;
    if (SSL_read_ex(ssl_, buffer, size, &got) == 1) {
        established_ = true;  // a server's handshake ends inside its first read
        wantsWrite_ = false;
        state = TlsIo::Done;
        return static_cast<ssize_t>(got);
    }
    state = Classify(0);
    return 0;
}

// May take less than `size`: of 40000 bytes the first record holds at most 16384, and the call can
// return after it. After WantWrite the same bytes must be offered again first, though the buffer
// may have moved.
ssize_t TlsStream::Write(const void* data, size_t size, TlsIo& state) {
    if (ssl_ == nullptr) {
        state = TlsIo::Failed;
        return 0;
    }
    ERR_clear_error();
    errno = 0;
    size_t taken = 0;
    if (SSL_write_ex(ssl_, data, size, &taken) == 1) {
        wantsWrite_ = false;
        state = TlsIo::Done;
        return static_cast<ssize_t>(taken);
    }
    state = Classify(0);
    return 0;
}

// Bytes OpenSSL has already taken from the socket no longer wake a poll, so the caller has to ask
// here. They may be an incomplete record, in which case Read still returns WantRead.
bool TlsStream::Pending() const {
    return ssl_ != nullptr && SSL_has_pending(ssl_) == 1;
}

TlsRekey TlsStream::Rekey() {
    if (ssl_ == nullptr || !established_) return TlsRekey::Failed;
    ERR_clear_error();
    if (SSL_version(ssl_) >= TLS1_3_VERSION) {
        // REQUESTED asks the peer to change its sending key as well, so both directions are
        // renewed.
        if (SSL_key_update(ssl_, SSL_KEY_UPDATE_REQUESTED) != 1) {
            ERR_clear_error();
            return TlsRekey::Failed;
        }
        const int rc = SSL_do_handshake(ssl_);  // sends the KeyUpdate now
        if (rc != 1) {
            const TlsIo state = Classify(rc);
            // WantRead and WantWrite are no failure: the remaining work is done by later reads and
            // writes.
            if (state == TlsIo::Failed || state == TlsIo::Closed) return TlsRekey::Failed;
        }
        return TlsRekey::KeyUpdated;
    }
    // Below TLS 1.3 new keys need a renegotiation, started only if the peer supports the secure
    // form.
    if (SSL_get_secure_renegotiation_support(ssl_) != 1) return TlsRekey::NotSupported;
    if (SSL_renegotiate(ssl_) != 1) {
        ERR_clear_error();
        return TlsRekey::NotSupported;
    }
    const int rc = SSL_do_handshake(ssl_);
    if (rc != 1) {
        const TlsIo state = Classify(rc);
        if (state == TlsIo::Failed || state == TlsIo::Closed) return TlsRekey::Failed;
    }
    // The new handshake has merely begun; it completes inside later calls on the stream.
    return TlsRekey::Renegotiating;
}

// Sends close_notify once and does not wait for the peer's answer. A second SSL_shutdown would
// start looking for that answer, which shutDown_ prevents.
void TlsStream::Shutdown() {
    if (ssl_ == nullptr || shutDown_ || !established_) return;
    shutDown_ = true;
    SSL_shutdown(ssl_);
    ERR_clear_error();
}

TlsInfo TlsStream::Info() const {
    TlsInfo info;
    if (ssl_ == nullptr || !established_) return info;
    info.version = SSL_get_version(ssl_);
    if (const SSL_CIPHER* cipher = SSL_get_current_cipher(ssl_)) {
        info.cipher = SSL_CIPHER_get_name(cipher);
    }
    info.resumed = SSL_session_reused(ssl_) == 1;
    // A borrowed pointer that must not be freed; it is null when the peer sent no certificate, and
    // DaysLeft then gives kNoCert.
    const X509* peer = SSL_get0_peer_certificate(ssl_);
    if (peer != nullptr) {
        char name[256];
        X509_NAME_oneline(X509_get_subject_name(peer), name, sizeof name);
        info.peerSubject = name;
    }
    info.peerDaysLeft = DaysLeft(peer);
    info.ownDaysLeft = DaysLeft(SSL_get_certificate(ssl_));
    return info;
}

}  // namespace orvo::platform
