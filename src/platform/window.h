#pragma once
// Window handles and message posting. A `Window` is anything that receives
// posted messages on its own thread: a Qt widget's mailbox, the console of
// orvo-cli, a recorder in a test. Posting never blocks the caller; `Send` is the
// synchronous call the owner thread makes into a window.

#include <cstdint>
#include <string>
#include <variant>

namespace orvo {

// A coloured text line (output pane, message view). `text` ends in CR LF;
// `length` counts its characters, CR LF included.
struct TextBuffer {
    int32_t length = 0;
    int32_t colour = 0;  // COLORREF 0x00BBGGRR
    std::string text;
};

// One point value for the data pane.
struct PointUpdate {
    int32_t kind = 0;     // 0 status, 1 measured, 2 totals, 3 remote control, 4 setpoint
    int32_t point = 0;    // point number within its table
    char value[64] = {};  // display text, at most 63 characters, NUL-terminated
};
static_assert(sizeof(PointUpdate) == 72, "PointUpdate is a 72-byte record");

// What a posted message carries: plain numbers, or a record travelling by value
// (records never point into shared memory that could be reused under the reader).
using MessagePayload = std::variant<std::monostate, TextBuffer, PointUpdate>;

struct WindowMessage {
    uint32_t msg = 0;
    intptr_t wParam = 0;
    intptr_t lParam = 0;
    MessagePayload payload;
};

namespace platform {

class Window {
public:
    virtual ~Window() = default;
    // From any thread; never blocks. The window decides what it keeps under load.
    virtual void Post(WindowMessage message) = 0;
    // Synchronous call on the owner thread; the default handles nothing and answers 0.
    virtual intptr_t Send(uint32_t msg, intptr_t wParam, intptr_t lParam);
    // False while the window exists as an object but has no native window yet.
    virtual bool HasHandle() const { return true; }
};

}  // namespace platform
}  // namespace orvo
