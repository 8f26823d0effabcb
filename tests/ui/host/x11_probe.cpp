/*
 * Announces a window manager by name on an X connection of its own. The root window and an
 * unmapped 1x1 window both point at the small one, which carries the name. Closing the connection
 * destroys that window and so ends the announcement.
 */
#include "tests/ui/host/x11_probe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

FakeWindowManager::FakeWindowManager(const std::string& name) : display_(XOpenDisplay(nullptr)) {
    auto* display = static_cast<Display*>(display_);
    if (display == nullptr) {
        return;
    }
    Window root = DefaultRootWindow(display);
    Window check = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    Atom supporting = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    auto* window_bytes = reinterpret_cast<unsigned char*>(&check);
    XChangeProperty(display, root, supporting, XA_WINDOW, 32, PropModeReplace, window_bytes, 1);
    XChangeProperty(display, check, supporting, XA_WINDOW, 32, PropModeReplace, window_bytes, 1);
    XChangeProperty(display, check, XInternAtom(display, "_NET_WM_NAME", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(name.data()),
                    static_cast<int>(name.size()));
    // Xlib buffers requests; this round trip makes sure the server has them before another
    // connection, such as GDK's, looks.
    XSync(display, False);
}

FakeWindowManager::~FakeWindowManager() {
    if (display_ != nullptr) {
        XCloseDisplay(static_cast<Display*>(display_));
    }
}
