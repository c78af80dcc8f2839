// Per-thread X connections for pointer, monitor and foreground-window queries.
#include "platform/linux/x11_connection.hpp"

#include <X11/Xatom.h>

#include <memory>
#include <vector>

namespace qorda::platform::x11 {

namespace {
struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};

thread_local std::unique_ptr<Display, DisplayCloser> t_display;
}  // namespace

Display* thread_display() {
    if (!t_display) t_display.reset(XOpenDisplay(nullptr));
    return t_display.get();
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
