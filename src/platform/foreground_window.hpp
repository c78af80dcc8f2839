// The foreground window's class and title, for the record of where text went.
#pragma once

#include <optional>
#include <string>

namespace qorda::platform {

struct ForegroundWindowInfo {
    // The X11 WM_CLASS class part (for instance "Gnome-terminal"); absent when unreadable.
    std::optional<std::string> class_name;
    // The window's title; absent when it has none.
    std::optional<std::string> title;
};

// Both absent when no window is in the foreground or no display can be opened.
[[nodiscard]] ForegroundWindowInfo read_foreground_window_info();

}  // namespace qorda::platform
