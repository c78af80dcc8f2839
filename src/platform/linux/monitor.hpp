// The monitor under the mouse cursor and its work area, read through the calling thread's own X
// connection: RandR monitors, the EWMH work area (_NET_WORKAREA) and the scale from Xft.dpi / 96.
// Safe to call from any thread; never touches GDK.
#pragma once

#include <memory>
#include <optional>

#include "records/desktop.hpp"

namespace qorda::platform {

// The records' values are in physical pixels of the X screen, but the scale factor.
using qorda::MonitorInfo;
using qorda::ScreenInsets;

// The monitor that holds the cursor, else the one nearest to it; empty when the pointer or the
// monitors cannot be read (no display, pointer on another screen).
[[nodiscard]] std::optional<MonitorInfo> get_monitor_at_cursor();

// How far the work area of that monitor lies inside its edges; all zero when it cannot be read.
[[nodiscard]] ScreenInsets get_screen_visible_area();

// The primary monitor (RandR's primary, else the first), with the cursor fields left 0.
[[nodiscard]] std::optional<MonitorInfo> get_primary_monitor();

// get_monitor_at_cursor for a thread that asks many times a second (the overlay tick). The monitors,
// the work area and the scale are read once and again after the X server reports a change to them
// (RandR notifications and the root window's ConfigureNotify; PropertyNotify of _NET_WORKAREA,
// _NET_CURRENT_DESKTOP or RESOURCE_MANAGER on the root window). The pointer is asked again only after
// the server reported that it may have moved (a device motion or a client's warp, recorded on a
// connection and a thread of the watch's own) or the screen changed, so a call while nothing moves
// makes no request at all. It selects the events on the calling thread's connection and takes every
// event that arrives there, so it belongs to one thread that reads no other events on that connection.
class MonitorWatch {
public:
    MonitorWatch();
    ~MonitorWatch();
    MonitorWatch(const MonitorWatch&) = delete;
    MonitorWatch& operator=(const MonitorWatch&) = delete;

    [[nodiscard]] std::optional<MonitorInfo> monitor_at_cursor();

private:
    struct Cache;
    std::unique_ptr<Cache> cache_;
};

}  // namespace qorda::platform
