// The one table of cause names, in both of its readings.

#include "iec60870/asdu_types.h"

#include <gtest/gtest.h>

#include <string>

namespace orvo::iec60870 {
namespace {

// Checks two lookups that turn a cause of transmission into its wording. CauseName takes the whole
// cause octet and must mask it to six bits, so a row with the test or negative bit set expects the
// plain name, and a cause without a name gives an empty string, not a null pointer.
// ConfirmationCauseName takes the negative flag separately and answers what it does not list with
// one general refusal text.
TEST(CauseNames, NamesTheSixBitCauseWhateverTheFlagBits) {
    const struct {
        uint8_t cause;
        const char* name;
    } cases[] = {
        {0, ""},
        {COT_PERIODIC, "周期"},
        {COT_SPONTANEOUS | COT_TEST, "突发"},
        {COT_ACT_CON | COT_NEGATIVE, "激活确认"},
        {COT_RETURN_LOCAL, "当地命令返送"},
        {COT_FILE_TRANSFER, "文件传输"},
        {14, ""},
        {COT_INTERROGATED, "响应总召唤"},
        {COT_INTERROGATED_GROUP_1, "响应第1组召唤"},
        {COT_INTERROGATED_GROUP_16, "响应第16组召唤"},
        {COT_COUNTER_INTERROGATED, "响应计数量总召唤"},
        {COT_COUNTER_GROUP_1, "响应第1组计数量召唤"},
        {COT_COUNTER_GROUP_4, "响应第4组计数量召唤"},
        {42, ""},
        {COT_UNKNOWN_TYPE, "未知的类型标识"},
        {COT_UNKNOWN_OBJECT_ADDRESS | COT_NEGATIVE | COT_TEST, "未知的信息对象地址"},
        {48, ""},
        {63, ""},
    };
    // The cast makes gtest print the cause as a number; a uint8_t would be streamed as a
    // character.
    for (const auto& c : cases) EXPECT_STREQ(CauseName(c.cause), c.name) << int{c.cause};
}

TEST(CauseNames, RefusalWordingNamesOnlyConfirmationsTerminationsAndUnknowns) {
    const struct {
        // An int, so that -1 can be passed. With the P/N bit left in, 7 becomes 0x47, which
        // matches no listed cause.
        int cause;
        bool negative;
        const char* name;
    } cases[] = {
        {COT_ACT_CON, false, "激活确认"},
        {COT_ACT_CON, true, "否定的激活确认"},
        {COT_DEACT_CON, false, "停止激活确认"},
        {COT_DEACT_CON, true, "否定的停止激活确认"},
        {COT_ACT_TERM, true, "激活终止"},
        {COT_UNKNOWN_TYPE, true, "未知的类型标识"},
        {COT_UNKNOWN_CAUSE, false, "未知的传送原因"},
        {COT_UNKNOWN_COMMON_ADDRESS, true, "未知的公共地址"},
        {COT_UNKNOWN_OBJECT_ADDRESS, true, "未知的信息对象地址"},
        // Named in point tables, but a plain refusal here.
        {COT_ACTIVATION, true, "否定确认"},
        {COT_SPONTANEOUS, false, "否定确认"},
        {COT_INTERROGATED, true, "否定确认"},
        // The P/N bit belongs in `negative`, not in the cause.
        {COT_ACT_CON | COT_NEGATIVE, true, "否定确认"},
        {0, true, "否定确认"},
        {-1, true, "否定确认"},
        {255, false, "否定确认"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(ConfirmationCauseName(c.cause, c.negative), c.name)
            << c.cause << (c.negative ? " negative" : "");
}

}  // namespace
}  // namespace orvo::iec60870
