// Per-thread X connections for pointer, monitor and foreground-window queries.
#include "platform/linux/x11_connection.hpp"

#include <X11/Xatom.h>

#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace qorda::platform::x11 {

namespace {
// Our connections and whether each has an error waiting.
std::mutex g_lock;
std::map<Display*, bool>& own_displays() {
    static std::map<Display*, bool> displays;
    return displays;
}
XErrorHandler g_previous_handler = nullptr;

thread_local OwnedDisplay t_display;

int record_error(Display* display, XErrorEvent* event) {
    {
        std::lock_guard<std::mutex> g(g_lock);
        auto it = own_displays().find(display);
        if (it != own_displays().end()) {
            it->second = true;
            return 0;
        }
    }
    return g_previous_handler ? g_previous_handler(display, event) : 0;
}

void install_error_handler() {
    static std::once_flag once;
    std::call_once(once, [] { g_previous_handler = XSetErrorHandler(record_error); });
}
}  // namespace

void DisplayCloser::operator()(Display* d) const {
    {
        std::lock_guard<std::mutex> g(g_lock);
        own_displays().erase(d);
    }
    XCloseDisplay(d);
}

OwnedDisplay open_display() {
    install_error_handler();
    OwnedDisplay display(XOpenDisplay(nullptr));
    if (display) {
        std::lock_guard<std::mutex> g(g_lock);
        own_displays()[display.get()] = false;
    }
    return display;
}

Display* thread_display() {
    if (!t_display) t_display = open_display();
    return t_display.get();
}

bool take_error(Display* display) {
    XSync(display, False);
    std::lock_guard<std::mutex> g(g_lock);
    auto it = own_displays().find(display);
    if (it == own_displays().end()) return false;
    return std::exchange(it->second, false);
}

void close_thread_display() { t_display.reset(); }

std::optional<std::vector<long>> read_long_property(Display* display, Window window, const char* name,
                                                    Atom type) {
    Atom property = XInternAtom(display, name, True);
    if (property == None) return std::nullopt;
    Atom actual_type = None;
    int actual_format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    int rc = XGetWindowProperty(display, window, property, 0, 1024, False, type, &actual_type, &actual_format,
                                &count, &remaining, &data);
    std::unique_ptr<unsigned char, int (*)(void*)> owned(data, XFree);
    if (rc != Success || actual_type != type || actual_format != 32 || !data) return std::nullopt;
    // Format-32 properties come back as an array of C longs, whatever the size of long.
    const long* values = reinterpret_cast<const long*>(data);
    return std::vector<long>(values, values + count);
}

}  // namespace qorda::platform::x11
