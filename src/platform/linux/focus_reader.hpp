// The X11 focus reader: the foreground window's process, title and icon. The window is the window
// manager's _NET_ACTIVE_WINDOW, or the input focus's top-level window when no window manager names
// one; the process comes from _NET_WM_PID and procfs, the icon from _NET_WM_ICON.
#pragma once

#include "platform/app_info.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace qorda::platform::x11 {

// Polls every `interval` until a foreground window can be described or `deadline` has passed
// (then nothing). The icon is the _NET_WM_ICON image closest to `icon_size` (the smallest at least
// that large, else the largest), converted from ARGB to RGBA.
[[nodiscard]] std::expected<std::optional<FocusedWindow>, FocusFailure> read_focused_window(
    std::uint32_t icon_size, std::chrono::milliseconds interval,
    std::chrono::steady_clock::duration deadline);

// The foreground window: _NET_ACTIVE_WINDOW, else the input focus's top-level; None when neither.
[[nodiscard]] unsigned long foreground(struct _XDisplay* display);
// _NET_WM_NAME, else WM_NAME.
[[nodiscard]] std::optional<std::string> window_title(struct _XDisplay* display, unsigned long window);

// The process of the foreground window (its _NET_WM_PID), nothing when unknown.
[[nodiscard]] std::optional<std::uint32_t> foreground_window_pid();

}  // namespace qorda::platform::x11
