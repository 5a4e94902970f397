// The catalogue and parameter file shipped beside the program against the
// masters' parameter tables: every key a master reads is offered, with the
// master's default, the choices and ranges it accepts and its unit, and
// nothing else.

#include <gtest/gtest.h>

#include <charconv>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "config/param_file.h"
#include "config/property_model.h"
#include "config/protocol_catalog.h"
#include "iec101/iec101_params.h"
#include "iec104/iec104_params.h"
#include "runtime/config_mgr.h"
#include "runtime/json_params.h"
#include "runtime/param_table.h"
#include "runtime/protocol.h"

namespace orvo {
namespace {

// One integer row of a master's table, whatever its parameter struct.
struct Rule {
    std::string key;
    int32_t def;
    ParamLimit limit;
    std::optional<ParamLimit> oneOctet;  // the field's limit at a length of 1
    std::string unit;
    std::vector<int32_t> oneOf;
};

template <class Params>
std::vector<Rule> RulesOf(std::span<const IntParamRow<Params>> rows) {
    std::vector<Rule> rules;
    for (const IntParamRow<Params>& row : rows) {
        Rule r{row.key, row.def, row.limit, std::nullopt, row.unit, {}};
        if (row.sizedBy != nullptr) r.oneOctet = row.limitOneOctet;
        r.oneOf.assign(row.oneOf.begin(), row.oneOf.end());
        rules.push_back(std::move(r));
    }
    return rules;
}

std::vector<Rule> RulesOf(Protocol protocol) {
    if (protocol == Protocol::Iec104) return RulesOf(Iec104ParamRows());
    return RulesOf(Iec101ParamRows(protocol == Protocol::Iec101Balanced));
}

// The text keys of each master, their defaults and the item kind that edits them.
struct TextKey {
    std::string key;
    std::string def;
    ItemKind kind;
};

std::vector<TextKey> TextKeysOf(Protocol protocol) {
    if (protocol != Protocol::Iec104) return {{"device", "", KIND_STRING_EDIT}};
    std::vector<TextKey> keys{{"remote_addr", Iec104Params::kDefaultRemoteAddr, KIND_STRING_IP}};
    for (const TextParamRow& row : Iec104TlsTextRows())
        keys.push_back({row.key, "", KIND_STRING_EDIT});
    return keys;
}

std::set<std::string> KeysOf(Protocol protocol) {
    std::set<std::string> keys;
    for (const TextKey& text : TextKeysOf(protocol)) keys.insert(text.key);
    for (const Rule& r : RulesOf(protocol)) keys.insert(r.key);
    return keys;
}

std::string RangeText(const ParamLimit& limit) {
    return std::to_string(limit.low) + "~" + std::to_string(limit.high);
}

// The "a~b" that follows `lead` in a help text, if the text has one.
std::optional<std::string> StatedRange(const std::string& desc, const std::string& lead) {
    const size_t at = desc.find(lead);
    if (at == std::string::npos) return std::nullopt;
    const char* p = desc.data() + at + lead.size();
    const char* end = desc.data() + desc.size();
    int64_t low = 0;
    int64_t high = 0;
    auto first = std::from_chars(p, end, low);
    if (first.ec != std::errc() || first.ptr == end || *first.ptr != '~') return "?";
    auto second = std::from_chars(first.ptr + 1, end, high);
    if (second.ec != std::errc()) return "?";
    return RangeText({low, high});
}

// The shipped files as they are in the source tree: the copy beside the
// binaries is the operator's, and saving parameters changes it.
std::string ShippedDir() {
    return std::string(ORVO_SOURCE_DIR) + "/config/";
}

const CatalogItem* FindItem(const CatalogProtocol& p, const std::string& key) {
    for (const CatalogItem& item : p.items) {
        if (item.dataKey && *item.dataKey == key) return &item;
    }
    return nullptr;
}

class ShippedConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(catalog_.Load(ShippedDir() + "protocals.xml"));
        ASSERT_TRUE(
            ParseParamText(CConfigMgr::ReadConfigText(ShippedDir() + "protocals.json"), params_));
    }
    // The catalogue's entry for a master: the one at its selector position.
    const CatalogProtocol& EntryOf(Protocol protocol) const {
        return catalog_.Protocols()[static_cast<size_t>(PositionOf(protocol))];
    }

    CProtocolCatalog catalog_;
    Json::Value params_;
};

TEST_F(ShippedConfigTest, ProtocolsInSelectorOrder) {
    ASSERT_GE(catalog_.Protocols().size(), kProtocolCount);
    for (const ProtocolNames& names : kProtocolNames) {
        const int32_t i = PositionOf(names.protocol);
        const CatalogProtocol& p = catalog_.Protocols()[static_cast<size_t>(i)];
        EXPECT_EQ(p.index, i);
        EXPECT_EQ(catalog_.FindByIndex(i), &p);
        EXPECT_EQ(p.dataKey.value_or(""), names.dataKey);
        EXPECT_FALSE(p.name.empty());
        EXPECT_FALSE(p.caption.value_or("").empty());
        EXPECT_NE(p.start, 0) << names.dataKey;
    }
    EXPECT_NE(EntryOf(Protocol::Iec104).ping, 0);  // the 104 device has an address to ping
}

// Each item is a row of the master's table (or its text key), and every row
// has its item: with the row's default, and for a select item exactly the
// values the master accepts.
TEST_F(ShippedConfigTest, CatalogueItemsAreTheTablesRows) {
    for (const ProtocolNames& names : kProtocolNames) {
        SCOPED_TRACE(std::string(names.dataKey));
        const CatalogProtocol& p = EntryOf(names.protocol);
        std::set<std::string> inCatalogue;
        for (const CatalogItem& item : p.items) {
            ASSERT_TRUE(item.dataKey.has_value());
            EXPECT_TRUE(inCatalogue.insert(*item.dataKey).second) << "twice: " << *item.dataKey;
        }
        EXPECT_EQ(inCatalogue, KeysOf(names.protocol));

        for (const TextKey& text : TextKeysOf(names.protocol)) {
            if (const CatalogItem* item = FindItem(p, text.key)) {
                EXPECT_EQ(item->defValue, text.def) << text.key;
                EXPECT_EQ(item->kind, text.kind) << text.key;
                // Only the passphrase is masked.
                EXPECT_EQ(item->secret, text.key == "tls_key_password") << text.key;
            }
        }
        for (const Rule& r : RulesOf(names.protocol)) {
            SCOPED_TRACE(r.key);
            const CatalogItem* item = FindItem(p, r.key);
            if (item == nullptr) continue;  // reported by the key sets above
            EXPECT_FALSE(item->caption.value_or("").empty());
            EXPECT_FALSE(item->desc.empty());
            EXPECT_EQ(item->defValue, std::to_string(r.def));
            EXPECT_TRUE(item->kind == KIND_INT_EDIT || item->kind == KIND_INT_SELECT ||
                        item->kind == KIND_INT_BOOL)
                << item->kind;
            if (item->kind != KIND_INT_SELECT) continue;
            std::vector<int32_t> offered;
            for (const CatalogOption& o : item->options) {
                offered.push_back(o.value);
                EXPECT_TRUE(o.value >= r.limit.low && o.value <= r.limit.high) << o.value;
            }
            if (!r.oneOf.empty()) {
                EXPECT_EQ(offered, r.oneOf);
            }
            EXPECT_NE(std::find(offered.begin(), offered.end(), r.def), offered.end());
        }
    }
}

// What a help text says of a value's range ("范围 a~b", "1 字节时 a~b",
// "2 字节时 a~b") and unit ("单位：秒") is what the master applies.
TEST_F(ShippedConfigTest, HelpTextsStateTheTablesRangesAndUnits) {
    for (const ProtocolNames& names : kProtocolNames) {
        SCOPED_TRACE(std::string(names.dataKey));
        const CatalogProtocol& p = EntryOf(names.protocol);
        for (const Rule& r : RulesOf(names.protocol)) {
            SCOPED_TRACE(r.key);
            const CatalogItem* item = FindItem(p, r.key);
            ASSERT_NE(item, nullptr);
            const std::string& desc = item->desc;
            for (const char* lead : {"范围 ", "2 字节时 "}) {
                if (auto stated = StatedRange(desc, lead)) {
                    EXPECT_EQ(*stated, RangeText(r.limit)) << lead;
                }
            }
            if (auto stated = StatedRange(desc, "1 字节时 ")) {
                ASSERT_TRUE(r.oneOctet.has_value());
                EXPECT_EQ(*stated, RangeText(*r.oneOctet));
            }
            // The common address is where the two disagreed once: it states its range.
            if (r.key == "pub_addr") {
                EXPECT_TRUE(StatedRange(desc, "范围 ") || StatedRange(desc, "2 字节时 ")) << desc;
            }
            const bool statesUnit = desc.find("单位") != std::string::npos;
            EXPECT_EQ(statesUnit, !r.unit.empty()) << desc;
            if (!r.unit.empty()) {
                EXPECT_TRUE(desc.find("单位：" + r.unit) != std::string::npos ||
                            desc.find("单位 " + r.unit) != std::string::npos)
                    << desc;
            }
        }
    }
}

TEST_F(ShippedConfigTest, ParameterFileHoldsTheDefaultsAndTheLocalDevice) {
    for (const ProtocolNames& names : kProtocolNames) {
        SCOPED_TRACE(std::string(names.dataKey));
        const Json::Value& object = params_[names.dataKey.data()];
        ASSERT_TRUE(object.isObject());
        const std::vector<std::string> members = object.getMemberNames();
        EXPECT_EQ(std::set<std::string>(members.begin(), members.end()), KeysOf(names.protocol));
        for (const Rule& r : RulesOf(names.protocol)) {
            ParamRead how = ParamRead::Default;
            EXPECT_EQ(ReadIntParam(object, r.key.c_str(), -12345, &how), r.def) << r.key;
            EXPECT_EQ(how, ParamRead::Exact) << r.key;
        }
        for (const TextKey& text : TextKeysOf(names.protocol)) {
            if (text.key == "remote_addr") continue;  // the local device, below
            EXPECT_EQ(object[text.key].asString(), text.def) << text.key;
        }
    }
    // The demo and the tests run against the simulator on this machine.
    EXPECT_EQ(params_["iec104_master"]["remote_addr"].asString(), "127.0.0.1");
    EXPECT_EQ(params_["iec104_master"]["remote_port"].asInt(), 2404);
}

TEST_F(ShippedConfigTest, ParameterFileIsInTheWritersOwnFormat) {
    // A first save by the pane then changes only what the operator changed.
    EXPECT_EQ(StyledParamText(params_),
              CConfigMgr::ReadConfigText(ShippedDir() + "protocals.json"));
}

TEST_F(ShippedConfigTest, PaneShowsEveryShippedProtocolAndAcceptsIt) {
    CConfigMgr& cfg = CConfigMgr::Instance();
    const std::string previousDir = cfg.ConfigDir();
    cfg.SetConfigDir(ShippedDir());
    {
        CPropertyModel model;
        ASSERT_TRUE(model.Loaded());
        for (const ProtocolNames& names : kProtocolNames) {
            const int i = PositionOf(names.protocol);
            model.Refresh(i);
            ASSERT_NE(model.Category(), nullptr);
            EXPECT_EQ(model.Rows().size(), model.Category()->items.size()) << i;
            EXPECT_TRUE(model.SaveParameters()) << i;  // valid, nothing modified: nothing written
        }
        model.Refresh(PositionOf(Protocol::Iec104));
        EXPECT_EQ(cfg.DeviceAddress(), "127.0.0.1");
    }
    cfg.ResetState();
    cfg.SetConfigDir(previousDir);
}

// The tables against the masters' own readers and checks: the defaults are
// usable; written out as a parameter object they read exactly as an empty
// one; and the shipped file reads as the defaults too, but for the 104
// master's local address.
TEST_F(ShippedConfigTest, TablesAndShippedFileAgreeWithTheMastersReaders) {
    EXPECT_TRUE(CheckIec104Params(Iec104Params{}).empty());
    EXPECT_TRUE(CheckIec101Params(Iec101Params{}).empty());

    Json::Value table(Json::objectValue);
    for (const ProtocolNames& names : kProtocolNames) {
        Json::Value& object = table[names.dataKey.data()];
        for (const TextKey& text : TextKeysOf(names.protocol)) object[text.key] = text.def;
        for (const Rule& r : RulesOf(names.protocol)) object[r.key] = r.def;
    }
    const Json::Value empty(Json::objectValue);
    auto ignore = [](const std::string&) {};
    EXPECT_EQ(ReadIec104Params(table["iec104_master"], ignore), ReadIec104Params(empty, ignore));
    EXPECT_EQ(ReadIec101Params(table["ph101_master"], true), ReadIec101Params(empty, true));
    EXPECT_EQ(ReadIec101Params(table["iec101_master"], false), ReadIec101Params(empty, false));

    Iec104Params local;
    local.remoteAddr = "127.0.0.1";
    std::vector<std::string> complaints;
    EXPECT_EQ(ReadIec104Params(params_["iec104_master"],
                               [&](const std::string& line) { complaints.push_back(line); }),
              local);
    EXPECT_TRUE(complaints.empty());
    EXPECT_EQ(ReadIec101Params(params_["ph101_master"], true), ReadIec101Params(empty, true));
    EXPECT_EQ(ReadIec101Params(params_["iec101_master"], false), ReadIec101Params(empty, false));
}

}  // namespace
}  // namespace orvo
