/*
 * Checks how integer parameters are read from JSON, how broken JSON is refused, and how values out
 * of range are worded. Reading never fails outright: it returns a number and, if asked, says how
 * that number came about. Parsing and the range checks are separate steps, tested on their own.
 */
#include "runtime/json_params.h"

#include <gtest/gtest.h>
#include <json/json.h>

namespace orvo {
namespace {

TEST(JsonParams, EveryJsonTypeHasARule) {
    Json::Value obj(Json::objectValue);
    obj["int"] = 2404;
    obj["neg"] = -3;
    obj["real"] = 2.9;
    obj["negreal"] = -2.9;
    // Larger than a 32-bit integer holds, so it is expected back as the maximum, 2147483647, and
    // reported as truncated.
    obj["big"] = Json::UInt64(5000000000ULL);
    obj["text"] = "2404x";
    obj["blank"] = "  -12 ";
    obj["word"] = "port";
    obj["null"] = Json::Value();
    obj["bool"] = true;
    obj["obj"] = Json::Value(Json::objectValue);
    obj["arr"] = Json::Value(Json::arrayValue);

    struct Case {
        const char* key;
        int32_t value;
        ParamRead how;
    } cases[] = {
        {"int", 2404, ParamRead::Exact},           {"neg", -3, ParamRead::Exact},
        {"real", 2, ParamRead::Truncated},         {"negreal", -2, ParamRead::Truncated},
        {"big", 2147483647, ParamRead::Truncated}, {"text", 2404, ParamRead::FromText},
        {"blank", -12, ParamRead::FromText},       {"word", 0, ParamRead::FromText},
        {"null", 77, ParamRead::Default},          {"absent", 77, ParamRead::Default},
        {"bool", 77, ParamRead::WrongType},        {"obj", 77, ParamRead::WrongType},
        {"arr", 77, ParamRead::WrongType},
    };
    // The default of 77 matches no stored value, so a 77 in the result proves that the default was
    // used. The text "port" gives 0 instead: text without a leading number counts as read, not as
    // missing.
    for (const auto& c : cases) {
        ParamRead how;
        EXPECT_EQ(ReadIntParam(obj, c.key, 77, &how), c.value) << c.key;
        EXPECT_EQ(how, c.how) << c.key;
    }
    // A value that is no object gives the default, and the last argument may be left out.
    EXPECT_EQ(ReadIntParam(Json::Value("not an object"), "int", 5), 5);
}

// The reader throws past its nesting limit; every reader of the program must
// see that as a file that does not parse.
TEST(JsonParams, ParseFailuresIncludeTheReadersOwnLimits) {
    const struct {
        std::string text;
        bool parses;
    } cases[] = {
        {R"({"iec104_master": {"k": 12}})", true},
        {"", false},
        {"{ broken", false},
        {std::string(1200, '[') + std::string(1200, ']'), false},
        {"{\"a\":" + std::string(1200, '{'), false},
        {std::string(100, '[') + std::string(100, ']'), true},
    };
    // Nesting of 100 levels parses while 1200 does not, even when every bracket is closed.
    for (const auto& c : cases) {
        Json::Value root;
        EXPECT_EQ(ParseJsonText(c.text, root), c.parses) << c.text.substr(0, 40);
    }
}

// Both ends of a range are allowed, so 255 passes and 0 fails for 1 to 255. Each failure adds one
// key and one line at the same position; values that pass leave no trace.
TEST(JsonParams, RangeProblemsNameTheKeyTheValueAndTheAllowedValues) {
    ParamProblems p;
    p.Range("t1", 0, 1, 255);
    p.Range("t2", 255, 1, 255);
    p.OneOf("parity", 9, {0, 1, 2});
    p.OneOf("cot_len", 2, {1, 2});
    EXPECT_EQ(p.keys, (std::vector<std::string>{"t1", "parity"}));
    EXPECT_EQ(p.lines, (std::vector<std::string>{"参数 t1 的值 0 无效，允许值：1~255",
                                                 "参数 parity 的值 9 无效，允许值：0、1、2"}));
}

}  // namespace
}  // namespace orvo
