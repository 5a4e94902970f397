#pragma once
// TLS over our own sockets (OpenSSL): one TlsContext per configuration (the
// trusted CAs, the own certificate and key, the versions and cipher suites),
// one TlsStream per connection. The streams work on non-blocking descriptors:
// every call returns at once and says whether it waits for the descriptor to
// become readable or writable.
//
// Versions: TLS 1.2 and 1.3 only. Cipher suites: forward-secret AEAD suites
// (ECDHE/DHE with AES-GCM for 1.2, the 1.3 suites), never below OpenSSL's
// default security level. The key passphrase is handed to OpenSSL and is
// never part of any text this layer produces.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

struct ssl_ctx_st;
struct ssl_st;
struct ssl_session_st;

namespace orvo::platform {

enum class TlsRole { Client, Server };

// Protocol versions as OpenSSL numbers them.
inline constexpr int kTlsVersion11 = 0x0302;
inline constexpr int kTlsVersion12 = 0x0303;
inline constexpr int kTlsVersion13 = 0x0304;

struct TlsSettings {
    std::string caPath;       // PEM file, or a folder whose files are PEM certificates
    std::string certFile;     // own certificate (chain) in PEM; empty: none is offered
    std::string keyFile;      // its private key in PEM
    std::string keyPassword;  // empty: the key is not encrypted
    // In place of the files: the certificate and its unencrypted key as PEM text.
    std::string certPem;
    std::string keyPem;
    // Client: the name the server's certificate must carry (DNS name in the
    // subject alternative names or the subject's common name, or an IP
    // address); empty: the chain alone is checked.
    std::string peerName;
    // Server: asks for the client's certificate and refuses a client without one.
    bool requirePeerCert = true;
    // Server: TLS 1.3 session tickets after the handshake; some devices send none.
    bool sessionTickets = true;
    // Versions as OpenSSL numbers; 0: TLS 1.2 at least, TLS 1.3 at most. The
    // simulator lowers them only to play a device that cannot do better.
    int minVersion = 0;
    int maxVersion = 0;
};

// Why a handshake (or a connection after it) failed, in the terms an
// engineer checks first.
enum class TlsFailure {
    None,
    UnknownCa,        // the chain does not lead to a trusted CA
    Expired,          // a certificate is past its end of validity
    NameMismatch,     // the peer's certificate is for another name
    NoClientCert,     // the server wanted our certificate and got none
    ProtocolVersion,  // no common TLS version (the peer offers less than 1.2)
    Other,
};

struct TlsError {
    TlsFailure kind = TlsFailure::None;
    // The peer refused us (its alert), rather than we the peer.
    bool byPeer = false;
    std::string detail;  // OpenSSL's reason, for the curious
};

// What a finished handshake agreed on.
struct TlsInfo {
    std::string version;  // "TLSv1.3"
    std::string cipher;   // "TLS_AES_256_GCM_SHA384"
    bool resumed = false;
    std::string peerSubject;
    // Whole days until the end of validity (negative when past); -1000000
    // when there is no such certificate.
    static constexpr int kNoCert = -1000000;
    int ownDaysLeft = kNoCert;
    int peerDaysLeft = kNoCert;
};

class TlsContext {
public:
    // Loads the CAs, the certificate and the key. Null with `error` (an
    // operator text, without the passphrase) when one cannot be used.
    static std::shared_ptr<TlsContext> Create(TlsRole role, const TlsSettings& settings,
                                              std::string* error);
    ~TlsContext();
    TlsContext(const TlsContext&) = delete;
    TlsContext& operator=(const TlsContext&) = delete;

    TlsRole Role() const { return role_; }
    const TlsSettings& Settings() const { return settings_; }
    ssl_ctx_st* Native() const { return ctx_; }

    // Client: the session of the last connection, offered on the next one
    // so that a reconnect resumes it. A new reference, or null.
    ssl_session_st* TakeSessionRef() const;
    void KeepSession(ssl_session_st* session);  // takes the reference

private:
    TlsContext(TlsRole role, const TlsSettings& settings);

    TlsRole role_;
    TlsSettings settings_;
    ssl_ctx_st* ctx_ = nullptr;
    mutable std::mutex sessionLock_;
    ssl_session_st* session_ = nullptr;
};

enum class TlsIo { Done, WantRead, WantWrite, Closed, Failed };

// How a re-key request went.
enum class TlsRekey {
    KeyUpdated,     // TLS 1.3: KeyUpdate sent, the peer updates too
    Renegotiating,  // TLS 1.2: a renegotiation is under way
    NotSupported,   // TLS 1.2 peer without secure renegotiation
    Failed,
};

class TlsStream {
public:
    // Over a connected non-blocking descriptor it does not own.
    TlsStream(std::shared_ptr<TlsContext> context, int fd);
    ~TlsStream();
    TlsStream(const TlsStream&) = delete;
    TlsStream& operator=(const TlsStream&) = delete;

    // Advances the handshake: Done once finished, Failed with Error().
    TlsIo Handshake();
    bool Established() const { return established_; }
    // Client, after a full TLS 1.3 handshake: the server checks our
    // certificate only after the client's handshake has finished, and says
    // what it decided with its next record, a session ticket (or data) or the
    // alert that refuses us. True until one of them has come.
    bool AwaitsPeerVerdict() const;
    // Reads the server's next records without taking any data: Done once it
    // has accepted us, WantRead / WantWrite while nothing says so yet, Failed
    // (Error() says why) when it refused us or closed the connection.
    TlsIo PeerVerdict();
    // Plaintext bytes read (> 0), or 0 with `state` saying what blocked it.
    ssize_t Read(void* buffer, size_t size, TlsIo& state);
    // Plaintext bytes taken (> 0), or 0 with `state`. A write that waited
    // must be repeated with the same bytes at the start of the buffer.
    ssize_t Write(const void* data, size_t size, TlsIo& state);
    // Decrypted bytes (or records) the descriptor will not signal again.
    bool Pending() const;
    // The last operation waits for the descriptor to take bytes.
    bool WantsWrite() const { return wantsWrite_; }
    TlsRekey Rekey();
    // Sends close_notify, once, without waiting for the answer.
    void Shutdown();

    const TlsError& Error() const { return error_; }
    TlsInfo Info() const;

private:
    TlsIo Classify(int rc);

    std::shared_ptr<TlsContext> context_;
    ssl_st* ssl_ = nullptr;
    bool established_ = false;
    bool wantsWrite_ = false;
    bool shutDown_ = false;
    bool failed_ = false;
    TlsError error_;
};

}  // namespace orvo::platform
