// Command bodies over the window operations, the overlay state and the tray.
#include "overlay/commands.hpp"

#include "json/record.hpp"
#include "overlay/overlay.hpp"
#include "overlay/window_ops.hpp"
#include "platform/linux/monitor.hpp"
#include "utils/log.hpp"

namespace qorda::overlay {

namespace {

constexpr std::string_view kWindowTarget = "desktop_lib::platform::linux::window";

GtkWindow* gtk_of(commands::Window& window) { return static_cast<GtkWindow*>(window.native_window()); }

std::expected<std::shared_ptr<commands::Window>, std::string> main_window(App& app) {
    auto window = app->get_window("main");
    if (!window) return std::unexpected(std::string("main window not found"));
    return window;
}

}  // namespace

Done surface_window(commands::Window& window) {
    if (auto surfaced = surface_window_on_main_thread(gtk_of(window)); !surfaced) return surfaced;
    if (auto r = window.unminimize(); !r) log::error(kWindowTarget, "Failed to unminimize window: {}", r.error());
    if (auto r = window.show(); !r) log::error(kWindowTarget, "Failed to show window: {}", r.error());
    if (auto r = window.set_focus(); !r) log::error(kWindowTarget, "Failed to focus window: {}", r.error());
    return {};
}

Done set_phase(App app, std::string phase, Overlay state) {
    auto parsed = pill_phase_from_text(phase);
    if (!parsed) return std::unexpected("invalid phase: " + phase);
    state->set_phase(*parsed);
    return app->emit("overlay_phase", json::to_json(OverlayPhasePayload{*parsed}));
}

Done set_tray_title(App, std::optional<std::string> title) { return system::set_tray_title(title); }

Done set_menu_icon(App, system::MenuIconVariant variant) { return system::set_menu_icon(variant); }

Done set_window_icon(App app, std::string theme) {
    auto window = main_window(app);
    if (!window) return std::unexpected(window.error());
    return set_window_icon_for_theme(gtk_of(**window), theme);
}

Done set_titlebar_colors(App app, std::string caption, std::string text, std::string border) {
    auto window = main_window(app);
    if (!window) return std::unexpected(window.error());
    return apply_titlebar_colors_on_main_thread(gtk_of(**window), caption, text, border);
}

Done surface_main_window(App app) {
    auto window = main_window(app);
    if (!window) return std::unexpected(window.error());
    return surface_window(**window);
}

Done set_overlay_focusable(App app, bool focusable) {
    auto window = app->get_window(kPillLabel);
    if (!window) return {};
    return set_overlay_focusable_on_main_thread(gtk_of(*window), focusable);
}

Done set_overlay_window_visible(App app, std::string label, bool visible) {
    if (label != kPillLabel && label != kToastLabel) return std::unexpected("not an overlay window: " + label);
    auto window = app->get_window(label);
    if (!window) return {};
    return visible ? show_overlay_on_main_thread(gtk_of(*window)) : hide_overlay_on_main_thread(gtk_of(*window));
}

Done set_toast_overlay_click_through(App app, bool click_through) {
    auto window = app->get_window(kToastLabel);
    if (!window) return {};
    return set_overlay_click_through_on_main_thread(gtk_of(*window), click_through);
}

Done set_pill_hover_enabled(bool enabled, Overlay state) {
    state->set_hover_enabled(enabled);
    return {};
}

Done set_pill_window_size(App, PillWindowSize size, Overlay state) {
    state->set_pill_size(size);
    return {};
}

Done set_pill_visibility(App, std::string) { return {}; }
Done notify_pill_style_info(App, std::uint32_t, std::string) { return {}; }
Done sync_native_pill_assistant(App, std::string) { return {}; }
Done sync_compositor_hotkeys(App, std::vector<CompositorBinding>) { return {}; }

Done restore_overlay_focus_command() {
    restore_overlay_focus();
    return {};
}

std::expected<PermissionStatus, std::string> microphone_permission() {
    return PermissionStatus{PermissionKind::Microphone, PermissionState::Authorized, false};
}

std::expected<PermissionStatus, std::string> accessibility_permission() {
    return PermissionStatus{PermissionKind::Accessibility, PermissionState::Authorized, false};
}

std::expected<bool, std::string> platform_supports() { return true; }

std::expected<std::string, std::string> get_hotkey_strategy() { return std::string("listener"); }

std::expected<std::optional<MonitorInfo>, std::string> get_monitor_at_cursor_command() {
    return platform::get_monitor_at_cursor();
}

std::expected<ScreenInsets, std::string> get_screen_visible_area_command() {
    return platform::get_screen_visible_area();
}

}  // namespace qorda::overlay
