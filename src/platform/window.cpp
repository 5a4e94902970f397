/*
 * Builds an output line whose length counts bytes with CR LF included, so "ab" gives 4.
 */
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

}  // namespace orvo
