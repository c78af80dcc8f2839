// EWMH foreground-window reading and activation on the calling thread's own X connection.
#include "platform/linux/window.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include "platform/linux/x11_connection.hpp"

namespace qorda::platform {

NativeWindowId foreground_window() {
    Display* display = x11::thread_display();
    if (!display) return 0;
    auto active =
        x11::read_long_property(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (!active || active->empty()) return 0;
    return static_cast<NativeWindowId>(static_cast<unsigned long>((*active)[0]));
}

void activate_window(NativeWindowId window) {
    if (window == 0) return;
    Display* display = x11::thread_display();
    if (!display) return;
    Window root = DefaultRootWindow(display);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.serial = 0;
    event.xclient.send_event = True;
    event.xclient.display = display;
    event.xclient.window = static_cast<Window>(window);
    event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    // Source 2 (a pager-like tool acting for the user): window managers honour it without their
    // focus-stealing checks, as the user asked for the switch.
    event.xclient.data.l[0] = 2;
    event.xclient.data.l[1] = CurrentTime;
    event.xclient.data.l[2] = 0;
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
}

void set_frames_input_pass_through(NativeWindowId window, bool pass_through) {
    if (window == 0) return;
    Display* display = x11::thread_display();
    if (!display) return;
    Window current = static_cast<Window>(window);
    for (int depth = 0; depth < 8; ++depth) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, current, &root, &parent, &children, &count)) break;
        if (children) XFree(children);
        if (parent == 0 || parent == root) break;
        if (pass_through)
            XShapeCombineRectangles(display, parent, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
        else
            XShapeCombineMask(display, parent, ShapeInput, 0, 0, None, ShapeSet);
        current = parent;
    }
    XSync(display, False);
    (void)x11::take_error(display);  // a frame the window manager destroyed meanwhile
}

std::atomic<NativeWindowId>& previous_foreground_window() {
    static std::atomic<NativeWindowId> slot{0};
    return slot;
}

}  // namespace qorda::platform
