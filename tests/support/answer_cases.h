#pragma once
// What a device may answer to a select of a single command (type 45,
// common address 1, object address 24577, state on) and to its execute: the
// answer itself, and whether it is the command's own. Each master and the
// command procedure that follows its events must take the same ones: an
// answer that is not the command's own is a red line naming what differs,
// and leaves the command where it was.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "session/command_procedure.h"

namespace orvo::test {

constexpr int32_t kAnswerAddress = 24577;

struct AnswerCase {
    const char* name;
    bool execute;  // an answer to the execute after a confirmed select; else to the select
    uint8_t ti;
    uint8_t causeByte;  // cause with P/N and T
    uint16_t commonAddress;
    int32_t address;
    uint8_t sco;  // S/E and state
    // The procedure's outcome for the command's own answer; none for a stray.
    std::optional<CCommandProcedure::Outcome> outcome;
    const char* differs;  // what the stray's red line names
};

// Test names and failure messages show the case by its name.
inline void PrintTo(const AnswerCase& c, std::ostream* os) {
    *os << c.name;
}

inline const std::vector<AnswerCase>& AnswerCases() {
    using O = CCommandProcedure::Outcome;
    constexpr int32_t a = kAnswerAddress;
    static const std::vector<AnswerCase> cases = {
        {"select confirmed", false, 45, 0x07, 1, a, 0x81, O::SelectConfirmed, nullptr},
        {"select refused", false, 45, 0x47, 1, a, 0x81, O::Refused, nullptr},
        {"select refused, unknown address", false, 45, 0x2F, 1, a, 0x81, O::Refused, nullptr},
        {"another address", false, 45, 0x07, 1, a + 1, 0x81, std::nullopt,
         "信息体地址=24578（应为24577）"},
        {"another type", false, 46, 0x07, 1, a, 0x81, std::nullopt, "类型标识=46（应为45）"},
        {"state flipped", false, 45, 0x07, 1, a, 0x80, std::nullopt, "状态=0（应为1）"},
        {"another common address", false, 45, 0x07, 2, a, 0x81, std::nullopt,
         "公共地址=2（应为1）"},
        {"the execute's confirmation", false, 45, 0x07, 1, a, 0x01, std::nullopt, "S/E=0（应为1）"},
        {"test bit", false, 45, 0x87, 1, a, 0x81, std::nullopt, "T=1（应为0）"},
        {"deactivation confirmed", false, 45, 0x09, 1, a, 0x81, std::nullopt,
         "传送原因=9（应为7）"},
        {"select terminated", false, 45, 0x0A, 1, a, 0x81, std::nullopt, "传送原因=10（应为7）"},
        {"another address refused", false, 45, 0x47, 1, a + 1, 0x81, std::nullopt,
         "信息体地址=24578（应为24577）"},
        {"execute confirmed", true, 45, 0x07, 1, a, 0x01, O::Executed, nullptr},
        {"execute terminated", true, 45, 0x0A, 1, a, 0x01, O::Terminated, nullptr},
        {"execute refused", true, 45, 0x47, 1, a, 0x01, O::Refused, nullptr},
        {"the select's confirmation again", true, 45, 0x07, 1, a, 0x81, std::nullopt,
         "S/E=1（应为0）"},
        {"another point executed", true, 45, 0x07, 1, a + 1, 0x01, std::nullopt,
         "信息体地址=24578（应为24577）"},
    };
    return cases;
}

// The red line of a stray answer to the select or the execute.
inline std::string StrayLine(const AnswerCase& c) {
    const std::string command = c.execute ? "遥控执行" : "遥控预置";
    return "收到与所发" + command + "不符的应答：" + c.differs + "，" + command + "仍未得到应答";
}

}  // namespace orvo::test
