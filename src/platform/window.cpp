#include "platform/window.h"

namespace orvo::platform {

void Window::PostPoints(const PointUpdate* points, size_t count) {
    // WM_POINT_UPDATE (1029); the message numbers live above the platform layer.
    constexpr uint32_t kPointUpdate = 1029;
    for (size_t i = 0; i < count; ++i) Post(WindowMessage{kPointUpdate, 0, 0, points[i]});
}

intptr_t Window::Send(uint32_t, intptr_t, intptr_t) {
    return 0;
}

}  // namespace orvo::platform
