// The simulators' command log: one line per request with its fields decoded
// and the answers the station gave, for each kind of request.

#include "sim/sim_command_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvo::sim {
namespace {

// Octets run low to high: 0x76F8 is 30456 ms, so seconds and milliseconds share the first two;
// then minute 20 and hour 10. 0x4F packs day 15 in its low five bits and weekday 2 above them;
// month 12 and year 26 follow. A macro, because the seven values must expand inside the braces of
// each request.
#define CP56 0xF8, 0x76, 0x14, 0x0A, 0x4F, 0x0C, 0x1A  // 2026-12-15 10:20:30.456

TEST(SimCommandLog, OneLinePerRequestWithItsFieldsAndAnswers) {
    // Widths in octets of cause, common address and object address. With type and count before
    // them, the information element starts at octet 9 here and at octet 6 in k101.
    constexpr SimAsduFormat k104{2, 2, 3};
    // The false turns time-tagged commands away: type 58 in this format is answered with cause 44
    // even though its length is right.
    constexpr SimAsduFormat k101{1, 1, 2, false};
    SimReplyPolicy refuseSetpoints;
    // Reaches only setpoints with the S/E bit set, such as the type 48 case, whose qualifier 0x85
    // reads as S/E=1 and QL=5.
    refuseSetpoints.setpointSelectReply = SimReply::Refuse;
    // Type 113 is refused with cause 47. The line shows the cause without its negative bit, which
    // appears as P/N instead.
    refuseSetpoints.refusals = {{113, 47}};
    const struct {
        Bytes asdu;
        SimAsduFormat format;
        SimReplyPolicy policy;
        // The whole expected text, compared exactly. Object addresses are read low octet first:
        // 0x02, 0x60 gives 0x6002, printed as 24578.
        const char* line;
    } cases[] = {
        {{46, 1, 6, 0, 1, 0, 0x02, 0x60, 0x00, 0x8A},
         k104,
         {},
         "TI=46 双点命令 COT=6(激活) CA=1 IOA=24578 值=2(合) S/E=1 QU=2 -> COT=7(激活确认)"},
        {{59, 1, 6, 0, 1, 0, 0x02, 0x60, 0x00, 0x01, CP56},
         k104,
         {},
         "TI=59 带时标双点命令 COT=6(激活) CA=1 IOA=24578 值=1(分) S/E=0 QU=0 "
         "时标=2026-12-15 10:20:30.456 -> COT=7(激活确认), COT=10(激活终止)"},
        {{47, 1, 8, 1, 0x02, 0x60, 0x85},
         k101,
         {},
         "TI=47 步调节命令 COT=8(停止激活) CA=1 "
         "IOA=24578 值=1(降) S/E=1 QU=1 -> "
         "COT=9(停止激活确认)"},
        {{48, 1, 6, 0, 1, 0, 0x02, 0x62, 0x00, 0x00, 0x40, 0x85},
         k104,
         refuseSetpoints,
         "TI=48 归一化设点命令 COT=6(激活) CA=1 IOA=25090 值=0.50000 S/E=1 QL=5 -> "
         "COT=7(否定的激活确认) P/N"},
        {{64, 1, 6, 0, 1, 0, 0x02, 0x62, 0x00, 0x78, 0x56, 0x34, 0x12, CP56},
         k104,
         {},
         "TI=64 带时标32位比特串命令 COT=6(激活) CA=1 IOA=25090 值=0x12345678 "
         "时标=2026-12-15 10:20:30.456 -> COT=7(激活确认)"},
        {{111, 1, 6, 1, 0x01, 0x40, 0x64, 0x00, 0x43},
         k101,
         {},
         "TI=111 标度化测量值参数 COT=6(激活) CA=1 IOA=16385 值=100 QPM=67 -> COT=7(激活确认)"},
        {{113, 1, 6, 1, 0x01, 0x40, 0x02},
         k101,
         refuseSetpoints,
         "TI=113 参数激活 COT=6(激活) CA=1 IOA=16385 QPA=2 -> COT=47(未知的信息对象地址) P/N"},
        {{107, 1, 6, 0, 1, 0, 0, 0, 0, 0x03, 0x00, CP56},
         k104,
         {},
         "TI=107 带时标测试命令 COT=6(激活) CA=1 IOA=0 TSC=3 时标=2026-12-15 10:20:30.456 -> "
         "COT=7(激活确认)"},
        {{104, 1, 6, 1, 0, 0, 0xAA, 0x55},
         k101,
         {},
         "TI=104 测试命令 COT=6(激活) CA=1 IOA=0 FBP=0x55AA -> COT=7(激活确认)"},
        {{105, 1, 6, 1, 0, 0, 0x01},
         k101,
         {},
         "TI=105 复位进程命令 COT=6(激活) CA=1 IOA=0 QRP=1 -> COT=7(激活确认)"},
        {{102, 1, 5, 0, 1, 0, 0x09, 0x40, 0x00},
         k104,
         {},
         "TI=102 读命令 COT=5(请求) CA=1 IOA=16393 -> COT=47(未知的信息对象地址) P/N"},
        {{100, 1, 6, 0, 1, 0, 0, 0, 0, 20},
         k104,
         {},
         "TI=100 总召唤命令 COT=6(激活) CA=1 IOA=0 QOI=20 -> COT=7(激活确认), (总召数据), "
         "COT=10(激活终止)"},
        {{103, 1, 6, 0, 1, 0, 0, 0, 0, CP56},
         k104,
         {},
         "TI=103 时钟同步命令 COT=6(激活) CA=1 IOA=0 时标=2026-12-15 10:20:30.456 -> "
         "COT=7(激活确认)"},
        // What the station cannot take: the length says why nothing came back.
        {{58, 1, 6, 0, 1, 0, 0x02, 0x60, 0x00, 0x01, 0xF8, 0x76},
         k104,
         {},
         "TI=58 带时标单点命令 COT=6(激活) CA=1 IOA=24578 长度=12 应为=17 -> 无应答"},
        {{58, 1, 6, 1, 0x02, 0x60, 0x01, CP56},
         k101,
         {},
         "TI=58 带时标单点命令 COT=6(激活) CA=1 IOA=24578 值=1 S/E=0 QU=0 "
         "时标=2026-12-15 10:20:30.456 -> COT=44(未知的类型标识) P/N"},
        {{106, 1, 6, 0, 1, 0, 0, 0, 0, 0x10, 0x27},
         k104,
         {},
         "TI=106 延时获得命令 COT=6(激活) 长度=11 -> COT=44(未知的类型标识) P/N"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // No object lookup is passed, so the read of type 102 finds no address and gets cause 47.
        const auto answers = AnswerRequest(c.asdu.data(), c.asdu.size(), c.format, c.policy);
        // The part after the arrow comes from these answers, so a change in the responder's
        // replies fails here too.
        EXPECT_EQ(SimCommandLine(c.asdu.data(), c.asdu.size(), c.format, answers), c.line);
    }
}

#undef CP56

TEST(SimCommandLog, KeepsTheLatestAndSaysHowManyWentBeforeThem) {
    SimCommandLog log(3);
    for (int i = 1; i <= 5; ++i) log.Add("line " + std::to_string(i));
    // Five lines into room for three: the two oldest are dropped and counted, and the notice comes
    // on top of the three kept.
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"2 earlier command lines were not kept",
                                                    "line 3", "line 4", "line 5"}));
    log.Add("line 6");
    EXPECT_EQ(log.Take(), std::vector<std::string>{"line 6"});
    EXPECT_TRUE(log.Take().empty());
}

}  // namespace
}  // namespace orvo::sim
