// The two always-on-top overlay windows, "pill-overlay" and "toast-overlay", and the overlay tick:
// a thread that every 60 ms follows the monitor under the cursor, places both overlays at the bottom
// centre of its work area, animates the pill's size, detects hovering, switches the pill's
// click-through and reports {"expanded", "hovered"} with the event "pill_expanded".
//
// The shell provides the windows (web views of the front end) and the events through OverlayHost.
// The tick never calls GTK: it reads the pointer and monitors on its own X connection and posts
// window changes to the main thread.
#pragma once

#include <expected>
#include <stop_token>
#include <string>
#include <string_view>

#include "overlay/layout.hpp"
#include "state/overlay.hpp"

typedef struct _GtkWindow GtkWindow;

namespace qorda::platform {
class MonitorWatch;
}

namespace qorda::overlay {

inline constexpr std::string_view kPillLabel = "pill-overlay";
inline constexpr std::string_view kToastLabel = "toast-overlay";

// How an overlay window is built. Every overlay is also: not resizable, without decorations or
// shadow, transparent (window and web view), always on top, not focusable, not in the taskbar.
struct OverlayWindowSpec {
    std::string label;
    std::string url;      // the application page, "index.html?<label>=1"
    LogicalSize size;     // inner size, logical pixels
    double x = 0, y = 0;  // position, logical pixels
    double scale = 1;     // logical to physical pixels on the primary monitor
};

class OverlayHost {
public:
    virtual ~OverlayHost() = default;
    // Main thread: the window with this label, or null.
    virtual GtkWindow* find_window(std::string_view label) = 0;
    // Main thread: builds a web-view window of the front end; the shell's error text on failure.
    virtual std::expected<GtkWindow*, std::string> build_overlay_window(const OverlayWindowSpec& spec) = 0;
    // Any thread: sends the event with its JSON payload to every window of the front end.
    virtual std::expected<void, std::string> emit_to_all(std::string_view event,
                                                         std::string json_payload) = 0;
};

// Main thread. Success when the overlay exists afterwards (also when it already did).
[[nodiscard]] std::expected<void, std::string> create_pill_overlay(OverlayHost& host);
[[nodiscard]] std::expected<void, std::string> create_toast_overlay(OverlayHost& host);
// Both, pill first.
[[nodiscard]] std::expected<void, std::string> create_overlay_windows(OverlayHost& host);

// One tick (tick thread), reading the monitor through the tick's watch. The host and state outlive
// the tick thread.
void update_overlay_layout(OverlayHost& host, const OverlayState& state, OverlayTickState& tick,
                           platform::MonitorWatch& monitors);

// The tick thread's body: sleep 60 ms, tick, forever (or until the token asks it to stop).
void run_overlay_tick_loop(OverlayHost& host, const OverlayState& state, std::stop_token stop = {});

// Starts the tick on a detached thread that runs until the process ends.
void start_overlay_tick(OverlayHost& host, const OverlayState& state);

// The overlay window this module created under the label, if any (any thread; the window itself is
// only touched on the main thread).
[[nodiscard]] GtkWindow* overlay_window(std::string_view label);

// The "pill_expanded" payload, keys in order.
[[nodiscard]] std::string pill_expanded_payload(PillExpanded value);

}  // namespace qorda::overlay
