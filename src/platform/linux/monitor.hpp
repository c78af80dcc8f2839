// The monitor under the mouse cursor and its work area, read through the calling thread's own X
// connection: RandR monitors, the EWMH work area (_NET_WORKAREA) and the scale from Xft.dpi / 96.
// Safe to call from any thread; never touches GDK.
#pragma once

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

}  // namespace qorda::platform
