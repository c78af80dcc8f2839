// Windows, overlays and the tray: the command bodies over the window operations, the overlay state
// and the tray, and their rows. Every one runs on the main thread with its arguments already read.
#include "commands/families.hpp"
#include "json/record.hpp"
#include "overlay/overlay.hpp"
#include "overlay/window_ops.hpp"
#include "records/desktop.hpp"
#include "state/overlay.hpp"
#include "utils/log.hpp"

namespace qorda::commands {
namespace {

using App = std::shared_ptr<AppHandle>;
using Overlay = std::shared_ptr<OverlayState>;
using Done = std::expected<void, std::string>;

constexpr std::string_view kWindowTarget = "desktop_lib::platform::linux::window";

GtkWindow* gtk_of(Window& window) { return static_cast<GtkWindow*>(window.native_window()); }

std::expected<std::shared_ptr<Window>, std::string> main_window(App& app) {
    auto window = app->get_window("main");
    if (!window) return std::unexpected(std::string("main window not found"));
    return window;
}

// Brings a window to the user: the native surfacing, then the shell's un-minimise, show and focus,
// each failure logged.
Done surface_window(Window& window) {
    if (auto surfaced = overlay::surface_window_on_main_thread(gtk_of(window)); !surfaced) return surfaced;
    if (auto r = window.unminimize(); !r)
        log::error(kWindowTarget, "Failed to unminimize window: {}", r.error());
    if (auto r = window.show(); !r) log::error(kWindowTarget, "Failed to show window: {}", r.error());
    if (auto r = window.set_focus(); !r) log::error(kWindowTarget, "Failed to focus window: {}", r.error());
    return {};
}

}  // namespace

Done set_phase(App app, std::string phase, Overlay state) {
    auto parsed = pill_phase_from_text(phase);
    if (!parsed) return std::unexpected("invalid phase: " + phase);
    state->set_phase(*parsed);
    // One line per call, so a whole-program run can follow the pill from the log.
    log::debug(kWindowTarget, "overlay_phase {}", phase);
    return app->emit("overlay_phase", json::to_json(OverlayPhasePayload{*parsed}));
}

Done set_tray_title(App app, std::optional<std::string> title) {
    Tray* tray = app->tray();
    if (!tray) return {};
    return tray->set_tray_title(title);
}

Done set_menu_icon(App app, MenuIconVariant variant) {
    Tray* tray = app->tray();
    if (!tray) return std::unexpected(std::string("Tray icon not found"));
    return tray->set_menu_icon(variant);
}

Done set_window_icon(App app, std::string theme) {
    auto window = main_window(app);
    if (!window) return std::unexpected(window.error());
    return overlay::set_window_icon_for_theme(gtk_of(**window), theme);
}

Done set_titlebar_colors(App app, std::string caption, std::string text, std::string border) {
    auto window = main_window(app);
    if (!window) return std::unexpected(window.error());
    return overlay::apply_titlebar_colors_on_main_thread(gtk_of(**window), caption, text, border);
}

Done surface_main_window(App app) {
    // One line per call, so a whole-program run sees the window surfaced after an update's restart.
    log::debug(kWindowTarget, "surface_main_window");
    auto window = main_window(app);
    if (!window) return std::unexpected(window.error());
    return surface_window(**window);
}

Done set_overlay_focusable(App app, bool focusable) {
    auto window = app->get_window(overlay::kPillLabel);
    if (!window) return {};
    return overlay::set_overlay_focusable_on_main_thread(gtk_of(*window), focusable);
}

Done set_overlay_window_visible(App app, std::string label, bool visible) {
    if (label != overlay::kPillLabel && label != overlay::kToastLabel)
        return std::unexpected("not an overlay window: " + label);
    auto window = app->get_window(label);
    if (!window) return {};
    return visible ? overlay::show_overlay_on_main_thread(gtk_of(*window))
                   : overlay::hide_overlay_on_main_thread(gtk_of(*window));
}

Done set_toast_overlay_click_through(App app, bool click_through) {
    auto window = app->get_window(overlay::kToastLabel);
    if (!window) return {};
    return overlay::set_overlay_click_through_on_main_thread(gtk_of(*window), click_through);
}

// Pill settings: two stored for the tick, three read and dropped.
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

Done restore_overlay_focus() {
    overlay::restore_overlay_focus();
    return {};
}

void add_window_rows(std::vector<CommandRow>& r) {
    r.push_back(sync_command("set_phase", set_phase, app(), arg<std::string>("phase"),
                             state<OverlayState>("overlayState")));
    r.push_back(
        sync_command("set_tray_title", set_tray_title, app(), arg<std::optional<std::string>>("title")));
    r.push_back(sync_command("set_menu_icon", set_menu_icon, app(), arg<MenuIconVariant>("variant")));
    r.push_back(sync_command("set_window_icon", set_window_icon, app(), arg<std::string>("theme")));
    r.push_back(sync_command("set_titlebar_colors", set_titlebar_colors, app(), arg<std::string>("caption"),
                             arg<std::string>("text"), arg<std::string>("border")));
    r.push_back(sync_command("surface_main_window", surface_main_window, app()));
    r.push_back(sync_command("set_overlay_focusable", set_overlay_focusable, app(), arg<bool>("focusable")));
    r.push_back(sync_command("set_overlay_window_visible", set_overlay_window_visible, app(),
                             arg<std::string>("label"), arg<bool>("visible")));
    r.push_back(sync_command("set_toast_overlay_click_through", set_toast_overlay_click_through, app(),
                             arg<bool>("clickThrough")));
    r.push_back(
        sync_command("set_pill_visibility", set_pill_visibility, app(), arg<std::string>("visibility")));
    r.push_back(sync_command("set_pill_hover_enabled", set_pill_hover_enabled, arg<bool>("enabled"),
                             state<OverlayState>("overlayState")));
    r.push_back(sync_command("set_pill_window_size", set_pill_window_size, app(), arg<PillWindowSize>("size"),
                             state<OverlayState>("overlayState")));
    r.push_back(sync_command("notify_pill_style_info", notify_pill_style_info, app(),
                             arg<std::uint32_t>("count"), arg<std::string>("name")));
    r.push_back(sync_command("sync_native_pill_assistant", sync_native_pill_assistant, app(),
                             arg<std::string>("payload")));
    r.push_back(sync_command("restore_overlay_focus", restore_overlay_focus));
}

}  // namespace qorda::commands
