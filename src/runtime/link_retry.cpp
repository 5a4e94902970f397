/*
 * Turns a link's fault and retry numbers into one line of text: the fault's words, the retry's
 * number, then the wait or a note that the try is under way.
 */
#include "runtime/link_retry.h"

#include <cstdio>

#include "platform/error_text.h"

namespace orvo {
namespace {

const char* FaultText(LinkFault fault) {
    switch (fault) {
        case LinkFault::Refused:
            return "连接被拒绝";
        case LinkFault::TimedOut:
            return "连接超时";
        case LinkFault::Closed:
            return "连接被设备关闭";
        case LinkFault::Failed:
            return "连接失败";
        case LinkFault::Tls:
            return "TLS 握手失败";
        case LinkFault::Protocol:
            return "链路异常断开";
        case LinkFault::None:
            break;
    }
    // Reached by None and by any value outside the enum, so the result is never null.
    return "链路中断";
}

}  // namespace

std::string LinkRetryText(const LinkRetry& retry) {
    if (retry.attempt == 0) return {};
    std::string reason = FaultText(retry.fault);
    // An error code of 0 is left out, and so are its brackets.
    if (retry.fault == LinkFault::Failed && retry.errorCode != 0) {
        reason += " (" + platform::ErrorCodeText(retry.errorCode) + ")";
    }
    char text[160];
    // A wait of 9001 ms gives (9001 + 999) / 1000 = 10 seconds; 1 ms gives 1.
    if (retry.waitMs == 0) {
        std::snprintf(text, sizeof text, "%s，第 %u 次重试，正在连接…", reason.c_str(),
                      retry.attempt);
    } else {
        // Whole seconds, rounded up: "0 秒后" would say the try is already under way.
        std::snprintf(text, sizeof text, "%s，第 %u 次重试，%u 秒后", reason.c_str(), retry.attempt,
                      (retry.waitMs + 999) / 1000);
    }
    return text;
}

}  // namespace orvo
