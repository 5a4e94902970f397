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
    for (const auto& c : cases) {
        ParamRead how;
        EXPECT_EQ(ReadIntParam(obj, c.key, 77, &how), c.value) << c.key;
        EXPECT_EQ(how, c.how) << c.key;
    }
    EXPECT_EQ(ReadIntParam(Json::Value("not an object"), "int", 5), 5);
}

}  // namespace
}  // namespace orvo
