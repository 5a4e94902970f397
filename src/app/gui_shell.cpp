// The Qt user interface is built on top of this library; for now it only
// checks that Qt 6 Widgets is linked the way the views will use it.

#include <QtGlobal>

namespace orvo::gui {

const char* QtVersionText() {
    return qVersion();
}

}  // namespace orvo::gui
