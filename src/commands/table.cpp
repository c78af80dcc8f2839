// The application's command table: one row per command whose body exists, with its path and its
// arguments in the order they are read. A name that is not here is answered "Command X not found".
#include "commands/dispatcher.hpp"
#include "commands/families.hpp"
#include "commands/storage_commands.hpp"
#include "json/records.hpp"
#include "overlay/commands.hpp"
#include "system/gpu.hpp"

namespace qorda::commands {
namespace {

std::expected<std::vector<GpuAdapterInfo>, std::string> list_gpus() {
    std::vector<GpuAdapterInfo> out;
    for (const gpu::GpuAdapterInfo& a : gpu::list_gpus()) out.push_back({a.name, a.vendor, a.device, a.device_type, a.backend});
    return out;
}

std::vector<CommandRow> rows() {
    std::vector<CommandRow> r;
    // Desktop and device queries.
    r.push_back(sync_command("list_gpus", list_gpus));
    // Files kept for the front end.
    r.push_back(sync_command("storage_exists_many", storage_exists_many, app(), arg<std::vector<std::string>>("paths")));
    r.push_back(sync_command("storage_upload_data", storage_upload_data, app(), arg<StorageUploadArgs>("args")));
    r.push_back(sync_command("storage_get_download_url", storage_get_download_url, app(), arg<std::string>("path")));
    namespace ov = qorda::overlay;
    // Window, overlay and tray.
    r.push_back(sync_command("set_phase", ov::set_phase, app(), arg<std::string>("phase"), state<OverlayState>("overlayState")));
    r.push_back(sync_command("set_tray_title", ov::set_tray_title, app(), arg<std::optional<std::string>>("title")));
    r.push_back(sync_command("set_menu_icon", ov::set_menu_icon, app(), arg<system::MenuIconVariant>("variant")));
    r.push_back(sync_command("set_window_icon", ov::set_window_icon, app(), arg<std::string>("theme")));
    r.push_back(sync_command("set_titlebar_colors", ov::set_titlebar_colors, app(), arg<std::string>("caption"), arg<std::string>("text"), arg<std::string>("border")));
    r.push_back(sync_command("surface_main_window", ov::surface_main_window, app()));
    r.push_back(sync_command("set_overlay_focusable", ov::set_overlay_focusable, app(), arg<bool>("focusable")));
    r.push_back(sync_command("set_overlay_window_visible", ov::set_overlay_window_visible, app(), arg<std::string>("label"), arg<bool>("visible")));
    r.push_back(sync_command("set_toast_overlay_click_through", ov::set_toast_overlay_click_through, app(), arg<bool>("clickThrough")));
    r.push_back(sync_command("set_pill_visibility", ov::set_pill_visibility, app(), arg<std::string>("visibility")));
    r.push_back(sync_command("set_pill_hover_enabled", ov::set_pill_hover_enabled, arg<bool>("enabled"), state<OverlayState>("overlayState")));
    r.push_back(sync_command("set_pill_window_size", ov::set_pill_window_size, app(), arg<PillWindowSize>("size"), state<OverlayState>("overlayState")));
    r.push_back(sync_command("notify_pill_style_info", ov::notify_pill_style_info, app(), arg<std::uint32_t>("count"), arg<std::string>("name")));
    r.push_back(sync_command("sync_native_pill_assistant", ov::sync_native_pill_assistant, app(), arg<std::string>("payload")));
    r.push_back(sync_command("restore_overlay_focus", ov::restore_overlay_focus_command));
    // Fixed platform answers.
    r.push_back(sync_command("check_microphone_permission", ov::microphone_permission));
    r.push_back(sync_command("request_microphone_permission", ov::microphone_permission));
    r.push_back(sync_command("check_accessibility_permission", ov::accessibility_permission));
    r.push_back(sync_command("request_accessibility_permission", ov::accessibility_permission));
    r.push_back(sync_command("supports_app_detection", ov::platform_supports));
    r.push_back(sync_command("supports_paste_keybinds", ov::platform_supports));
    r.push_back(sync_command("check_app_location_writable", ov::platform_supports));
    r.push_back(sync_command("get_hotkey_strategy", ov::get_hotkey_strategy));
    r.push_back(sync_command("sync_compositor_hotkeys", ov::sync_compositor_hotkeys, app(), arg<std::vector<CompositorBinding>>("bindings")));
    // The monitor under the cursor.
    r.push_back(sync_command("get_monitor_at_cursor", ov::get_monitor_at_cursor_command));
    r.push_back(sync_command("get_screen_visible_area", ov::get_screen_visible_area_command));
    add_transcription_rows(r);
    return r;
}

}  // namespace

const CommandTable& app_command_table() {
    static const CommandTable table(rows());
    return table;
}

}  // namespace qorda::commands
