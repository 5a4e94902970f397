/*
 * Turns causes of transmission and control-direction type identifications into the Chinese words
 * that the program's lines and tables show. A list of rows is spread at compile time into a table
 * with one slot for each six-bit cause, and both cause lookups index that table. Type names come
 * from a switch instead. Each lookup returns a string literal, never null, so callers own nothing
 * and test for an empty string to detect a value without a name.
 */
#include "iec60870/asdu_types.h"

#include <array>
#include <cstddef>

namespace orvo::iec60870 {

namespace {

// The defaults describe a cause without a row: an empty name and no place in refusal lines.
struct CauseRow {
    uint8_t cause = 0;
    const char* name = "";
    // Named in a refusal line; the others read "否定确认" there.
    bool inRefusal = false;
    // The name a negative confirmation carries, when it has one of its own.
    const char* negativeName = nullptr;
};

constexpr CauseRow kCauseRows[] = {
    {COT_PERIODIC, "周期"},
    {COT_BACKGROUND, "背景扫描"},
    {COT_SPONTANEOUS, "突发"},
    {COT_INITIALISED, "初始化"},
    {COT_REQUEST, "请求"},
    {COT_ACTIVATION, "激活"},
    {COT_ACT_CON, "激活确认", true, "否定的激活确认"},
    {COT_DEACTIVATION, "停止激活"},
    {COT_DEACT_CON, "停止激活确认", true, "否定的停止激活确认"},
    {COT_ACT_TERM, "激活终止", true},
    {COT_RETURN_REMOTE, "远方命令返送"},
    {COT_RETURN_LOCAL, "当地命令返送"},
    {COT_FILE_TRANSFER, "文件传输"},
    {COT_INTERROGATED, "响应总召唤"},
    {21, "响应第1组召唤"},
    {22, "响应第2组召唤"},
    {23, "响应第3组召唤"},
    {24, "响应第4组召唤"},
    {25, "响应第5组召唤"},
    {26, "响应第6组召唤"},
    {27, "响应第7组召唤"},
    {28, "响应第8组召唤"},
    {29, "响应第9组召唤"},
    {30, "响应第10组召唤"},
    {31, "响应第11组召唤"},
    {32, "响应第12组召唤"},
    {33, "响应第13组召唤"},
    {34, "响应第14组召唤"},
    {35, "响应第15组召唤"},
    {36, "响应第16组召唤"},
    {COT_COUNTER_INTERROGATED, "响应计数量总召唤"},
    {38, "响应第1组计数量召唤"},
    {39, "响应第2组计数量召唤"},
    {40, "响应第3组计数量召唤"},
    {41, "响应第4组计数量召唤"},
    {COT_UNKNOWN_TYPE, "未知的类型标识", true},
    {COT_UNKNOWN_CAUSE, "未知的传送原因", true},
    {COT_UNKNOWN_COMMON_ADDRESS, "未知的公共地址", true},
    {COT_UNKNOWN_OBJECT_ADDRESS, "未知的信息对象地址", true},
};

// Indexed by the six-bit cause; causes without a row have an empty name.
constexpr std::array<CauseRow, COT_CAUSE_MASK + 1> kCauses = [] {
    // Filled by cause number, so the rows may stand in any order; a second row for the same cause
    // would replace the first. A cause above 63 would index past the array, which stops the build
    // because this runs in a constant expression.
    std::array<CauseRow, COT_CAUSE_MASK + 1> table{};
    for (const CauseRow& row : kCauseRows) table[row.cause] = row;
    return table;
}();

}  // namespace

// The mask keeps any octet inside the table: 0x47, cause 7 with the P/N bit, is looked up as 7.
const char* CauseName(uint8_t cause) {
    return kCauses[cause & COT_CAUSE_MASK].name;
}

const char* ConfirmationCauseName(int cause, bool negative) {
    // The range test comes first because `cause` is an int used unmasked as an index: -1 and 64
    // give the plain wording, as does 6, whose row is not marked for refusals.
    if (cause < 0 || cause > COT_CAUSE_MASK || !kCauses[static_cast<size_t>(cause)].inRefusal)
        return "否定确认";
    const CauseRow& row = kCauses[static_cast<size_t>(cause)];
    // Cause 7 reads "否定的激活确认" when negative and "激活确认" otherwise; cause 44 has no negative name
    // and reads "未知的类型标识" either way.
    return negative && row.negativeName != nullptr ? row.negativeName : row.name;
}

const char* CommandTypeName(uint8_t ti) {
    switch (ti) {
        case C_SC_NA_1:
            return "单点命令";
        case C_DC_NA_1:
            return "双点命令";
        case C_RC_NA_1:
            return "步调节命令";
        case C_SE_NA_1:
            return "归一化设点命令";
        case C_SE_NB_1:
            return "标度化设点命令";
        case C_SE_NC_1:
            return "短浮点设点命令";
        case C_BO_NA_1:
            return "32位比特串命令";
        case C_SC_TA_1:
            return "带时标单点命令";
        case C_DC_TA_1:
            return "带时标双点命令";
        case C_RC_TA_1:
            return "带时标步调节命令";
        case C_SE_TA_1:
            return "带时标归一化设点命令";
        case C_SE_TB_1:
            return "带时标标度化设点命令";
        case C_SE_TC_1:
            return "带时标短浮点设点命令";
        case C_BO_TA_1:
            return "带时标32位比特串命令";
        case C_IC_NA_1:
            return "总召唤命令";
        case C_CI_NA_1:
            return "电能量召唤命令";
        case C_RD_NA_1:
            return "读命令";
        case C_CS_NA_1:
            return "时钟同步命令";
        case C_TS_NA_1:
            return "测试命令";
        case C_RP_NA_1:
            return "复位进程命令";
        case C_CD_NA_1:
            return "延时获得命令";
        case C_TS_TA_1:
            return "带时标测试命令";
        case P_ME_NA_1:
            return "归一化测量值参数";
        case P_ME_NB_1:
            return "标度化测量值参数";
        case P_ME_NC_1:
            return "短浮点测量值参数";
        case P_AC_NA_1:
            return "参数激活";
        default:
            return "";
    }
}

}  // namespace orvo::iec60870
