// The status bar's words for a link being re-established.

#include "runtime/link_retry.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace orvo {
namespace {

TEST(LinkRetry, TheReasonTheAttemptAndTheWaitInWords) {
    const struct {
        LinkRetry retry;
        const char* text;
    } cases[] = {
        {{LinkFault::None, 0, 0, 0}, ""},  // the first connect is no retry
        {{LinkFault::Refused, ECONNREFUSED, 3, 10000}, "连接被拒绝，第 3 次重试，10 秒后"},
        {{LinkFault::Refused, ECONNREFUSED, 3, 9001}, "连接被拒绝，第 3 次重试，10 秒后"},
        {{LinkFault::Refused, ECONNREFUSED, 3, 1}, "连接被拒绝，第 3 次重试，1 秒后"},
        {{LinkFault::Refused, ECONNREFUSED, 3, 0}, "连接被拒绝，第 3 次重试，正在连接…"},
        {{LinkFault::TimedOut, 0, 1, 30000}, "连接超时，第 1 次重试，30 秒后"},
        {{LinkFault::Closed, 0, 1, 5000}, "连接被设备关闭，第 1 次重试，5 秒后"},
        {{LinkFault::Tls, 0, 2, 5000}, "TLS 握手失败，第 2 次重试，5 秒后"},
        {{LinkFault::Protocol, 0, 1, 2000}, "链路异常断开，第 1 次重试，2 秒后"},
        {{LinkFault::None, 0, 1, 2000}, "链路中断，第 1 次重试，2 秒后"},
    };
    // The wait is rounded up to whole seconds: 9001 ms reads as 10 seconds and 1 ms as 1, so only
    // a wait of 0 says that it is connecting now. The attempt number decides whether there is any
    // text: without a fault, attempt 0 gives none and attempt 1 a general one.
    for (const auto& c : cases) EXPECT_EQ(LinkRetryText(c.retry), c.text) << c.text;
    // Another socket error names itself.
    const std::string failed = LinkRetryText({LinkFault::Failed, EHOSTUNREACH, 1, 1000});
    // The wording inside the bracket is the system's and can vary, so only the start and the retry
    // part are compared.
    EXPECT_EQ(failed.rfind("连接失败 (", 0), 0u) << failed;
    EXPECT_NE(failed.find("第 1 次重试，1 秒后"), std::string::npos) << failed;
}

}  // namespace
}  // namespace orvo
