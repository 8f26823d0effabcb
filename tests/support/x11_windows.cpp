#include "tests/support/x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <functional>

namespace {

// A window of the program can go between the listing and the look at it (the program is closing
// it): Xlib's own handler ends the whole test on that BadWindow; the look just fails instead.
int IgnoreGoneWindows(Display*, XErrorEvent*) {
    return 0;
}

bool OfProcess(Display* display, Window window, int pid) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const bool ours =
        XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False,
                           XA_CARDINAL, &type, &format, &items, &remaining, &data) == Success &&
        data != nullptr && items == 1 &&
        static_cast<int>(*reinterpret_cast<unsigned long*>(data)) == pid;
    if (data != nullptr) {
        XFree(data);
    }
    return ours;
}

bool Titled(Display* display, Window window, const std::string& title) {
    if (title.empty()) {
        return true;
    }
    XTextProperty name{};
    if (XGetWMName(display, window, &name) == 0 || name.value == nullptr) {
        return false;
    }
    const bool same = title == reinterpret_cast<const char*>(name.value);
    XFree(name.value);
    return same;
}

// Calls `each` for every viewable top-level window of `pid` with `title`; gives their number.
int ForEachWindow(int pid, const std::string& title,
                  const std::function<void(Display*, Window)>& each) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return 0;
    }
    XErrorHandler previous = XSetErrorHandler(IgnoreGoneWindows);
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
                attributes.map_state != IsViewable || !OfProcess(display, children[i], pid) ||
                !Titled(display, children[i], title)) {
                continue;
            }
            each(display, children[i]);
            ++found;
        }
        XFree(children);
    }
    XSync(display, False);
    XCloseDisplay(display);
    XSetErrorHandler(previous);
    return found;
}

}  // namespace

int ViewableWindowsTitled(int pid, const std::string& title) {
    return ForEachWindow(pid, title, [](Display*, Window) {});
}

int CloseWindowsTitled(int pid, const std::string& title) {
    return ForEachWindow(pid, title, [](Display* display, Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] =
            static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
    });
}
