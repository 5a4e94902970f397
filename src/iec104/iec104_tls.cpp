// The 104 master's TLS: the context made from the parameters, the lines
// about the secured link, and the renewal of its keys. The link itself goes
// through the same socket calls whether it is encrypted or not.

#include <string>

#include "iec104/iec104_frame.h"
#include "iec104/iec104_thread.h"
#include "runtime/records.h"

namespace orvo {
namespace {

using namespace iec104;
using platform::TlsFailure;

// Red sits in the low byte here: FF red, 80 green and 00 blue make the orange.
constexpr int32_t kWarningColour = 0x0080FF;  // orange: attention, not yet a failure
// The limit is exclusive: 30 days left stays silent, 29 warns.
constexpr int kExpiryWarningDays = 30;

// The Chinese half of a failure report. For the CA and expiry cases byPeer decides whose
// certificate is at fault: set, the device refused ours; clear, the device's own did not pass
// here. Kinds without a case fall back to the library's detail, or to a fixed phrase when that is
// empty.
std::string FailureWords(const platform::TlsError& error, const std::string& peerName) {
    switch (error.kind) {
        case TlsFailure::UnknownCa:
            return error.byPeer ? "设备不信任本端证书的签发CA (unknown CA)"
                                : "设备证书的签发CA不受信任 (unknown CA)";
        case TlsFailure::Expired:
            return error.byPeer ? "设备拒绝了已过期的本端证书 (certificate expired)"
                                : "设备证书已过期 (certificate expired)";
        case TlsFailure::NameMismatch:
            return "设备证书的名称与 tls_peer_name \"" + peerName + "\" 不符 (name mismatch)";
        case TlsFailure::NoClientCert:
            return "设备要求客户端证书，本端未发送 (no client certificate sent)";
        case TlsFailure::ProtocolVersion:
            return "设备不支持 TLS 1.2 或 1.3 (protocol version)";
        default:
            return error.detail.empty() ? std::string("未知错误") : error.detail;
    }
}

// The same kinds for m_strLinkProblem. No detail is included, so ReportTlsFailure appends it for
// Other.
const char* FailureEnglish(TlsFailure kind) {
    switch (kind) {
        case TlsFailure::UnknownCa:
            return "unknown CA";
        case TlsFailure::Expired:
            return "certificate expired";
        case TlsFailure::NameMismatch:
            return "name mismatch";
        case TlsFailure::NoClientCert:
            return "no client certificate sent";
        case TlsFailure::ProtocolVersion:
            return "protocol version";
        default:
            return "TLS error";
    }
}

}  // namespace

// Needs m_pSocket to exist once TLS is enabled. A plain connection returns true with the socket
// left as it is.
bool CIec104Thread::AttachTls() {
    if (m_params.tlsEnabled != 1) return true;
    // A failed Create leaves the pointer null, so the next call builds the settings again and
    // makes a new attempt; after a success this block is skipped.
    if (!m_tlsContext) {
        platform::TlsSettings settings;
        settings.caPath = m_params.tlsCa;
        settings.certFile = m_params.tlsCert;
        settings.keyFile = m_params.tlsKey;
        settings.keyPassword = m_params.tlsKeyPassword;
        settings.peerName = m_params.tlsPeerName;
        std::string error;
        m_tlsContext = platform::TlsContext::Create(platform::TlsRole::Client, settings, &error);
        if (!m_tlsContext) {
            PostOutputText("TLS配置错误: " + error, COLOR_RED);
            m_strLinkProblem = "TLS cannot be set up: " + error;
            m_linkFault = LinkFault::Tls;
            return false;
        }
    }
    m_pSocket->UseTls(m_tlsContext);
    return true;
}

// Starts the key renewal state afresh for the new session: the key time is now, and a refusal
// noted earlier no longer blocks Rekey.
void CIec104Thread::ReportTlsUp() {
    if (!m_pSocket || !m_pSocket->UsesTls()) return;
    const platform::TlsInfo info = m_pSocket->SecurityInfo();
    m_tTlsKeyed = Now();
    m_bTlsRekeyStuck = false;
    PostOutputText(Format("TLS已建立: %s, %s%s", info.version.c_str(), info.cipher.c_str(),
                          info.resumed ? "（会话复用）" : ""),
                   COLOR_BLUE);
    auto warn = [this](const char* whose, int days) {
        // The no-certificate marker is tested ahead of the ranges, so that it is never read as a
        // number of days. After that, -1 reports expired and 0 to 29 report the days left.
        if (days == platform::TlsInfo::kNoCert || days >= kExpiryWarningDays) return;
        if (days < 0) {
            PostOutputText(Format("TLS证书警告: %s已过期", whose), kWarningColour);
        } else {
            PostOutputText(Format("TLS证书警告: %s将在 %d 天内过期", whose, days), kWarningColour);
        }
    };
    warn("本端证书", info.ownDaysLeft);
    warn("设备证书", info.peerDaysLeft);
}

void CIec104Thread::ReportTlsFailure() {
    // The conditional yields a temporary that the reference keeps alive to the end of the
    // function; without a socket it is a default error.
    const platform::TlsError& error =
        m_pSocket ? m_pSocket->TlsFailureInfo() : platform::TlsError{};
    const char* lead = error.kind == TlsFailure::Other ? "TLS连接出错: " : "TLS握手失败: ";
    PostOutputText(lead + FailureWords(error, m_params.tlsPeerName), COLOR_RED);
    m_strLinkProblem = std::string("the TLS handshake failed: ") + FailureEnglish(error.kind);
    m_linkFault = LinkFault::Tls;
    // The named kinds already say what went wrong; only Other needs the detail to be of use.
    if (error.kind == TlsFailure::Other && !error.detail.empty()) {
        m_strLinkProblem += " (" + error.detail + ")";
    }
}

// Rekey uses m_pSocket unchecked, so this must hold before it is called. An interval of 0 or less
// turns renewal off.
bool CIec104Thread::TlsRekeyArmed() const {
    return m_params.tlsRekeyS > 0 && !m_bTlsRekeyStuck && m_pSocket && m_pSocket->UsesTls() &&
           m_pSocket->m_bConnected;
}

void CIec104Thread::Rekey(uint32_t now) {
    // Set before the outcome is known, so a failed attempt also counts as the last one instead of
    // leaving the old time in place.
    m_tTlsKeyed = now;
    switch (m_pSocket->Rekey()) {
        case platform::TlsRekey::KeyUpdated:
            PostOutputText("TLS密钥已更新 (TLS 1.3 KeyUpdate)", COLOR_BLUE);
            break;
        case platform::TlsRekey::Renegotiating:
            PostOutputText("TLS重新协商以更新密钥 (TLS 1.2)", COLOR_BLUE);
            break;
        case platform::TlsRekey::NotSupported:
            // TlsRekeyArmed is false from here until ReportTlsUp clears the flag, which keeps this
            // warning from repeating.
            m_bTlsRekeyStuck = true;
            PostOutputText("设备不支持安全重新协商，TLS 1.2 连接的密钥不会更新", kWarningColour);
            break;
        case platform::TlsRekey::Failed:
            PostOutputText("TLS密钥更新失败", COLOR_RED);
            break;
    }
}

std::string CIec104Thread::TlsStatus() const {
    if (!m_pSocket || !m_pSocket->m_bConnected || !m_pSocket->UsesTls()) return {};
    const platform::TlsInfo info = m_pSocket->SecurityInfo();
    return info.version + " " + info.cipher;
}

}  // namespace orvo
