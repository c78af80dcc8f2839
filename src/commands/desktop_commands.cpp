// Desktop and device queries: the monitor under the cursor, the GPUs, and the platform's fixed
// answers about what this desktop supports.
#include "commands/families.hpp"
#include "platform/linux/monitor.hpp"
#include "records/desktop.hpp"
#include "records/services.hpp"
#include "system/gpu.hpp"

namespace qorda::commands {

std::expected<std::vector<GpuAdapterInfo>, std::string> list_gpus() {
    std::vector<GpuAdapterInfo> out;
    for (const gpu::GpuAdapterInfo& a : gpu::list_gpus())
        out.push_back({a.name, a.vendor, a.device, a.device_type, a.backend});
    return out;
}

std::expected<std::optional<MonitorInfo>, std::string> get_monitor_at_cursor() {
    return platform::get_monitor_at_cursor();
}

std::expected<ScreenInsets, std::string> get_screen_visible_area() { return platform::get_screen_visible_area(); }

std::expected<PermissionStatus, std::string> check_accessibility_permission() {
    return PermissionStatus{PermissionKind::Accessibility, PermissionState::Authorized, false};
}

std::expected<PermissionStatus, std::string> request_accessibility_permission() {
    return check_accessibility_permission();
}

std::expected<bool, std::string> supports_app_detection() { return true; }

std::expected<bool, std::string> check_app_location_writable() { return true; }

void add_desktop_rows(std::vector<CommandRow>& r) {
    r.push_back(sync_command("list_gpus", list_gpus));
    r.push_back(sync_command("get_monitor_at_cursor", get_monitor_at_cursor));
    r.push_back(sync_command("get_screen_visible_area", get_screen_visible_area));
    r.push_back(sync_command("check_accessibility_permission", check_accessibility_permission));
    r.push_back(sync_command("request_accessibility_permission", request_accessibility_permission));
    r.push_back(sync_command("supports_app_detection", supports_app_detection));
    r.push_back(sync_command("check_app_location_writable", check_app_location_writable));
}

}  // namespace qorda::commands
