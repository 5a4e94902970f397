#pragma once
// The fonts the window names by their Windows faces, mapped to families that
// exist here. Each face is a fallback list, CJK-capable families first, so
// that operator texts never render as boxes.

#include <QFont>
#include <QStringList>

namespace orvo::gui {

enum class FontFace {
    Song,     // "宋体": body text, tables
    Kai,      // "楷体": brush-script heading of the welcome view
    Courier,  // "Courier New": fixed pitch, frame lines and consoles
};

QStringList FamiliesFor(FontFace face);
// A font of the face at `pointSize` (0 keeps the application's size).
QFont FontFor(FontFace face, int pointSize = 0);
// True when some installed family of the face's list covers every character
// of `text` (the setup installs one for CJK).
bool FaceRenders(FontFace face, const QString& text);

}  // namespace orvo::gui
