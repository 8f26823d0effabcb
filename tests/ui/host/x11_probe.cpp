/*
 * Talks to the X server through Xlib, on connections separate from GDK's, both to pose as a window
 * manager and to count another process's windows. The fake manager announces itself through
 * properties on the root window and on a tiny window of its own. It keeps its connection open,
 * since the server destroys that window when the connection closes. The count opens a connection
 * for each call and reports 0 when there is no display.
 */
#include "tests/ui/host/x11_probe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

FakeWindowManager::FakeWindowManager(const std::string& name) : display_(XOpenDisplay(nullptr)) {
    auto* display = static_cast<Display*>(display_);
    // The constructor cannot return a failure, so display_ stays null and ok() reports it.
    if (display == nullptr) {
        return;
    }
    Window root = DefaultRootWindow(display);
    Window check = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    Atom supporting = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    auto* window_bytes = reinterpret_cast<unsigned char*>(&check);
    XChangeProperty(display, root, supporting, XA_WINDOW, 32, PropModeReplace, window_bytes, 1);
    // The check window has to point to itself as well; readers use that to tell a live manager
    // from a stale root property.
    XChangeProperty(display, check, supporting, XA_WINDOW, 32, PropModeReplace, window_bytes, 1);
    XChangeProperty(display, check, XInternAtom(display, "_NET_WM_NAME", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(name.data()),
                    static_cast<int>(name.size()));
    // Requests are buffered, so this waits until the server has handled them before anyone looks
    // for the manager.
    XSync(display, False);
}

FakeWindowManager::~FakeWindowManager() {
    if (display_ != nullptr) {
        XCloseDisplay(static_cast<Display*>(display_));
    }
}

int ViewableWindowsOfProcess(int pid) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return 0;
    }
    Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    int found = 0;
    // Without a window manager, top-level windows are the root's own children.
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display, children[i], &attributes) == 0 ||
                attributes.map_state != IsViewable) {
                continue;
            }
            Atom type = 0;
            int format = 0;
            unsigned long items = 0;
            unsigned long remaining = 0;
            unsigned char* data = nullptr;
            // Asks for one 32-bit item, which Xlib hands back in an unsigned long whatever the
            // size of long, hence the cast below.
            if (XGetWindowProperty(display, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type,
                                   &format, &items, &remaining, &data) == Success &&
                data != nullptr && items == 1 &&
                static_cast<int>(*reinterpret_cast<unsigned long*>(data)) == pid) {
                ++found;
            }
            if (data != nullptr) {
                XFree(data);
            }
        }
        XFree(children);
    }
    XCloseDisplay(display);
    return found;
}
