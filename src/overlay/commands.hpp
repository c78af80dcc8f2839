// The bodies of the window, overlay and tray commands and of the inline synchronous commands (fixed
// platform answers, pill settings, focus return, the monitor queries). The dispatcher's table calls
// them on the main thread with their arguments already read.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/app_handle.hpp"
#include "json/records/desktop.hpp"
#include "json/records/vocabulary.hpp"
#include "state/overlay.hpp"
#include "system/tray.hpp"

namespace qorda::overlay {

using App = std::shared_ptr<commands::AppHandle>;
using Overlay = std::shared_ptr<OverlayState>;
using Done = std::expected<void, std::string>;

// Window, overlay and tray commands.
Done set_phase(App app, std::string phase, Overlay state);
Done set_tray_title(App app, std::optional<std::string> title);
Done set_menu_icon(App app, system::MenuIconVariant variant);
Done set_window_icon(App app, std::string theme);
Done set_titlebar_colors(App app, std::string caption, std::string text, std::string border);
Done surface_main_window(App app);
Done set_overlay_focusable(App app, bool focusable);
Done set_overlay_window_visible(App app, std::string label, bool visible);
Done set_toast_overlay_click_through(App app, bool click_through);

// Pill settings: two stored for the tick, three read and dropped.
Done set_pill_hover_enabled(bool enabled, Overlay state);
Done set_pill_window_size(App app, PillWindowSize size, Overlay state);
Done set_pill_visibility(App app, std::string visibility);
Done notify_pill_style_info(App app, std::uint32_t count, std::string name);
Done sync_native_pill_assistant(App app, std::string payload);
Done sync_compositor_hotkeys(App app, std::vector<CompositorBinding> bindings);
Done restore_overlay_focus_command();

// Fixed platform answers.
std::expected<PermissionStatus, std::string> microphone_permission();
std::expected<PermissionStatus, std::string> accessibility_permission();
std::expected<bool, std::string> platform_supports();
std::expected<std::string, std::string> get_hotkey_strategy();

// The monitor under the cursor.
std::expected<std::optional<MonitorInfo>, std::string> get_monitor_at_cursor_command();
std::expected<ScreenInsets, std::string> get_screen_visible_area_command();

// Brings a window to the user: the native surfacing, then the shell's un-minimise, show and focus,
// each failure logged. Used by the command, the tray and the second-instance callback.
Done surface_window(commands::Window& window);

}  // namespace qorda::overlay
