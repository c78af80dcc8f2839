// The application's command table: one row per command whose body exists, with its path and its
// arguments in the order they are read. A name that is not here is answered "Command X not found".
#include "commands/dispatcher.hpp"
#include "overlay/commands.hpp"

namespace qorda::commands {

const CommandTable& app_command_table() {
    namespace ov = qorda::overlay;
    static const CommandTable table(std::vector<CommandRow>{
        // Window, overlay and tray.
        sync_command("set_phase", ov::set_phase, app(), arg<std::string>("phase"), state<OverlayState>("overlayState")),
        sync_command("set_tray_title", ov::set_tray_title, app(), arg<std::optional<std::string>>("title")),
        sync_command("set_menu_icon", ov::set_menu_icon, app(), arg<system::MenuIconVariant>("variant")),
        sync_command("set_window_icon", ov::set_window_icon, app(), arg<std::string>("theme")),
        sync_command("set_titlebar_colors", ov::set_titlebar_colors, app(), arg<std::string>("caption"),
                     arg<std::string>("text"), arg<std::string>("border")),
        sync_command("surface_main_window", ov::surface_main_window, app()),
        sync_command("set_overlay_focusable", ov::set_overlay_focusable, app(), arg<bool>("focusable")),
        sync_command("set_overlay_window_visible", ov::set_overlay_window_visible, app(), arg<std::string>("label"),
                     arg<bool>("visible")),
        sync_command("set_toast_overlay_click_through", ov::set_toast_overlay_click_through, app(),
                     arg<bool>("clickThrough")),
        sync_command("set_pill_visibility", ov::set_pill_visibility, app(), arg<std::string>("visibility")),
        sync_command("set_pill_hover_enabled", ov::set_pill_hover_enabled, arg<bool>("enabled"),
                     state<OverlayState>("overlayState")),
        sync_command("set_pill_window_size", ov::set_pill_window_size, app(), arg<PillWindowSize>("size"),
                     state<OverlayState>("overlayState")),
        sync_command("notify_pill_style_info", ov::notify_pill_style_info, app(), arg<std::uint32_t>("count"),
                     arg<std::string>("name")),
        sync_command("sync_native_pill_assistant", ov::sync_native_pill_assistant, app(), arg<std::string>("payload")),
        sync_command("restore_overlay_focus", ov::restore_overlay_focus_command),
        // Fixed platform answers.
        sync_command("check_microphone_permission", ov::microphone_permission),
        sync_command("request_microphone_permission", ov::microphone_permission),
        sync_command("check_accessibility_permission", ov::accessibility_permission),
        sync_command("request_accessibility_permission", ov::accessibility_permission),
        sync_command("supports_app_detection", ov::platform_supports),
        sync_command("supports_paste_keybinds", ov::platform_supports),
        sync_command("check_app_location_writable", ov::platform_supports),
        sync_command("get_hotkey_strategy", ov::get_hotkey_strategy),
        sync_command("sync_compositor_hotkeys", ov::sync_compositor_hotkeys, app(),
                     arg<std::vector<CompositorBinding>>("bindings")),
        // The monitor under the cursor.
        sync_command("get_monitor_at_cursor", ov::get_monitor_at_cursor_command),
        sync_command("get_screen_visible_area", ov::get_screen_visible_area_command),
    });
    return table;
}

}  // namespace qorda::commands
