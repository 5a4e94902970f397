#pragma once
// Window handles and message posting. A window is anything that receives
// posted messages on its own thread: a Qt widget's mailbox, the console of
// orvo-cli, a recorder in a test. Posting never blocks the caller; `Send` is the
// synchronous call the owner thread makes into a window.
//
// The mechanism knows nothing of what the messages carry: the layer that
// defines the messages names their payload (runtime/window_message.h), so
// records of the layers above travel through it without the platform knowing them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvo {

// A coloured text line (output pane, message view). `text` ends in CR LF;
// `length` counts its characters, CR LF included.
struct TextBuffer {
    int32_t length = 0;
    int32_t colour = 0;  // COLORREF 0x00BBGGRR
    std::string text;
};
// The TextBuffer of a text: the text with CR LF appended.
TextBuffer MakeTextLine(std::string_view text, int32_t colour);

namespace platform {

// A posted message: its number, two parameters and a payload (records travel
// by value, never pointing into shared memory that could be reused under the
// reader).
template <class Payload>
struct Message {
    uint32_t msg = 0;
    intptr_t wParam = 0;
    intptr_t lParam = 0;
    Payload payload;
};

// A window over messages carrying `Payload`, which can hold a TextBuffer.
// `Point` is the record posted in batches as message `kPointMessage`, which a
// window under load may coalesce.
template <class Payload, class Point, uint32_t kPointMessage>
class BasicWindow {
public:
    using MessageType = Message<Payload>;

    virtual ~BasicWindow() = default;
    // From any thread; never blocks. The window decides what it keeps under load.
    virtual void Post(MessageType message) = 0;
    // The points of one ASDU, each a `kPointMessage`, in order; from any
    // thread, never blocking. Windows that can take them at once override it.
    virtual void PostPoints(const Point* points, size_t count) {
        for (size_t i = 0; i < count; ++i) Post(MessageType{kPointMessage, 0, 0, points[i]});
    }
    // A text line (`text` without its CR LF); from any thread, never
    // blocking. The default posts it as a TextBuffer; a window that only
    // prints lines can take them without one.
    virtual void PostText(uint32_t msg, std::string_view text, int32_t colour) {
        Post(MessageType{msg, 0, 0, MakeTextLine(text, colour)});
    }
    // Synchronous call on the owner thread; the default handles nothing and answers 0.
    virtual intptr_t Send(uint32_t, intptr_t, intptr_t) { return 0; }
    // False while the window exists as an object but has no native window yet.
    virtual bool HasHandle() const { return true; }
};

}  // namespace platform
}  // namespace orvo
