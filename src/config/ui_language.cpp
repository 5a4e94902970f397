#include "config/ui_language.h"

namespace orvo {

std::string QtTranslationFor(std::string_view locale) {
    // Taiwan, Hong Kong and Macao, or an explicit traditional script.
    for (std::string_view traditional :
         {"zh_TW", "zh-TW", "zh_HK", "zh-HK", "zh_MO", "zh-MO", "zh-Hant", "zh_Hant"}) {
        if (locale.substr(0, traditional.size()) == traditional) return "zh_TW";
    }
    return "zh_CN";
}

}  // namespace orvo
