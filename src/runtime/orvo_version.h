#pragma once
// Orvo's version, as the About box and the reports show it.

namespace orvo {

constexpr const char* kOrvoVersion = "1.0.26.1021";

}  // namespace orvo
