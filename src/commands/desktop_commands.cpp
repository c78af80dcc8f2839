// Desktop and device queries: the monitor under the cursor, the GPUs, the platform's fixed answers
// about what this desktop supports, the focused application, its text field, the screen context and
// the selection (blocking reads on the runtime's pool, two of them bounded by 2 s), the keyboard's
// language and the playback volume.
#include "commands/blocking.hpp"
#include "commands/families.hpp"
#include "platform/accessibility.hpp"
#include "platform/app_info.hpp"
#include "platform/keyboard_language.hpp"
#include "platform/linux/monitor.hpp"
#include "platform/system_volume.hpp"
#include "records/desktop.hpp"
#include "records/services.hpp"
#include "system/gpu.hpp"

#include <chrono>

namespace qorda::commands {
namespace {
constexpr std::chrono::seconds kQueryTimeout{2};
}  // namespace

std::expected<std::vector<GpuAdapterInfo>, std::string> list_gpus() {
    std::vector<GpuAdapterInfo> out;
    for (const gpu::GpuAdapterInfo& a : gpu::list_gpus())
        out.push_back({a.name, a.vendor, a.device, a.device_type, a.backend});
    return out;
}

std::expected<std::optional<MonitorInfo>, std::string> get_monitor_at_cursor() {
    return platform::get_monitor_at_cursor();
}

std::expected<ScreenInsets, std::string> get_screen_visible_area() {
    return platform::get_screen_visible_area();
}

std::expected<PermissionStatus, std::string> check_accessibility_permission() {
    return PermissionStatus{PermissionKind::Accessibility, PermissionState::Authorized, false};
}

std::expected<PermissionStatus, std::string> request_accessibility_permission() {
    return check_accessibility_permission();
}

std::expected<bool, std::string> supports_app_detection() { return true; }

std::expected<bool, std::string> check_app_location_writable() { return true; }

boost::asio::awaitable<std::expected<CurrentAppInfo, std::string>> get_current_app_info(
    std::shared_ptr<AppHandle> app) {
    // The work is named before the co_await: g++ 12 destroys a lambda temporary made inside a
    // co_await expression twice.
    auto work = [] { return platform::read_focused_app_info(); };
    auto done = co_await run_blocking_for(app->runtime(), kQueryTimeout, std::move(work));
    if (!done) co_return std::unexpected(std::string("get_current_app_info timed out"));
    if (!*done) co_return std::unexpected(done->error());
    if (!**done) co_return std::unexpected(platform::format_app_info_error((**done).error()));
    co_return std::move(***done);
}

boost::asio::awaitable<std::expected<TextFieldInfo, std::string>> get_text_field_info(
    std::shared_ptr<AppHandle> app) {
    auto work = [] { return platform::a11y::read_text_field_info(); };
    auto done = co_await run_blocking_for(app->runtime(), kQueryTimeout, std::move(work));
    if (!done) co_return std::unexpected(std::string("get_text_field_info timed out"));
    if (!*done) co_return std::unexpected(done->error());
    co_return std::move(**done);
}

boost::asio::awaitable<std::expected<ScreenContextResult, std::string>> get_screen_context(
    std::shared_ptr<AppHandle> app) {
    auto work = [] { return platform::a11y::collect_screen_context(); };
    auto done = co_await run_blocking(app->runtime(), std::move(work));
    if (!done) co_return std::unexpected(done.error());
    co_return ScreenContextResult{std::move(*done)};
}

boost::asio::awaitable<std::expected<std::optional<std::string>, std::string>> get_selected_text(
    std::shared_ptr<AppHandle> app) {
    auto work = [] { return platform::a11y::read_selected_text(); };
    auto done = co_await run_blocking(app->runtime(), std::move(work));
    if (!done) co_return std::unexpected(done.error());
    co_return std::move(*done);
}

std::expected<std::string, std::string> get_keyboard_language() { return platform::get_keyboard_language(); }

std::expected<double, std::string> get_system_volume() { return platform::get_system_volume(); }

std::expected<void, std::string> set_system_volume(double volume) {
    return platform::set_system_volume(volume);
}

void add_desktop_rows(std::vector<CommandRow>& r) {
    r.push_back(sync_command("list_gpus", list_gpus));
    r.push_back(sync_command("get_monitor_at_cursor", get_monitor_at_cursor));
    r.push_back(sync_command("get_screen_visible_area", get_screen_visible_area));
    r.push_back(sync_command("check_accessibility_permission", check_accessibility_permission));
    r.push_back(sync_command("request_accessibility_permission", request_accessibility_permission));
    r.push_back(sync_command("supports_app_detection", supports_app_detection));
    r.push_back(sync_command("check_app_location_writable", check_app_location_writable));
    r.push_back(async_command("get_current_app_info", get_current_app_info, app()));
    r.push_back(async_command("get_text_field_info", get_text_field_info, app()));
    r.push_back(async_command("get_screen_context", get_screen_context, app()));
    r.push_back(async_command("get_selected_text", get_selected_text, app()));
    r.push_back(sync_command("get_keyboard_language", get_keyboard_language));
    r.push_back(sync_command("get_system_volume", get_system_volume));
    r.push_back(sync_command("set_system_volume", set_system_volume, arg<double>("volume")));
}

}  // namespace qorda::commands
