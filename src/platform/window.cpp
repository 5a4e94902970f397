#include "platform/window.h"

namespace orvo::platform {

intptr_t Window::Send(uint32_t, intptr_t, intptr_t) {
    return 0;
}

}  // namespace orvo::platform
