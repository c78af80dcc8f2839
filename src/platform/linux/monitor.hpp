// The monitor under the mouse cursor and its work area, read through the calling thread's own X
// connection: RandR monitors, the EWMH work area (_NET_WORKAREA) and the scale from Xft.dpi / 96.
// Safe to call from any thread; never touches GDK.
#pragma once

#include <optional>

namespace qorda::platform {

// All values in physical pixels of the X screen but the scale factor.
struct MonitorInfo {
    double x = 0, y = 0, width = 0, height = 0;
    double visible_x = 0, visible_y = 0, visible_width = 0, visible_height = 0;
    double scale_factor = 1;
    double cursor_x = 0, cursor_y = 0;
};

struct ScreenInsets {
    double top_inset = 0, bottom_inset = 0, left_inset = 0, right_inset = 0;
};

// The monitor that holds the cursor, else the one nearest to it; empty when the pointer or the
// monitors cannot be read (no display, pointer on another screen).
[[nodiscard]] std::optional<MonitorInfo> get_monitor_at_cursor();

// How far the work area of that monitor lies inside its edges; all zero when it cannot be read.
[[nodiscard]] ScreenInsets get_screen_visible_area();

// The primary monitor (RandR's primary, else the first), with the cursor fields left 0.
[[nodiscard]] std::optional<MonitorInfo> get_primary_monitor();

}  // namespace qorda::platform
