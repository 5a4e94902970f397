/*
 * Maps each face to an ordered list of families, builds a font from that list, and tests the list
 * against the fonts installed here. Both FontFor and FaceRenders read FamiliesFor, so a family
 * added there counts for drawing and for the check alike.
 */
#include "views/fonts.h"

#include <QFontDatabase>
#include <QRawFont>

namespace orvo::gui {

QStringList FamiliesFor(FontFace face) {
    switch (face) {
        case FontFace::Song:
            return {"WenQuanYi Micro Hei", "Noto Sans CJK SC", "Noto Serif CJK SC",
                    "WenQuanYi Zen Hei",   "AR PL UMing CN",   "Droid Sans Fallback",
                    "DejaVu Sans",         "Sans Serif"};
        case FontFace::Kai:
            return {"AR PL UKai CN",       "AR PL KaitiM GB",  "Noto Serif CJK SC",
                    "WenQuanYi Micro Hei", "Noto Sans CJK SC", "Sans Serif"};
        case FontFace::Courier:
            return {"DejaVu Sans Mono",
                    "Liberation Mono",
                    "Noto Sans Mono CJK SC",
                    "WenQuanYi Micro Hei Mono",
                    "WenQuanYi Micro Hei",
                    "Noto Sans CJK SC",
                    "Monospace"};
    }
    return {};
}

QFont FontFor(FontFace face, int pointSize) {
    QFont font;
    font.setFamilies(FamiliesFor(face));
    if (face == FontFace::Courier) {
        font.setStyleHint(QFont::TypeWriter);
        font.setFixedPitch(true);
    }
    if (pointSize > 0) font.setPointSize(pointSize);
    return font;
}

bool FaceRenders(FontFace face, const QString& text) {
    const QStringList installed = QFontDatabase::families();
    for (const QString& family : FamiliesFor(face)) {
        // Qt would silently substitute another family for a missing one, and the test below would
        // judge that one instead.
        if (!installed.contains(family)) continue;
        QRawFont raw = QRawFont::fromFont(QFont(family));
        if (!raw.isValid()) continue;
        bool all = true;
        // One family has to cover the whole text; two that each cover half do not count, and an
        // empty text passes with the first valid family.
        for (const QChar c : text) {
            if (!c.isSpace() && !raw.supportsCharacter(c)) {
                all = false;
                break;
            }
        }
        if (all) return true;
    }
    return false;
}

}  // namespace orvo::gui
