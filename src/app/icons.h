#pragma once
// The program's icon and the toolbar's command images, drawn as vectors so
// they stay sharp at every toolbar size the options page offers and need no
// icon theme on the machine.

#include <QIcon>
#include <cstdint>

namespace orvo::gui {

// Icon 128: the program's own (window, About box); resources/orvo.svg is the
// same drawing for desktops.
QIcon AppIcon();
// The toolbar image of a command; a null icon for a command without one.
QIcon CommandIcon(int32_t id);

}  // namespace orvo::gui
