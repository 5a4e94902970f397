#pragma once
// The test plan: which cases run, and what the device under test has that
// the cases need (command and read addresses, expected object counts,
// functions it has or lacks). One file (conformance.json in the
// configuration folder) holds a section per protocol family; each protocol
// runs its own cases.

#include <cstdint>
#include <map>
#include <string>

namespace orvo::conformance {

struct ProtocolPlan {
    // Case id → whether it runs; a case not named runs.
    std::map<std::string, bool> cases;
    uint32_t singleCommandAddress = 0x6001;
    uint32_t doubleCommandAddress = 0x6002;
    uint32_t setpointAddress = 0x6201;
    double setpointValue = 12.5;  // a short float setpoint (50)
    // The device refuses an execute that no select went before.
    bool selectRequired = false;
    uint32_t readAddress = 1;          // an object the device has
    uint32_t unknownAddress = 0x7001;  // an address with no object and no command
    int expectedObjects = 40;          // answered to a general interrogation; -1 unchecked
    int expectedTotals = 8;            // answered to a counter interrogation; -1 unchecked
    bool endOfInit = true;             // the device ends its initialisation with TI 70
    bool ownTestFrames = true;         // 104: the device tests a quiet link itself (t3)
    bool buffersEvents = false;        // events during a disconnection are kept for later
    uint32_t clockToleranceMs = 2000;  // the confirmation's time against the time sent
    uint32_t quietMs = 1000;           // how long "nothing is sent" is watched

    bool Runs(const std::string& id) const;
};

struct ConformancePlan {
    ProtocolPlan iec104;
    ProtocolPlan iec101;  // both 101 modes
};

// The plan in `text` (JSON). False with `error` when it is no JSON object, a
// key has a value of the wrong type or range, or a case id is unknown; keys
// not given keep their defaults.
bool ReadPlan(const std::string& text, ConformancePlan& plan, std::string& error);
bool ReadPlanFile(const std::string& path, ConformancePlan& plan, std::string& error);
// The plan as JSON text, every key written.
std::string WritePlan(const ConformancePlan& plan);
// conformance.json in the configuration folder.
std::string PlanPath();

}  // namespace orvo::conformance
