// Values at the edges of what the masters accept, as the check at Start and
// the property pane's check both see them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/param_file.h"
#include "iec101/iec101_params.h"
#include "iec104/iec104_params.h"
#include "runtime/json_params.h"
#include "runtime/protocol.h"

namespace orvo {
namespace {

std::vector<std::string> RefusedLines(Protocol protocol, const Json::Value& object) {
    if (protocol == Protocol::Iec104) return CheckIec104Params(ReadIec104Params(object, {})).lines;
    return CheckIec101Params(
               ReadIec101ParamsAsGiven(object, protocol == Protocol::Iec101Balanced, {}))
        .lines;
}

// The common address names one station: 0 is not used, and the field's
// highest value (255 in one octet, 65535 in two) is the broadcast address.
TEST(ParamLimits, CommonAddressIsOneStationNeverZeroNorBroadcast) {
    const struct {
        Protocol protocol;
        int pubAddrLen;  // 0: the protocol has no such key
        int pubAddr;
        const char* refused;  // null: accepted
    } cases[] = {
        {Protocol::Iec104, 0, 1, nullptr},
        {Protocol::Iec104, 0, 65534, nullptr},
        {Protocol::Iec104, 0, 0, "参数 pub_addr 的值 0 无效，允许值：1~65534"},
        {Protocol::Iec104, 0, 65535, "参数 pub_addr 的值 65535 无效，允许值：1~65534"},
        {Protocol::Iec101Unbalanced, 2, 1, nullptr},
        {Protocol::Iec101Unbalanced, 2, 65534, nullptr},
        {Protocol::Iec101Unbalanced, 2, 0, "参数 pub_addr 的值 0 无效，允许值：1~65534"},
        {Protocol::Iec101Balanced, 2, 65535, "参数 pub_addr 的值 65535 无效，允许值：1~65534"},
        {Protocol::Iec101Balanced, 1, 254, nullptr},
        {Protocol::Iec101Balanced, 1, 255, "参数 pub_addr 的值 255 无效，允许值：1~254"},
        {Protocol::Iec101Unbalanced, 1, 0, "参数 pub_addr 的值 0 无效，允许值：1~254"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(DataKey(c.protocol)) + " pub_addr " + std::to_string(c.pubAddr) +
                     " in " + std::to_string(c.pubAddrLen));
        Json::Value object(Json::objectValue);
        object["pub_addr"] = c.pubAddr;
        if (c.pubAddrLen != 0) object["pub_addr_len"] = c.pubAddrLen;
        const std::vector<std::string> lines = RefusedLines(c.protocol, object);
        if (c.refused == nullptr) {
            EXPECT_TRUE(lines.empty()) << lines.front();
        } else {
            EXPECT_EQ(lines, std::vector<std::string>{c.refused});
        }
    }
}

// Fields whose size another key sets: the link address and the originator
// address follow their length; without a second cause octet there is no
// originator address to fit.
TEST(ParamLimits, AddressesFollowTheirFieldsLength) {
    const struct {
        const char* json;
        std::vector<std::string> refused;
    } cases[] = {
        {R"({"link_addr_len": 1, "link_addr": 255})", {}},
        {R"({"link_addr_len": 1, "link_addr": 256})",
         {"参数 link_addr 的值 256 无效，允许值：0~255"}},
        {R"({"link_addr_len": 2, "link_addr": 65535})", {}},
        {R"({"cot_len": 2, "sour_addr": 256})", {"参数 sour_addr 的值 256 无效，允许值：0~255"}},
        {R"({"cot_len": 1, "sour_addr": 256})", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        Json::Value object;
        ASSERT_TRUE(ParseJsonText(c.json, object));
        EXPECT_EQ(RefusedLines(Protocol::Iec101Unbalanced, object), c.refused);
    }
}

// Received I-frames are acknowledged before the device's t1 runs out: t2_ack
// stays below t1. A file without the key keeps working with a short t1.
TEST(ParamLimits, AcknowledgementTimeStaysBelowT1) {
    const struct {
        const char* json;
        int t2Ack;
        std::vector<std::string> refused;
    } cases[] = {
        {R"({})", 10, {}},
        {R"({"t1": 15, "t2_ack": 14})", 14, {}},
        {R"({"t2_ack": 0})", 0, {}},
        {R"({"t1": 15, "t2_ack": 15})", 15, {"参数 t2_ack 的值 15 无效，允许值：0~14（小于 t1）"}},
        {R"({"t2_ack": 255})", 255, {"参数 t2_ack 的值 255 无效，允许值：0~254"}},
        // Absent: below a t1 of 10 s or less.
        {R"({"t1": 5})", 4, {}},
        {R"({"t1": 1, "t2_ack": null})", 0, {}},
        // t1 itself unusable: its own line alone.
        {R"({"t1": 0})", 10, {"参数 t1 的值 0 无效，允许值：1~255"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        Json::Value object;
        ASSERT_TRUE(ParseParamText(c.json, object));
        EXPECT_EQ(ReadIec104Params(object, {}).t2Ack, c.t2Ack);
        EXPECT_EQ(RefusedLines(Protocol::Iec104, object), c.refused);
    }
}

// TLS: a switch, a re-key interval within a day, and the files that must
// come together. The passphrase of a key is never repeated in a complaint.
TEST(ParamLimits, TlsKeysOfThe104Master) {
    const struct {
        const char* json;
        std::vector<std::string> refused;
    } cases[] = {
        {R"({"tls_enabled": 0})", {}},
        {R"({"tls_enabled": 1, "tls_ca": "/etc/orvo/ca.pem"})", {}},
        {R"({"tls_enabled": 1, "tls_ca": "ca", "tls_cert": "c.pem", "tls_key": "k.pem"})", {}},
        {R"({"tls_enabled": 2, "tls_ca": "ca"})", {"参数 tls_enabled 的值 2 无效，允许值：0、1"}},
        {R"({"tls_enabled": 1})", {"参数 tls_ca 为空：启用 TLS 时须给出 CA 证书文件或目录"}},
        {R"({"tls_enabled": 1, "tls_ca": "  "})",
         {"参数 tls_ca 为空：启用 TLS 时须给出 CA 证书文件或目录"}},
        {R"({"tls_enabled": 1, "tls_ca": "ca", "tls_cert": "c.pem"})",
         {"参数 tls_cert 与 tls_key 须同时给出（本端证书及其私钥）"}},
        // Off: the other TLS keys are not looked at.
        {R"({"tls_enabled": 0, "tls_cert": "c.pem"})", {}},
        {R"({"tls_rekey_s": 0})", {}},
        {R"({"tls_rekey_s": 86400})", {}},
        {R"({"tls_rekey_s": 86401})", {"参数 tls_rekey_s 的值 86401 无效，允许值：0~86400"}},
        {R"({"tls_rekey_s": -1})", {"参数 tls_rekey_s 的值 -1 无效，允许值：0~86400"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        Json::Value object;
        ASSERT_TRUE(ParseParamText(c.json, object));
        EXPECT_EQ(RefusedLines(Protocol::Iec104, object), c.refused);
    }

    Json::Value object;
    ASSERT_TRUE(ParseParamText(
        R"({"tls_key_password": 12345, "tls_peer_name": " rtu7.test ", "tls_ca": "ca "})", object));
    std::vector<std::string> complaints;
    const Iec104Params p =
        ReadIec104Params(object, [&](const std::string& line) { complaints.push_back(line); });
    ASSERT_EQ(complaints.size(), 1u);
    Json::Value typed;
    ASSERT_TRUE(ParseParamText(R"({"tls_key_password": " two words "})", typed));
    EXPECT_EQ(ReadIec104Params(typed, {}).tlsKeyPassword, " two words ");
    EXPECT_EQ(complaints[0].find("12345"), std::string::npos) << complaints[0];
    EXPECT_NE(complaints[0].find("tls_key_password"), std::string::npos);
    EXPECT_EQ(p.tlsKeyPassword, "");
    EXPECT_EQ(p.tlsPeerName, "rtu7.test");
    EXPECT_EQ(p.tlsCa, "ca");
    EXPECT_EQ(p.tlsEnabled, 0);
    EXPECT_EQ(p.tlsRekeyS, 3600);
}

}  // namespace
}  // namespace orvo
