// Reads the foreground window's description on the calling thread's own X connection.
#include "platform/linux/focus_reader.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "platform/foreground_window.hpp"
#include "platform/linux/x11_connection.hpp"
#include "utils/text.hpp"

#include <X11/Xutil.h>

#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qorda::platform::x11 {
namespace {

std::optional<std::string> read_text_property(Display* display, Window window, const char* name, Atom type) {
    Atom property = XInternAtom(display, name, True);
    if (property == None) return std::nullopt;
    Atom actual_type = None;
    int actual_format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    int rc = XGetWindowProperty(display, window, property, 0, 4096, False, type, &actual_type, &actual_format,
                                &count, &remaining, &data);
    std::unique_ptr<unsigned char, int (*)(void*)> owned(data, XFree);
    if (rc != Success || actual_type != type || actual_format != 8 || !data) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(data), count);
}

}  // namespace

std::optional<std::string> window_title(Display* display, Window window) {
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    if (auto t = read_text_property(display, window, "_NET_WM_NAME", utf8)) return t;
    return read_text_property(display, window, "WM_NAME", XA_STRING);
}

namespace {

// The top-level client window holding `window`: the first one up the tree with WM_STATE, else the
// child of the root.
Window top_level(Display* display, Window window) {
    Atom wm_state = XInternAtom(display, "WM_STATE", True);
    Window current = window;
    for (int depth = 0; depth < 64 && current != None; ++depth) {
        if (wm_state != None) {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, remaining = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display, current, wm_state, 0, 0, False, AnyPropertyType, &type, &format,
                                   &count, &remaining, &data) == Success) {
                if (data) XFree(data);
                if (type != None) return current;
            }
        }
        Window root = None, parent = None;
        Window* children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(display, current, &root, &parent, &children, &n)) return window;
        if (children) XFree(children);
        if (parent == root || parent == None) return current;
        current = parent;
    }
    return window;
}

}  // namespace

Window foreground(Display* display) {
    Window root = DefaultRootWindow(display);
    if (auto active = read_long_property(display, root, "_NET_ACTIVE_WINDOW", XA_WINDOW);
        active && !active->empty()) {
        auto w = static_cast<Window>(static_cast<unsigned long>((*active)[0]));
        if (w != None) return w;
    }
    // No window manager (or it names no window): the keyboard focus.
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus == None || focus == PointerRoot || focus == root) return None;
    return top_level(display, focus);
}

namespace {

std::optional<RgbaImage> window_icon(Display* display, Window window, std::uint32_t icon_size) {
    Atom property = XInternAtom(display, "_NET_WM_ICON", True);
    if (property == None) return std::nullopt;
    Atom actual_type = None;
    int actual_format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    // Up to 16 MiB of icon data.
    int rc = XGetWindowProperty(display, window, property, 0, 4L * 1024 * 1024, False, XA_CARDINAL,
                                &actual_type, &actual_format, &count, &remaining, &data);
    std::unique_ptr<unsigned char, int (*)(void*)> owned(data, XFree);
    if (rc != Success || actual_type != XA_CARDINAL || actual_format != 32 || !data) return std::nullopt;
    const long* values = reinterpret_cast<const long*>(data);
    // Images follow one another: width, height, then width x height ARGB pixels.
    std::optional<std::pair<unsigned long, unsigned long>> best;  // offset, size
    unsigned long best_w = 0, best_h = 0;
    for (unsigned long at = 0; at + 2 <= count;) {
        auto w = static_cast<unsigned long>(values[at]) & 0xffffffffUL;
        auto h = static_cast<unsigned long>(values[at + 1]) & 0xffffffffUL;
        if (w == 0 || h == 0 || w > 4096 || h > 4096 || at + 2 + w * h > count) break;
        unsigned long size = std::max(w, h);
        bool better = false;
        if (!best)
            better = true;
        else {
            unsigned long current = std::max(best_w, best_h);
            if (current < icon_size)
                better = size > current;
            else
                better = size >= icon_size && size < current;
        }
        if (better) {
            best = std::make_pair(at + 2, size);
            best_w = w;
            best_h = h;
        }
        at += 2 + w * h;
    }
    if (!best) return std::nullopt;
    RgbaImage image{static_cast<std::uint32_t>(best_w), static_cast<std::uint32_t>(best_h), {}};
    image.rgba.resize(best_w * best_h * 4);
    for (unsigned long i = 0; i < best_w * best_h; ++i) {
        auto argb = static_cast<unsigned long>(values[best->first + i]);
        image.rgba[i * 4 + 0] = static_cast<std::uint8_t>(argb >> 16);
        image.rgba[i * 4 + 1] = static_cast<std::uint8_t>(argb >> 8);
        image.rgba[i * 4 + 2] = static_cast<std::uint8_t>(argb);
        image.rgba[i * 4 + 3] = static_cast<std::uint8_t>(argb >> 24);
    }
    return image;
}

std::optional<std::string> process_name(std::uint32_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (!std::getline(in, name) || name.empty()) return std::nullopt;
    return name;
}

std::optional<FocusedWindow> describe(Display* display, Window window, std::uint32_t icon_size) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return std::nullopt;
    FocusedWindow out;
    if (auto pid = read_long_property(display, window, "_NET_WM_PID", XA_CARDINAL); pid && !pid->empty()) {
        out.pid = static_cast<std::uint32_t>(static_cast<unsigned long>((*pid)[0]));
        out.process_name = process_name(*out.pid);
    }
    out.title = window_title(display, window);
    out.icon = window_icon(display, window, icon_size);
    return out;
}

}  // namespace

std::expected<std::optional<FocusedWindow>, FocusFailure> read_focused_window(
    std::uint32_t icon_size, std::chrono::milliseconds interval,
    std::chrono::steady_clock::duration deadline) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        Display* display = thread_display();
        if (!display) return std::unexpected(FocusFailure{FocusFailureKind::NoDisplay, {}});
        Window window = foreground(display);
        if (window != None) {
            auto described = describe(display, window, icon_size);
            // A window that vanished between the two reads leaves an error behind: start over.
            if (described && !take_error(display)) return described;
        }
        (void)take_error(display);
        if (std::chrono::steady_clock::now() + interval > until) return std::nullopt;
        std::this_thread::sleep_for(interval);
    }
}

std::optional<std::uint32_t> foreground_window_pid() {
    Display* display = thread_display();
    if (!display) return std::nullopt;
    Window window = foreground(display);
    std::optional<std::uint32_t> pid;
    if (window != None)
        if (auto v = read_long_property(display, window, "_NET_WM_PID", XA_CARDINAL); v && !v->empty())
            pid = static_cast<std::uint32_t>(static_cast<unsigned long>((*v)[0]));
    if (take_error(display)) return std::nullopt;
    return pid;
}

}  // namespace qorda::platform::x11

namespace qorda::platform {

ForegroundWindowInfo read_foreground_window_info() {
    ForegroundWindowInfo info;
    Display* display = x11::thread_display();
    if (!display) return info;
    Window window = x11::foreground(display);
    if (window == None) return info;
    XClassHint hint{};
    if (XGetClassHint(display, window, &hint)) {
        if (hint.res_class && *hint.res_class) info.class_name = to_valid_utf8(hint.res_class);
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
    }
    if (auto title = x11::window_title(display, window); title && !title->empty())
        info.title = to_valid_utf8(*title);
    if (x11::take_error(display)) return {};
    return info;
}

}  // namespace qorda::platform
