// Window operations carried out on the GTK main thread for callers on any thread (the overlay tick)
// or on the main thread itself (set-up, tray handlers, commands), each waiting for its one result:
// hide, show without activation, the non-activating overlay style, focusable, click-through (which
// records the foreground window first), surface, and the main window's title-bar colours.
//
// On X11: the non-activating style is accept-focus off, a utility type hint, skip-taskbar/pager and
// keep-above; click-through is an empty input shape; the foreground window is EWMH's active window;
// the title-bar colours style a client-side GtkHeaderBar through CSS.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

typedef struct _GtkWindow GtkWindow;

namespace qorda::overlay {

using WindowResult = std::expected<void, std::string>;

[[nodiscard]] WindowResult hide_overlay_on_main_thread(GtkWindow* window);
[[nodiscard]] WindowResult show_overlay_on_main_thread(GtkWindow* window);
[[nodiscard]] WindowResult configure_overlay_non_activating_on_main_thread(GtkWindow* window);
[[nodiscard]] WindowResult set_overlay_focusable_on_main_thread(GtkWindow* window, bool focusable);
[[nodiscard]] WindowResult set_overlay_click_through_on_main_thread(GtkWindow* window, bool click_through);
[[nodiscard]] WindowResult surface_window_on_main_thread(GtkWindow* window);
[[nodiscard]] WindowResult apply_titlebar_colors_on_main_thread(GtkWindow* window, std::string_view caption,
                                                                std::string_view text,
                                                                std::string_view border);

// "#RRGGBB" (any number of leading '#', hex digits of either case) as red + green * 256 + blue * 65536.
[[nodiscard]] std::expected<std::uint32_t, std::string> parse_hex_color(std::string_view text);

// Brings the window recorded when an overlay last stopped being click-through to the foreground;
// nothing when none was recorded. The window manager's answer is not looked at.
void restore_overlay_focus();

// Sets the main window's icon: exactly "ember" selects the ember icon, anything else the default one.
// The decoder's error text when the image cannot be read. Main thread.
[[nodiscard]] WindowResult set_window_icon_for_theme(GtkWindow* window, std::string_view theme);

// Applies the window's click-through to the window manager's frame around it, which appears only
// after mapping. Main thread only; the overlay tick calls it when it places the overlays.
void refresh_overlay_frame_input(GtkWindow* window);

// What the click-through switch last set on the window (main thread only; for callers and tests).
[[nodiscard]] bool overlay_is_click_through(GtkWindow* window);

}  // namespace qorda::overlay
