#pragma once
// A system error number as the operator texts show it: the number, then its
// meaning in words ("111 (Connection refused)"), so a line says what failed
// without a look-up table.

#include <string.h>

#include <string>

namespace orvo::platform {

// The words alone; empty for 0 and for numbers the system does not know.
inline std::string ErrorWords(int code) {
    if (code == 0) return {};
    const char* words = ::strerrordesc_np(code);  // thread-safe, never translated
    return words != nullptr ? std::string(words) : std::string();
}

// "111 (Connection refused)"; the bare number when it has no words.
inline std::string ErrorCodeText(int code) {
    std::string text = std::to_string(code);
    std::string words = ErrorWords(code);
    if (!words.empty()) text += " (" + words + ")";
    return text;
}

}  // namespace orvo::platform
