#pragma once
// What the windows of Orvo are posted: text lines, point updates and command
// events, over the platform's posting mechanism. `platform::Window` is the
// window every master, mailbox and view speaks to.

#include <variant>

#include "iec60870/records.h"
#include "platform/window.h"
#include "runtime/records.h"

namespace orvo {

// What a posted message carries: plain numbers, or a record travelling by value
// (records never point into shared memory that could be reused under the reader).
using MessagePayload = std::variant<std::monostate, TextBuffer, PointUpdate, CommandEvent>;
using WindowMessage = platform::Message<MessagePayload>;

namespace platform {
using Window = BasicWindow<MessagePayload, PointUpdate, WM_POINT_UPDATE>;
}  // namespace platform

}  // namespace orvo
