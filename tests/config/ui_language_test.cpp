// Which of Qt's own translations the window loads for a locale.

#include "config/ui_language.h"

#include <gtest/gtest.h>

namespace orvo {
namespace {

TEST(UiLanguage, SimplifiedUnlessTheLocaleAsksForTraditional) {
    const struct {
        const char* locale;
        const char* translation;
    } cases[] = {
        {"zh_CN", "zh_CN"},
        {"zh_CN.UTF-8", "zh_CN"},
        {"zh_SG", "zh_CN"},
        {"zh_TW", "zh_TW"},
        {"zh_TW.UTF-8", "zh_TW"},
        {"zh_HK", "zh_TW"},
        {"zh_MO", "zh_TW"},
        {"zh-Hant-TW", "zh_TW"},
        {"zh-Hans-CN", "zh_CN"},
        {"en_US", "zh_CN"},  // the program's own texts are Chinese whatever the locale
        {"C", "zh_CN"},
        {"", "zh_CN"},
    };
    for (const auto& c : cases) EXPECT_EQ(QtTranslationFor(c.locale), c.translation) << c.locale;
}

}  // namespace
}  // namespace orvo
