#include "platform/window.h"

namespace orvo {

TextBuffer MakeTextLine(std::string_view text, int32_t colour) {
    TextBuffer b;
    b.colour = colour;
    b.text.reserve(text.size() + 2);
    b.text.append(text);
    b.text.append("\r\n");
    b.length = static_cast<int32_t>(b.text.size());
    return b;
}

namespace platform {

void Window::PostPoints(const PointUpdate* points, size_t count) {
    // WM_POINT_UPDATE (1029); the message numbers live above the platform layer.
    constexpr uint32_t kPointUpdate = 1029;
    for (size_t i = 0; i < count; ++i) Post(WindowMessage{kPointUpdate, 0, 0, points[i]});
}

void Window::PostText(uint32_t msg, std::string_view text, int32_t colour) {
    Post(WindowMessage{msg, 0, 0, MakeTextLine(text, colour)});
}

intptr_t Window::Send(uint32_t, intptr_t, intptr_t) {
    return 0;
}

}  // namespace platform
}  // namespace orvo
