// Monitor queries over RandR and EWMH on a private X connection.
#include "platform/linux/monitor.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/XI2proto.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/record.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/linux/x11_connection.hpp"

namespace qorda::platform {

namespace {

struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
};

std::vector<Rect> read_monitors(Display* display, Window root, std::size_t* primary) {
    std::vector<Rect> monitors;
    *primary = 0;
    int event_base = 0, error_base = 0;
    if (XRRQueryExtension(display, &event_base, &error_base)) {
        int count = 0;
        XRRMonitorInfo* info = XRRGetMonitors(display, root, True, &count);
        for (int i = 0; i < count; ++i) {
            monitors.push_back(
                {double(info[i].x), double(info[i].y), double(info[i].width), double(info[i].height)});
            if (info[i].primary) *primary = static_cast<std::size_t>(i);
        }
        if (info) XRRFreeMonitors(info);
    }
    if (monitors.empty()) {
        // No RandR: the whole screen is one monitor.
        int screen = DefaultScreen(display);
        monitors.push_back(
            {0, 0, double(DisplayWidth(display, screen)), double(DisplayHeight(display, screen))});
    }
    return monitors;
}

double distance_squared(const Rect& r, double px, double py) {
    double dx = std::max({r.x - px, 0.0, px - (r.x + r.width - 1)});
    double dy = std::max({r.y - py, 0.0, py - (r.y + r.height - 1)});
    return dx * dx + dy * dy;
}

struct WorkAreaProperties {
    std::optional<std::vector<long>> area;     // _NET_WORKAREA
    std::optional<std::vector<long>> desktop;  // _NET_CURRENT_DESKTOP
};

WorkAreaProperties read_work_area_properties(Display* display, Window root) {
    return {x11::read_long_property(display, root, "_NET_WORKAREA", XA_CARDINAL),
            x11::read_long_property(display, root, "_NET_CURRENT_DESKTOP", XA_CARDINAL)};
}

// The EWMH work area of the current desktop, clipped to the monitor; the monitor itself when the
// window manager publishes none or the two do not overlap.
Rect work_area_of(const WorkAreaProperties& props, const Rect& monitor) {
    const auto& area = props.area;
    if (!area || area->size() < 4) return monitor;
    std::size_t desktop = 0;
    if (const auto& current = props.desktop; current && !current->empty() && (*current)[0] >= 0) {
        desktop = static_cast<std::size_t>((*current)[0]);
    }
    if (area->size() < 4 * (desktop + 1)) desktop = 0;
    Rect wa{double((*area)[4 * desktop]), double((*area)[4 * desktop + 1]), double((*area)[4 * desktop + 2]),
            double((*area)[4 * desktop + 3])};
    double left = std::max(wa.x, monitor.x), top = std::max(wa.y, monitor.y);
    double right = std::min(wa.x + wa.width, monitor.x + monitor.width);
    double bottom = std::min(wa.y + wa.height, monitor.y + monitor.height);
    if (right <= left || bottom <= top) return monitor;
    return {left, top, right - left, bottom - top};
}

// Xft.dpi from the root window's resource database, divided by 96; 1.0 when it is absent or
// unreadable.
double scale_factor(Display* display, Window root) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    int rc = XGetWindowProperty(display, root, XA_RESOURCE_MANAGER, 0, 1 << 16, False, XA_STRING, &type,
                                &format, &count, &remaining, &data);
    std::unique_ptr<unsigned char, int (*)(void*)> owned(data, XFree);
    if (rc != Success || !data || format != 8) return 1.0;
    std::string_view resources(reinterpret_cast<const char*>(data), count);
    while (!resources.empty()) {
        std::size_t end = resources.find('\n');
        std::string_view line = resources.substr(0, end);
        resources = end == std::string_view::npos ? std::string_view{} : resources.substr(end + 1);
        constexpr std::string_view kKey = "Xft.dpi:";
        if (!line.starts_with(kKey)) continue;
        line.remove_prefix(kKey.size());
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        double dpi = 0;
        auto [ptr, ec] = std::from_chars(line.data(), line.data() + line.size(), dpi);
        if (ec != std::errc{} || !(dpi > 0) || !std::isfinite(dpi)) return 1.0;
        return dpi / 96.0;
    }
    return 1.0;
}

MonitorInfo describe(const Rect& m, const WorkAreaProperties& props, double scale) {
    Rect wa = work_area_of(props, m);
    MonitorInfo info;
    info.x = m.x;
    info.y = m.y;
    info.width = m.width;
    info.height = m.height;
    info.visible_x = wa.x;
    info.visible_y = wa.y;
    info.visible_width = wa.width;
    info.visible_height = wa.height;
    info.scale_factor = scale;
    return info;
}

MonitorInfo describe(Display* display, Window root, const Rect& m) {
    return describe(m, read_work_area_properties(display, root), scale_factor(display, root));
}

struct Pointer {
    int x = 0, y = 0;
};

std::optional<Pointer> query_pointer(Display* display, Window root) {
    Window root_return = None, child = None;
    int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(display, root, &root_return, &child, &root_x, &root_y, &win_x, &win_y, &mask)) {
        return std::nullopt;
    }
    return Pointer{root_x, root_y};
}

// The monitor that holds the point, else the one nearest to it.
const Rect& monitor_nearest(const std::vector<Rect>& monitors, Pointer p) {
    const Rect* best = &monitors.front();
    double best_distance = std::numeric_limits<double>::infinity();
    for (const Rect& m : monitors) {
        double d = distance_squared(m, p.x, p.y);
        if (d < best_distance) {
            best_distance = d;
            best = &m;
        }
    }
    return *best;
}

// Says whether the pointer may have moved since the last look without asking the server: a RECORD
// context sends the device motions (hardware and XTest alike) and every client's WarpPointer and
// XIWarpPointer to a thread that sleeps until one comes. XInput2's raw motion alone would miss the
// warps (xdotool's mousemove is one). Until the context is live, and after it ends, every look counts
// as a move.
class PointerMotion {
public:
    // Null when the server has no RECORD extension or the context cannot be made.
    static std::unique_ptr<PointerMotion> start() {
        auto m = std::unique_ptr<PointerMotion>(new PointerMotion());
        m->control_ = x11::open_display();
        m->data_ = x11::open_display();
        if (!m->control_ || !m->data_) return nullptr;
        Display* control = m->control_.get();
        int major = 0, minor = 0;
        if (!XRecordQueryVersion(control, &major, &minor)) return nullptr;
        XRecordRange* ranges[2] = {XRecordAllocRange(), nullptr};
        int count = 1;
        if (!ranges[0]) return nullptr;
        ranges[0]->device_events.first = ranges[0]->device_events.last = MotionNotify;
        ranges[0]->core_requests.first = ranges[0]->core_requests.last = X_WarpPointer;
        int xi_opcode = 0, event_base = 0, error_base = 0;
        if (XQueryExtension(control, "XInputExtension", &xi_opcode, &event_base, &error_base)) {
            if ((ranges[1] = XRecordAllocRange())) {
                XRecordExtRange& xi = ranges[1]->ext_requests;
                xi.ext_major.first = xi.ext_major.last = static_cast<unsigned char>(xi_opcode);
                xi.ext_minor.first = xi.ext_minor.last = X_XIWarpPointer;
                count = 2;
            }
        }
        XRecordClientSpec clients = XRecordAllClients;
        m->context_ = XRecordCreateContext(control, 0, &clients, 1, ranges, count);
        for (XRecordRange* r : ranges)
            if (r) XFree(r);
        if (!m->context_ || x11::take_error(control)) return nullptr;
        m->reader_ = std::thread([raw = m.get()] {
            pthread_setname_np(pthread_self(), "pointer-motion");
            XRecordEnableContext(raw->data_.get(), raw->context_, intercepted_cb,
                                 reinterpret_cast<XPointer>(raw));
            raw->live_.store(false);
        });
        return m;
    }

    // Freeing the context ends the reader's recording, or makes its late enable fail.
    ~PointerMotion() {
        if (context_) {
            XRecordFreeContext(control_.get(), context_);
            XSync(control_.get(), False);
        }
        if (reader_.joinable()) reader_.join();
    }

    PointerMotion(const PointerMotion&) = delete;
    PointerMotion& operator=(const PointerMotion&) = delete;

    // True when the pointer may have moved since the last call.
    [[nodiscard]] bool take_moved() { return moved_.exchange(false) || !live_.load(); }

private:
    PointerMotion() = default;

    static void intercepted_cb(XPointer self, XRecordInterceptData* data) {
        auto* m = reinterpret_cast<PointerMotion*>(self);
        switch (data->category) {
            case XRecordStartOfData:
                // What moved before the start was not seen.
                m->live_.store(true);
                m->moved_.store(true);
                break;
            case XRecordFromServer:
            case XRecordFromClient:
                m->moved_.store(true);
                break;
            case XRecordEndOfData:
                m->live_.store(false);
                break;
            default:  // clients coming and going
                break;
        }
        XRecordFreeData(data);
    }

    x11::OwnedDisplay control_, data_;
    XRecordContext context_ = 0;
    std::atomic<bool> live_{false}, moved_{true};
    std::thread reader_;
};

}  // namespace

std::optional<MonitorInfo> get_monitor_at_cursor() {
    Display* display = x11::thread_display();
    if (!display) return std::nullopt;
    Window root = DefaultRootWindow(display);
    auto pointer = query_pointer(display, root);
    if (!pointer) return std::nullopt;
    std::size_t primary = 0;
    std::vector<Rect> monitors = read_monitors(display, root, &primary);
    MonitorInfo info = describe(display, root, monitor_nearest(monitors, *pointer));
    info.cursor_x = pointer->x;
    info.cursor_y = pointer->y;
    return info;
}

ScreenInsets get_screen_visible_area() {
    auto info = get_monitor_at_cursor();
    if (!info) return {};
    return ScreenInsets{
        info->visible_y - info->y, (info->y + info->height) - (info->visible_y + info->visible_height),
        info->visible_x - info->x, (info->x + info->width) - (info->visible_x + info->visible_width)};
}

std::optional<MonitorInfo> get_primary_monitor() {
    Display* display = x11::thread_display();
    if (!display) return std::nullopt;
    Window root = DefaultRootWindow(display);
    std::size_t primary = 0;
    std::vector<Rect> monitors = read_monitors(display, root, &primary);
    return describe(display, root, monitors.at(primary));
}

struct MonitorWatch::Cache {
    Display* display = nullptr;  // the connection the events were selected on
    Window root = None;
    int randr_event_base = -1;
    Atom workarea = None, current_desktop = None;
    bool monitors_stale = true, area_stale = true, scale_stale = true;
    std::vector<Rect> monitors;
    WorkAreaProperties area;
    double scale = 1.0;
    std::unique_ptr<PointerMotion> motion;  // null: the pointer is asked on every call
    std::optional<Pointer> pointer;         // the last answer, while nothing moved it

    void watch(Display* d) {
        display = d;
        motion.reset();
        // Started before the pointer is first asked, so a move in between is still seen.
        motion = PointerMotion::start();
        pointer.reset();
        root = DefaultRootWindow(d);
        workarea = XInternAtom(d, "_NET_WORKAREA", False);
        current_desktop = XInternAtom(d, "_NET_CURRENT_DESKTOP", False);
        // Selected before anything is read, so a change made in between is still reported. The root
        // window's ConfigureNotify covers RandR monitors set by hand (xrandr --setmonitor), which
        // send no RandR event.
        XSelectInput(d, root, PropertyChangeMask | StructureNotifyMask);
        int error_base = 0;
        if (XRRQueryExtension(d, &randr_event_base, &error_base))
            XRRSelectInput(d, root,
                           RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
        else
            randr_event_base = -1;
        monitors_stale = area_stale = scale_stale = true;
    }

    // Takes what the server reported since the last call (no round trip).
    void take_events() {
        while (XPending(display) > 0) {
            XEvent e;
            XNextEvent(display, &e);
            if (e.type == PropertyNotify && e.xproperty.window == root) {
                if (e.xproperty.atom == XA_RESOURCE_MANAGER) scale_stale = true;
                if (e.xproperty.atom == workarea || e.xproperty.atom == current_desktop) area_stale = true;
            } else if ((e.type == ConfigureNotify && e.xconfigure.window == root) ||
                       (randr_event_base >= 0 && (e.type == randr_event_base + RRScreenChangeNotify ||
                                                  e.type == randr_event_base + RRNotify))) {
                monitors_stale = true;
            }
        }
    }
};

MonitorWatch::MonitorWatch() : cache_(std::make_unique<Cache>()) {}
MonitorWatch::~MonitorWatch() = default;

std::optional<MonitorInfo> MonitorWatch::monitor_at_cursor() {
    Display* display = x11::thread_display();
    if (!display) return std::nullopt;
    Cache& c = *cache_;
    if (c.display != display) c.watch(display);
    c.take_events();
    const bool moved = !c.motion || c.motion->take_moved();
    // A change of the screen can move the pointer onto it without a motion of any device.
    const bool screen_changed = c.monitors_stale;
    if (c.monitors_stale) {
        std::size_t primary = 0;
        c.monitors = read_monitors(display, c.root, &primary);
        c.monitors_stale = false;
    }
    if (c.area_stale) {
        c.area = read_work_area_properties(display, c.root);
        c.area_stale = false;
    }
    if (c.scale_stale) {
        c.scale = scale_factor(display, c.root);
        c.scale_stale = false;
    }
    if (moved || screen_changed || !c.pointer) c.pointer = query_pointer(display, c.root);
    if (!c.pointer) return std::nullopt;
    MonitorInfo info = describe(monitor_nearest(c.monitors, *c.pointer), c.area, c.scale);
    info.cursor_x = c.pointer->x;
    info.cursor_y = c.pointer->y;
    return info;
}

}  // namespace qorda::platform
