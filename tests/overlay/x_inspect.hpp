// Reading back what the window manager and the X server hold for a window, on a connection of the
// test's own: EWMH state and type, WM_HINTS input, the input shape and the active window.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

namespace qorda::testing {

// Runs the GTK main loop until the predicate holds or the time is up.
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
        if (done()) return true;
        g_usleep(5000);
    }
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    return done();
}

inline void pump_for(std::chrono::milliseconds d) {
    pump_until([] { return false; }, d);
}

class XInspect {
public:
    XInspect() : d_(XOpenDisplay(nullptr)) {}
    ~XInspect() {
        if (d_) XCloseDisplay(d_);
    }
    Display* display() const { return d_; }

    std::vector<std::string> atom_list(Window w, const char* property) const {
        std::vector<std::string> names;
        Atom type;
        int format;
        unsigned long count, rest;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d_, w, XInternAtom(d_, property, False), 0, 64, False, XA_ATOM, &type, &format,
                               &count, &rest, &data) == Success &&
            data) {
            auto* atoms = reinterpret_cast<Atom*>(data);
            for (unsigned long i = 0; i < count; ++i) {
                char* name = XGetAtomName(d_, atoms[i]);
                names.emplace_back(name);
                XFree(name);
            }
            XFree(data);
        }
        return names;
    }
    bool has_state(Window w, const std::string& state) const {
        for (const auto& s : atom_list(w, "_NET_WM_STATE"))
            if (s == state) return true;
        return false;
    }
    // WM_HINTS input: whether the window manager may give the window the keyboard focus.
    bool accepts_focus(Window w) const {
        XWMHints* hints = XGetWMHints(d_, w);
        if (!hints) return true;
        bool input = !(hints->flags & InputHint) || hints->input;
        XFree(hints);
        return input;
    }
    int input_rectangles(Window w) const {
        int count = 0, ordering = 0;
        XRectangle* rects = XShapeGetRectangles(d_, w, ShapeInput, &count, &ordering);
        if (rects) XFree(rects);
        return count;
    }
    Window active_window() const {
        Atom type;
        int format;
        unsigned long count, rest;
        unsigned char* data = nullptr;
        Window active = 0;
        if (XGetWindowProperty(d_, DefaultRootWindow(d_), XInternAtom(d_, "_NET_ACTIVE_WINDOW", False), 0, 1,
                               False, XA_WINDOW, &type, &format, &count, &rest, &data) == Success &&
            data && count == 1) {
            active = *reinterpret_cast<Window*>(data);
        }
        if (data) XFree(data);
        return active;
    }
    // Position of the window's top-left corner on the root window.
    std::pair<int, int> root_position(Window w) const {
        int x = 0, y = 0;
        Window child;
        XTranslateCoordinates(d_, w, DefaultRootWindow(d_), 0, 0, &x, &y, &child);
        return {x, y};
    }
    std::pair<unsigned, unsigned> size(Window w) const {
        Window root;
        int x, y;
        unsigned width = 0, height = 0, border, depth;
        XGetGeometry(d_, w, &root, &x, &y, &width, &height, &border, &depth);
        return {width, height};
    }

private:
    Display* d_;
};

inline Window xid_of(GtkWindow* w) { return gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(w))); }

}  // namespace qorda::testing
