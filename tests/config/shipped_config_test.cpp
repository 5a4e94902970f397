// The catalogue and parameter file shipped beside the program must cover every
// key each master reads, with the masters' own defaults.

#include <gtest/gtest.h>

#include <set>

#include "config/param_file.h"
#include "config/property_model.h"
#include "config/protocol_catalog.h"
#include "iec101/iec101_params.h"
#include "iec104/iec104_params.h"
#include "runtime/config_mgr.h"
#include "runtime/json_params.h"

namespace orvo {
namespace {

struct MasterKey {
    const char* object;
    const char* key;
    int32_t def;       // integer keys
    const char* text;  // string keys (null for integers)
};

// What each master reads and its default when the key is missing.
constexpr MasterKey kMasterKeys[] = {
    {"iec104_master", "remote_addr", 0, "192.168.17.1"},
    {"iec104_master", "remote_port", 2404, nullptr},
    {"iec104_master", "pub_addr", 1, nullptr},
    {"iec104_master", "t0", 10, nullptr},
    {"iec104_master", "t1", 30, nullptr},
    {"iec104_master", "t2", 5, nullptr},
    {"iec104_master", "t3", 15, nullptr},
    {"iec104_master", "k", 12, nullptr},
    {"iec104_master", "w", 8, nullptr},
    {"iec104_master", "polling_interval", 60, nullptr},
    {"iec104_master", "polling_kwh_interval", 2, nullptr},
    {"iec104_master", "polling_kwh_qoi", 5, nullptr},
    {"iec104_master", "yx_base_ddr", 1, nullptr},
    {"iec104_master", "yc_base_ddr", 16385, nullptr},
    {"iec104_master", "ym_base_ddr", 25601, nullptr},
    {"iec104_master", "yk_base_ddr", 24577, nullptr},
    {"iec104_master", "yt_base_ddr", 25089, nullptr},
#define ORVO_101_KEYS(object)                                                                   \
    {object, "polling_interval", 1000, nullptr}, {object, "collect_data_interval", 1, nullptr}, \
        {object, "is_polling_kwh", 0, nullptr}, {object, "polling_kwh_qoi", 5, nullptr},        \
        {object, "link_addr_len", 2, nullptr}, {object, "cot_len", 2, nullptr},                 \
        {object, "pub_addr_len", 2, nullptr}, {object, "link_addr", 1, nullptr},                \
        {object, "pub_addr", 1, nullptr}, {object, "sour_addr", 0, nullptr},                    \
        {object, "telesignal_base_addr", 1, nullptr},                                           \
        {object, "telemetry_base_addr", 16385, nullptr},                                        \
        {object, "telectrl_base_addr", 24577, nullptr},                                         \
        {object, "telereg_base_addr", 25089, nullptr},                                          \
        {object, "energy_base_addr", 25601, nullptr},                                           \
        {object, "adjust_tap_base_addr", 26113, nullptr}, {object, "port", 1, nullptr},         \
        {object, "baud_rate", 9600, nullptr}, {object, "data_bits", 8, nullptr},                \
        {object, "parity", 0, nullptr}, {object, "stop_bits", 0, nullptr}, {                    \
        object, "device", 0, ""                                                                 \
    }
    ORVO_101_KEYS("ph101_master"),
    ORVO_101_KEYS("iec101_master"),
#undef ORVO_101_KEYS
    {"iec101_master", "polling_type", 0, nullptr},
    {"iec101_master", "polling_delay", 300, nullptr},
};

// Selector position: 0 the 104 master, 1 balanced 101, 2 unbalanced 101.
constexpr const char* kMasterAt[] = {"iec104_master", "ph101_master", "iec101_master"};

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
    CProtocolCatalog catalog_;
    Json::Value params_;
};

TEST_F(ShippedConfigTest, ProtocolsInSelectorOrder) {
    ASSERT_GE(catalog_.Protocols().size(), 3u);
    for (int32_t i = 0; i < 3; ++i) {
        const CatalogProtocol& p = catalog_.Protocols()[i];
        EXPECT_EQ(p.index, i);
        EXPECT_EQ(catalog_.FindByIndex(i), &p);
        EXPECT_EQ(p.dataKey.value_or(""), kMasterAt[i]);
        EXPECT_FALSE(p.name.empty());
        EXPECT_FALSE(p.caption.value_or("").empty());
        EXPECT_NE(p.start, 0) << kMasterAt[i];
    }
    EXPECT_NE(catalog_.Protocols()[0].ping, 0);  // the 104 device has an address to ping
}

TEST_F(ShippedConfigTest, CatalogueCoversEveryMasterKeyWithItsDefault) {
    for (const MasterKey& k : kMasterKeys) {
        SCOPED_TRACE(std::string(k.object) + "." + k.key);
        const CatalogProtocol* p = nullptr;
        for (const CatalogProtocol& candidate : catalog_.Protocols()) {
            if (candidate.dataKey.value_or("") == k.object) p = &candidate;
        }
        ASSERT_NE(p, nullptr);
        const CatalogItem* item = FindItem(*p, k.key);
        ASSERT_NE(item, nullptr);
        EXPECT_FALSE(item->caption.value_or("").empty());
        EXPECT_FALSE(item->desc.empty());
        if (k.text != nullptr) {
            EXPECT_EQ(item->defValue, k.text);
            const ItemKind expected =
                std::string(k.key) == "remote_addr" ? KIND_STRING_IP : KIND_STRING_EDIT;
            EXPECT_EQ(item->kind, expected);
        } else {
            EXPECT_EQ(item->defValue, std::to_string(k.def));
            EXPECT_TRUE(item->kind == KIND_INT_EDIT || item->kind == KIND_INT_SELECT ||
                        item->kind == KIND_INT_BOOL)
                << item->kind;
            if (item->kind == KIND_INT_SELECT) {
                bool offered = false;
                for (const CatalogOption& o : item->options) offered = offered || o.value == k.def;
                EXPECT_TRUE(offered);
            }
        }
    }
}

TEST_F(ShippedConfigTest, NoStrayKeysInTheMasterObjects) {
    for (const char* object : kMasterAt) {
        std::set<std::string> known;
        for (const MasterKey& k : kMasterKeys) {
            if (std::string(k.object) == object) known.insert(k.key);
        }
        const CatalogProtocol* p = nullptr;
        for (const CatalogProtocol& c : catalog_.Protocols()) {
            if (c.dataKey.value_or("") == object) p = &c;
        }
        ASSERT_NE(p, nullptr);
        std::set<std::string> inCatalogue;
        for (const CatalogItem& item : p->items) {
            ASSERT_TRUE(item.dataKey.has_value());
            EXPECT_TRUE(known.count(*item.dataKey)) << object << "." << *item.dataKey;
            EXPECT_TRUE(inCatalogue.insert(*item.dataKey).second) << "twice: " << *item.dataKey;
        }
        std::set<std::string> inFile;
        for (const std::string& name : params_[object].getMemberNames()) inFile.insert(name);
        EXPECT_EQ(inFile, known) << object;
    }
}

TEST_F(ShippedConfigTest, ParameterFileHoldsTheDefaultsAndTheLocalDevice) {
    for (const MasterKey& k : kMasterKeys) {
        SCOPED_TRACE(std::string(k.object) + "." + k.key);
        const Json::Value& object = params_[k.object];
        ASSERT_TRUE(object.isObject());
        ASSERT_TRUE(object.isMember(k.key));
        if (k.text == nullptr) {
            ParamRead how = ParamRead::Default;
            EXPECT_EQ(ReadIntParam(object, k.key, -12345, &how), k.def);
            EXPECT_EQ(how, ParamRead::Exact);
        } else if (std::string(k.key) != "remote_addr") {
            EXPECT_EQ(object[k.key].asString(), k.text);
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
        for (int i = 0; i < 3; ++i) {
            model.Refresh(i);
            ASSERT_NE(model.Category(), nullptr);
            EXPECT_EQ(model.Rows().size(), model.Category()->items.size()) << i;
            EXPECT_TRUE(model.SaveParameters()) << i;  // valid, nothing modified: nothing written
        }
        model.Refresh(0);
        EXPECT_EQ(cfg.DeviceAddress(), "127.0.0.1");
    }
    cfg.ResetState();
    cfg.SetConfigDir(previousDir);
}

// The table above against the masters' own readers: written out as a parameter
// object, it must read exactly as an empty one (every default), and the shipped
// file must read as the defaults too, but for the 104 master's local address.
TEST_F(ShippedConfigTest, TableAndShippedFileAgreeWithTheMastersReaders) {
    Json::Value table(Json::objectValue);
    for (const MasterKey& k : kMasterKeys) {
        table[k.object][k.key] = k.text ? Json::Value(k.text) : Json::Value(k.def);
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
