/*
 * Reads the test plan from JSON, strictly, and writes it back. ReadPlanFile loads the text,
 * ReadPlan parses it and hands each protocol's section to ReadSection, which checks types and
 * ranges and names the offending key in its error. Three tables tie JSON keys to ProtocolPlan
 * members and serve both ReadSection and WriteSection, so an entry added there is read and written
 * alike. The caller's plan is replaced only after the whole text has been accepted.
 */
#include "conformance/conformance_plan.h"

#include <json/json.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "conformance/conformance_cases.h"
#include "runtime/config_mgr.h"

namespace orvo::conformance {

namespace {

// One key of a protocol's section: its member and the range it takes.
struct UintKey {
    const char* key;
    uint32_t ProtocolPlan::*member;
    uint32_t max;
};
struct IntKey {
    const char* key;
    int ProtocolPlan::*member;
};
struct BoolKey {
    const char* key;
    bool ProtocolPlan::*member;
};

// The maximum is inclusive. 0xFFFFFF, or 16777215, is the largest object address that fits three
// octets; the two times end at one hour and at ten minutes.
constexpr UintKey kUintKeys[] = {
    {"single_command_address", &ProtocolPlan::singleCommandAddress, 0xFFFFFF},
    {"double_command_address", &ProtocolPlan::doubleCommandAddress, 0xFFFFFF},
    {"setpoint_address", &ProtocolPlan::setpointAddress, 0xFFFFFF},
    {"read_address", &ProtocolPlan::readAddress, 0xFFFFFF},
    {"unknown_address", &ProtocolPlan::unknownAddress, 0xFFFFFF},
    {"clock_tolerance_ms", &ProtocolPlan::clockToleranceMs, 3600000},
    {"quiet_ms", &ProtocolPlan::quietMs, 600000},
};
// -1: not checked.
constexpr IntKey kIntKeys[] = {
    {"expected_objects", &ProtocolPlan::expectedObjects},
    {"expected_totals", &ProtocolPlan::expectedTotals},
};
constexpr BoolKey kBoolKeys[] = {
    {"select_required", &ProtocolPlan::selectRequired},
    {"end_of_init", &ProtocolPlan::endOfInit},
    {"own_test_frames", &ProtocolPlan::ownTestFrames},
    {"buffers_events", &ProtocolPlan::buffersEvents},
};

// Members are filled as the keys are met, so a failure leaves `plan` partly changed; ReadPlan
// passes in a local one for that reason. A key that is absent keeps the member's default.
bool ReadSection(const Json::Value& section, const std::string& name, ProtocolPlan& plan,
                 std::string& error) {
    if (!section.isObject()) {
        error = name + ": 应为对象";
        return false;
    }
    for (const std::string& key : section.getMemberNames()) {
        const Json::Value& v = section[key];
        const std::string where = name + "." + key;
        bool known = false;
        for (const UintKey& k : kUintKeys) {
            if (key != k.key) continue;
            known = true;
            // The type is tested first because asInt64 fails on a string or an object. The range
            // is tested in 64 bits, before the cast: 4294967297 would otherwise be cut to 1 and
            // accepted.
            if (!v.isIntegral() || v.asInt64() < 0 || v.asInt64() > k.max) {
                error = where + ": 应为 0 到 " + std::to_string(k.max) + " 的整数";
                return false;
            }
            plan.*k.member = static_cast<uint32_t>(v.asInt64());
        }
        for (const IntKey& k : kIntKeys) {
            if (key != k.key) continue;
            known = true;
            if (!v.isIntegral() || v.asInt64() < -1 || v.asInt64() > 1000000) {
                error = where + ": 应为 -1（不检查）或对象个数";
                return false;
            }
            plan.*k.member = static_cast<int>(v.asInt64());
        }
        for (const BoolKey& k : kBoolKeys) {
            if (key != k.key) continue;
            known = true;
            if (!v.isBool()) {
                error = where + ": 应为 true 或 false";
                return false;
            }
            plan.*k.member = v.asBool();
        }
        // The set value and the case switches need checks of their own, so they stand outside the
        // tables, and WriteSection names them separately too.
        if (key == "setpoint_value") {
            known = true;
            if (!v.isNumeric() || !std::isfinite(v.asDouble())) {
                error = where + ": 应为数值";
                return false;
            }
            plan.setpointValue = v.asDouble();
        }
        if (key == "cases") {
            known = true;
            if (!v.isObject()) {
                error = where + ": 应为 {\"编号\": true|false, ...}";
                return false;
            }
            for (const std::string& id : v.getMemberNames()) {
                if (!IsKnownCase(id)) {
                    error = where + ": 未知的测试项 " + id;
                    return false;
                }
                if (!v[id].isBool()) {
                    error = where + "." + id + ": 应为 true 或 false";
                    return false;
                }
                plan.cases[id] = v[id].asBool();
            }
        }
        // Without this a misspelt key, such as "quiet_msec", would be ignored and the default used
        // unnoticed.
        if (!known) {
            error = where + ": 未知的键";
            return false;
        }
    }
    return true;
}

// Writes the table keys even where they hold defaults, so a written plan shows what can be set.
// Under "cases" stand only the ids the plan names.
Json::Value WriteSection(const ProtocolPlan& plan) {
    Json::Value section(Json::objectValue);
    Json::Value cases(Json::objectValue);
    for (const auto& [id, on] : plan.cases) cases[id] = on;
    section["cases"] = cases;
    for (const UintKey& k : kUintKeys) section[k.key] = plan.*k.member;
    for (const IntKey& k : kIntKeys) section[k.key] = plan.*k.member;
    for (const BoolKey& k : kBoolKeys) section[k.key] = plan.*k.member;
    section["setpoint_value"] = plan.setpointValue;
    return section;
}

}  // namespace

// A case the plan does not name runs, so {"T104-11": false} leaves out that one and keeps the
// rest.
bool ProtocolPlan::Runs(const std::string& id) const {
    auto it = cases.find(id);
    return it == cases.end() || it->second;
}

bool ReadPlan(const std::string& text, ConformancePlan& plan, std::string& error) {
    Json::CharReaderBuilder builder;
    // Without this the parser would let a later duplicate silently override an earlier key.
    builder["rejectDupKeys"] = true;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string parseError;
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &parseError)) {
        error = "不是有效的 JSON：" + parseError;
        return false;
    }
    if (!root.isObject()) {
        error = "测试计划应为 JSON 对象";
        return false;
    }
    // Filled apart from the caller's plan, so an error in the second section does not leave the
    // first one applied. A section that is absent keeps its defaults.
    ConformancePlan read;
    for (const std::string& key : root.getMemberNames()) {
        if (key == "iec104") {
            if (!ReadSection(root[key], key, read.iec104, error)) return false;
        } else if (key == "iec101") {
            if (!ReadSection(root[key], key, read.iec101, error)) return false;
        } else {
            error = key + ": 未知的键（iec104 或 iec101）";
            return false;
        }
    }
    plan = std::move(read);
    return true;
}

bool ReadPlanFile(const std::string& path, ConformancePlan& plan, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = path + ": 无法打开";
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    if (!ReadPlan(text.str(), plan, error)) {
        // The path goes in front of the message from ReadPlan, which knows the text but not the
        // file.
        error = path + ": " + error;
        return false;
    }
    return true;
}

std::string WritePlan(const ConformancePlan& plan) {
    Json::Value root(Json::objectValue);
    root["iec104"] = WriteSection(plan.iec104);
    root["iec101"] = WriteSection(plan.iec101);
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "   ";
    return Json::writeString(builder, root) + "\n";
}

// The file name is appended as it is, so ConfigDir() has to end with a path separator.
std::string PlanPath() {
    return CConfigMgr::Instance().ConfigDir() + "conformance.json";
}

}  // namespace orvo::conformance
