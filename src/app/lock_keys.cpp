#include "app/lock_keys.h"

#include <QGuiApplication>

#if QT_CONFIG(xcb)
#include <QtGui/qguiapplication_platform.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#endif

namespace orvo::gui {

std::optional<LockKeys> ReadLockKeysOf(void* display) {
#if QT_CONFIG(xcb)
    auto* d = static_cast<Display*>(display);
    if (d == nullptr) return std::nullopt;
    int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (!XkbQueryExtension(d, &opcode, &event, &error, &major, &minor)) return std::nullopt;
    // The indicators by name: their numbers differ from keymap to keymap.
    auto lit = [d](const char* name) {
        Bool on = False;
        const Atom atom = XInternAtom(d, name, True);
        if (atom == None) return false;
        int index = 0;
        if (!XkbGetNamedIndicator(d, atom, &index, &on, nullptr, nullptr)) return false;
        return on == True;
    };
    LockKeys keys;
    keys.caps = lit("Caps Lock");
    keys.num = lit("Num Lock");
    keys.scroll = lit("Scroll Lock");
    return keys;
#else
    (void)display;
    return std::nullopt;
#endif
}

std::optional<LockKeys> ReadLockKeys() {
#if QT_CONFIG(xcb)
    if (qGuiApp == nullptr) return std::nullopt;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr) return std::nullopt;
    return ReadLockKeysOf(x11->display());
#else
    return std::nullopt;
#endif
}

}  // namespace orvo::gui
