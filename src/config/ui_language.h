#pragma once
// Which of Qt's own translations the window loads. The program speaks
// Chinese whatever the locale, so Qt's dialogs ("Save As", "Look in") must
// too: simplified characters unless the locale asks for traditional ones.

#include <string>
#include <string_view>

namespace orvo {

// "zh_CN" or "zh_TW", from a locale name as the environment gives it
// ("zh_TW.UTF-8", "zh_HK", "zh-Hant-TW", "en_US", "C", empty).
std::string QtTranslationFor(std::string_view locale);

}  // namespace orvo
