// IEC 104 over TLS against the in-process outstation: each handshake failure
// has its own red line and the normal reconnect, no APDU ever crosses the
// wire in the clear, and a secured link carries a whole run, resumes its
// session on reconnect and renews its keys; a capture of it holds the APDUs.

#include <filesystem>
#include <string>

#include "capture/capture_reader.h"
#include "capture/capture_writer.h"
#include "iec60870/asdu_types.h"
#include "iec60870/point_format.h"
#include "master_fixture.h"
#include "runtime/records.h"
#include "support/tls_fixture.h"

namespace orvo::test {
namespace {

using platform::kTlsVersion11;
using platform::kTlsVersion12;

// The complete STARTDT act frame. It is looked for among the frames the station decrypted and at
// the start of a capture's master stream.
const std::vector<uint8_t> kStartDtAct = {0x68, 0x04, 0x07, 0x00, 0x00, 0x00};
constexpr int32_t kWarningColour = 0x0080FF;

enum class StationCert { Good, Expired, Expiring, Foreign };
enum class MasterCert { Good, EncryptedKey, None, Foreign };

// The defaults describe a setup whose handshake succeeds. Each test names just the fields it
// changes, so a failure can be traced to that one difference. A stationMaxVersion of 0 leaves TLS
// 1.3 available.
struct TlsSetup {
    StationCert station = StationCert::Good;
    bool requireClientCert = true;
    int stationMaxVersion = 0;
    MasterCert master = MasterCert::Good;
    const char* peerName = "outstation.test";
    bool caFolder = false;
};

class TlsTest : public MasterFixture {
protected:
    // Builds the chain master, tap, station. The order is fixed by the ports: the tap needs the
    // station's port, and the master needs the tap's, so that all its bytes pass through the
    // recorder.
    void StartTls(const TlsSetup& s, sim::Iec104OutstationConfig c = {},
                  std::function<void(Iec104Params&)> change = {}) {
        const TlsFiles& f = TlsFiles::Get();
        const std::string* cert = &f.station;
        const std::string* key = &f.stationKey;
        // Certificate and key are switched together, since a key that does not belong to its
        // certificate is refused when the context is made.
        if (s.station == StationCert::Expired) cert = &f.expired, key = &f.expiredKey;
        if (s.station == StationCert::Expiring) cert = &f.expiring, key = &f.expiringKey;
        if (s.station == StationCert::Foreign) cert = &f.foreign, key = &f.foreignKey;
        c.tls = StationTls(*cert, *key, s.requireClientCert, s.stationMaxVersion);
        StartSim(std::move(c));
        tap_ = std::make_unique<TcpTap>(sim_->Port());
        StartMaster([&](Iec104Params& p) {
            p.remotePort = tap_->Port();
            p.tlsEnabled = 1;
            p.tlsCa = s.caFolder ? f.caFolder : f.ca;
            p.tlsPeerName = s.peerName;
            switch (s.master) {
                case MasterCert::Good:
                    p.tlsCert = f.master;
                    p.tlsKey = f.masterKey;
                    break;
                case MasterCert::EncryptedKey:
                    p.tlsCert = f.master;
                    p.tlsKey = f.masterKeyEncrypted;
                    p.tlsKeyPassword = kKeyPassphrase;
                    break;
                case MasterCert::Foreign:
                    p.tlsCert = f.foreignMaster;
                    p.tlsKey = f.foreignMasterKey;
                    break;
                // Leaves the certificate and key parameters as they were, so the master has
                // nothing to present when the station asks.
                case MasterCert::None:
                    break;
            }
            // Runs after all other TLS parameters are set, so a test can override any of them, as
            // the wrong passphrase test does.
            if (change) change(p);
        });
    }

    // lineMsgs_ and lines_ are parallel: the same index gives a line and the message it came with.
    // Only WM_OUTPUT_TEXT lines count, so red lines posted with another message do not disturb the
    // totals.
    int RedOutputLines() const {
        int red = 0;
        for (size_t i = 0; i < lines_.size(); ++i)
            red += lineMsgs_[i] == WM_OUTPUT_TEXT && lines_[i].colour == COLOR_RED;
        return red;
    }
    // Counts lines whose whole text is equal. Tests use it to wait for a second occurrence,
    // because lines_ keeps the first one and HasLine would be true at once.
    int Count(const std::string& text) const {
        return static_cast<int>(std::count_if(lines_.begin(), lines_.end(),
                                              [&](const PostedLine& l) { return l.text == text; }));
    }

    std::unique_ptr<TcpTap> tap_;
};

struct HandshakeCase {
    const char* name;
    TlsSetup setup;
    const char* redLine;  // empty: the link comes up
};
// Lets GoogleTest print the case's name instead of the raw bytes of the struct.
void PrintTo(const HandshakeCase& c, std::ostream* os) {
    *os << c.name;
}

class TlsHandshakeTest : public TlsTest, public ::testing::WithParamInterface<HandshakeCase> {};

// A case with an empty redLine must bring the link up; any other must fail with that line, send
// nothing and fail the same way again after the reconnect. The check of the raw bytes at the end
// applies to both outcomes.
TEST_P(TlsHandshakeTest, EndsWithItsOwnLineAndNeverSendsPlainText) {
    const HandshakeCase& tc = GetParam();
    StartTls(tc.setup);
    if (tc.redLine[0] == '\0') {
        BringUp();
        // The station read STARTDT once decrypted; on the wire it never appeared.
        EXPECT_TRUE(SimGot([](const std::vector<uint8_t>& f) { return f == kStartDtAct; }));
        EXPECT_EQ(RedOutputLines(), 0);
        EXPECT_FALSE(master_->TlsStatus().empty());
    } else {
        ASSERT_TRUE(PumpUntil([&] { return HasLine(tc.redLine, COLOR_RED); }));
        EXPECT_EQ(RedOutputLines(), 1) << "one red line for one failure";
        // Under TLS 1.3 too, where the device refuses us only after our side
        // of the handshake has finished: no session said to be up, no frame
        // said to be sent.
        EXPECT_EQ(CountContaining("TLS已建立"), 0);
        EXPECT_EQ(CountContaining("连接成功"), 0);
        EXPECT_EQ(CountContaining("发送 STARTDT_ACT"), 0);
        EXPECT_EQ(CountContaining("发送>>"), 0);
        EXPECT_FALSE(LinkActive());
        // These counters cover frames the station has decrypted, so a sum of zero shows that not
        // even a STARTDT got through to it.
        EXPECT_EQ(sim_->Stats().uFramesReceived + sim_->Stats().iFramesReceived, 0u);
        // Then the normal reconnect, which meets the same refusal.
        clock_.Advance(10001);
        // The line from the first attempt is still in the list, so the count has to reach 2 before
        // the second attempt is known to have failed.
        ASSERT_TRUE(PumpUntil([&] { return Count(tc.redLine) == 2; }));
        EXPECT_TRUE(
            HasLine("重新连接 127.0.0.1:" + std::to_string(tap_->Port()) + " ...", COLOR_BLUE));
        EXPECT_EQ(RedOutputLines(), 2);
        EXPECT_FALSE(master_->LinkProblem().empty());
    }
    // What the tap recorded from the master, as it was on the wire. It is not empty even after a
    // failed handshake, because the master has to speak first in TLS.
    const std::vector<uint8_t> raw = tap_->FromMaster();
    EXPECT_FALSE(raw.empty());
    EXPECT_EQ(raw[0], 0x16) << "a TLS handshake record comes first";
    EXPECT_FALSE(Contains(raw, {0x68, 0x04, 0x07}));
}

// A missing client certificate is tried under both versions: in TLS 1.2 the refusal arrives during
// the handshake, in TLS 1.3 after the master's side has finished, and the line must be the same.
// Tls11Refused caps the station below 1.2, which leaves no common version. The two address cases
// differ in the expected name alone, so it is that name, not the address connected to, that is
// compared with the certificate.
INSTANTIATE_TEST_SUITE_P(
    Iec104, TlsHandshakeTest,
    ::testing::Values(
        HandshakeCase{"Good", {}, ""},
        HandshakeCase{
            "GoodByAddressWithACaFolder", {.peerName = "127.0.0.1", .caFolder = true}, ""},
        HandshakeCase{"NoClientCertificateRequested", {.requireClientCert = false}, ""},
        HandshakeCase{"ExpiredStationCertificate",
                      {.station = StationCert::Expired},
                      "TLS握手失败: 设备证书已过期 (certificate expired)"},
        HandshakeCase{"StationCertificateFromAnUnknownCa",
                      {.station = StationCert::Foreign},
                      "TLS握手失败: 设备证书的签发CA不受信任 (unknown CA)"},
        HandshakeCase{"NameMismatch",
                      {.peerName = "rtu7.substation.test"},
                      "TLS握手失败: 设备证书的名称与 tls_peer_name \"rtu7.substation.test\" "
                      "不符 (name mismatch)"},
        HandshakeCase{"AddressMismatch",
                      {.peerName = "127.0.0.2"},
                      "TLS握手失败: 设备证书的名称与 tls_peer_name \"127.0.0.2\" 不符 (name "
                      "mismatch)"},
        HandshakeCase{"MissingClientCertificate",
                      {.master = MasterCert::None},
                      "TLS握手失败: 设备要求客户端证书，本端未发送 (no client certificate sent)"},
        HandshakeCase{"MissingClientCertificateTls12",
                      {.stationMaxVersion = kTlsVersion12, .master = MasterCert::None},
                      "TLS握手失败: 设备要求客户端证书，本端未发送 (no client certificate sent)"},
        HandshakeCase{"MasterCertificateFromAnUnknownCa",
                      {.master = MasterCert::Foreign},
                      "TLS握手失败: 设备不信任本端证书的签发CA (unknown CA)"},
        HandshakeCase{"Tls11Refused",
                      {.stationMaxVersion = kTlsVersion11},
                      "TLS握手失败: 设备不支持 TLS 1.2 或 1.3 (protocol version)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Takes one link through interrogation, clock, control and setpoint, using a key file that needs
// its passphrase, and then checks both ends: the station got the frames, the wire shows none of
// them.
TEST_F(TlsTest, WholeRunOverTlsWithAnEncryptedKey) {
    sim::Iec104OutstationConfig c;
    c.sendEndOfInit = false;
    // Point numbers count from the base address of their kind: address 3 with base 1 and address
    // 0x4003 with base 0x4001 both become point 2, which is the number looked up below.
    c.points = {{iec60870::M_SP_NA_1, 3, 1}, {iec60870::M_ME_NC_1, 0x4001 + 2, 12.5}};
    StartTls({.master = MasterCert::EncryptedKey}, std::move(c),
             [](Iec104Params& p) { p.pollingKwhInterval = 0; });
    BringUp();
    EXPECT_TRUE(HasLine("TLS已建立: TLSv1.3, TLS_AES_256_GCM_SHA384", COLOR_BLUE));

    clock_.Advance(1000);  // the first interrogation, as no end of initialisation comes
    ASSERT_TRUE(PumpUntil([&] { return HasLine("总召结束", COLOR_BLACK); }));
    // Goes through all updates without stopping, so the latest value for the point wins; an empty
    // string means that none arrived.
    auto value = [&](int32_t kind, int32_t point) {
        std::string v;
        for (const PointUpdate& u : updates_) {
            if (u.kind == kind && u.point == point) v = PointValueText(u);
        }
        return v;
    };
    EXPECT_FALSE(value(POINT_STATUS, 2).empty());
    // Only the first four characters are compared, so whatever the formatter puts after the number
    // does not matter here.
    EXPECT_EQ(value(POINT_MEASURED, 2).substr(0, 4), "12.5");

    master_->ClockSync();
    ASSERT_TRUE(PumpUntil([&] { return HasLine("对时确认成功!"); }));
    master_->SelectControl(24577, 1);
    // The execute refers to the selection, so the test waits for the station's confirmation of the
    // select before sending it.
    ASSERT_TRUE(PumpUntil([&] { return master_->ControlStateNow() == CONTROL_SELECT_CONFIRMED; }));
    master_->ExecuteControl();
    ASSERT_TRUE(PumpUntil([&] { return HasLine("遥控执行确认成功!"); }));
    master_->Setpoint(25089, 1.5f);
    ASSERT_TRUE(PumpUntil([&] { return HasLine("遥调确认成功!"); }));

    // Interrogation, clock, select, execute, setpoint: all reached the station
    // decrypted, none crossed the wire readable.
    for (uint8_t ti : {100, 103, 45, 50}) EXPECT_FALSE(SentIFrames(ti).empty()) << int(ti);
    // The first three octets of STARTDT act are enough to recognise it in clear text.
    EXPECT_FALSE(Contains(tap_->FromMaster(), {0x68, 0x04, 0x07}));
    // Searches for each complete interrogation frame, as the station received it, among the raw
    // octets.
    for (const auto& frame : SentIFrames(100)) EXPECT_FALSE(Contains(tap_->FromMaster(), frame));
    EXPECT_EQ(RedOutputLines(), 0);
    EXPECT_EQ(CountContaining(kKeyPassphrase), 0);
}

// Both directions of a capture's connections, joined.
class StreamSink : public capture::CaptureSink {
public:
    void OnConnection(const capture::ConnectionInfo&) override { ++connections; }
    void OnChunk(int, const capture::CaptureChunk& c) override {
        // Chunks are appended in the order they arrive and the connection's number is ignored, so
        // the streams make sense for a capture with one connection; the test checks that count.
        std::vector<uint8_t>& to = c.fromMaster ? fromMaster : fromDevice;
        to.insert(to.end(), c.data, c.data + c.size);
    }
    int connections = 0;
    std::vector<uint8_t> fromMaster, fromDevice;
};

TEST_F(TlsTest, ACaptureHoldsTheApdusAsDecryptedNotTheTlsRecords) {
    const std::string path = ::testing::TempDir() + "orvo_tls_capture.pcap";
    std::string error;
    std::shared_ptr<capture::CaptureWriter> writer = capture::CaptureWriter::Open(path, &error);
    ASSERT_TRUE(writer) << error;
    StartTls({});
    // Attached before BringUp, so that the STARTDT exchange is in the capture; the checks below
    // expect the master's stream to begin with it.
    master_->SetCapture(writer);
    BringUp();
    clock_.Advance(1000);
    ASSERT_TRUE(PumpUntil([&] { return HasLine("总召结束"); }));
    const std::vector<std::vector<uint8_t>> interrogation = SentIFrames(iec60870::C_IC_NA_1);
    ASSERT_FALSE(interrogation.empty());
    // The master shares ownership of the writer. It is stopped and destroyed first, so nothing can
    // add to the capture once Finish has been called.
    master_->ExitInstance();
    master_.reset();
    writer->Finish();

    StreamSink sink;
    capture::ReadOptions options;
    // The master connected to the tap, so the tap's port is the device port in the capture, not
    // the station's own.
    options.ports = {tap_->Port()};
    const capture::ReadResult read = capture::ReadCapture(path, options, sink);
    std::filesystem::remove(path);
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(sink.connections, 1);
    // The master's stream begins with its STARTDT act, not a TLS ClientHello.
    ASSERT_GE(sink.fromMaster.size(), kStartDtAct.size());
    EXPECT_TRUE(std::equal(kStartDtAct.begin(), kStartDtAct.end(), sink.fromMaster.begin()));
    EXPECT_TRUE(Contains(sink.fromMaster, interrogation.front()));
    // STARTDT con, the station's answer: this direction has to be decrypted in the capture too.
    EXPECT_TRUE(Contains(sink.fromDevice, {0x68, 0x04, 0x0B, 0x00, 0x00, 0x00}));
}

// The first handshake has no earlier session to resume. After the station drops the connection,
// the second must resume, and the master's line and the station's counters have to agree: two
// handshakes, one of them resumed.
TEST_F(TlsTest, ReconnectResumesTheSession) {
    StartTls({});
    BringUp();
    EXPECT_EQ(CountContaining("（会话复用）"), 0);
    sim_->CloseConnection();
    ASSERT_TRUE(PumpUntil([&] { return !LinkActive(); }));
    clock_.Advance(10001);
    ASSERT_TRUE(PumpUntil([&] { return LinkActive(); }));
    EXPECT_EQ(CountContaining("（会话复用）"), 1);
    EXPECT_EQ(sim_->Stats().tlsHandshakes, 2u);
    EXPECT_EQ(sim_->Stats().tlsResumed, 1u);
}

// The line depends on the version agreed: TLS 1.3 renews keys with KeyUpdate, while TLS 1.2 has no
// such message and needs a renegotiation.
struct RekeyCase {
    const char* name;
    int stationMaxVersion;
    const char* line;
};
void PrintTo(const RekeyCase& c, std::ostream* os) {
    *os << c.name;
}
class TlsRekeyTest : public TlsTest, public ::testing::WithParamInterface<RekeyCase> {};

TEST_P(TlsRekeyTest, KeysAreRenewedAfterTheIntervalAndTheLinkCarriesOn) {
    sim::Iec104OutstationConfig c;
    c.points = {{iec60870::M_SP_NA_1, 1, 1}};
    StartTls({.stationMaxVersion = GetParam().stationMaxVersion}, std::move(c),
             [](Iec104Params& p) {
                 p.tlsRekeyS = 5;
                 p.pollingKwhInterval = 0;
             });
    BringUp();
    // Waits until the first interrogation has ended, so that a second end line later can only
    // belong to the one sent under the new keys.
    ASSERT_TRUE(PumpUntil([&] { return HasLine("总召结束"); }));
    // With an interval of 5 s, 5000 ms must not yet renew the keys; the single millisecond added
    // afterwards must.
    clock_.Advance(5000);
    Turn(2);
    EXPECT_FALSE(HasLine(GetParam().line));
    clock_.Advance(1);
    ASSERT_TRUE(PumpUntil([&] { return HasLine(GetParam().line, COLOR_BLUE); }));
    // Both directions still work under the new keys.
    master_->GeneralInterrogation();
    ASSERT_TRUE(PumpUntil([&] { return Count("总召结束") == 2; }));
    EXPECT_TRUE(LinkActive());
    EXPECT_EQ(RedOutputLines(), 0);
}

INSTANTIATE_TEST_SUITE_P(Iec104, TlsRekeyTest,
                         ::testing::Values(RekeyCase{"Tls13KeyUpdate", 0,
                                                     "TLS密钥已更新 (TLS 1.3 KeyUpdate)"},
                                           RekeyCase{"Tls12Renegotiation", kTlsVersion12,
                                                     "TLS重新协商以更新密钥 (TLS 1.2)"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The certificate is still valid, so the link comes up and there is just a warning. The second
// check makes sure that the master's own certificate is not reported along with it.
TEST_F(TlsTest, CertificateExpiringWithinThirtyDaysIsWarnedOf) {
    StartTls({.station = StationCert::Expiring});
    BringUp();
    EXPECT_TRUE(HasLine("TLS证书警告: 设备证书将在 10 天内过期", kWarningColour));
    EXPECT_EQ(CountContaining("本端证书将在"), 0);
}

// StartTls first fills in the right passphrase for the encrypted key; the function passed here
// runs later and replaces it.
TEST_F(TlsTest, WrongPassphraseIsNamedNeverShownAndNothingIsSent) {
    const TlsFiles& f = TlsFiles::Get();
    StartTls({.master = MasterCert::EncryptedKey}, {},
             [](Iec104Params& p) { p.tlsKeyPassword = "wrong horse battery"; });
    const std::string line =
        "TLS配置错误: 无法读取私钥: " + f.masterKeyEncrypted + "（文件无效或口令错误）";
    ASSERT_TRUE(PumpUntil([&] { return HasLine(line, COLOR_RED); }));
    clock_.Advance(10001);
    // A configuration error is retried at the normal reconnect interval, so the same line appears
    // once more.
    ASSERT_TRUE(PumpUntil([&] { return Count(line) == 2; }));
    // Never in plain TCP instead: the station was not even connected to.
    EXPECT_EQ(sim_->Stats().connections, 0u);
    // Searches for the beginning of the passphrase, so a message that showed only part of it from
    // the start would be caught as well.
    EXPECT_EQ(CountContaining("wrong horse"), 0);
    EXPECT_NE(master_->LinkProblem().find("TLS"), std::string::npos);
}

}  // namespace
}  // namespace orvo::test
