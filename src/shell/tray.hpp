// The tray icon (id "main", tooltip "Rarova") and its menu: "Open Dashboard", "Install Update"
// (usable only while an update is signalled), a separator and "Quit Rarova". On Linux it is a
// StatusNotifierItem with an exported dbusmenu (libayatana-appindicator), so it needs the session bus.
// Everything here runs on the GTK main thread. Part of the shell: the commands reach it through
// the application handle's tray.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "records/desktop.hpp"

namespace qorda::shell {

// What the tray asks of the application.
struct TrayHost {
    // Bring the main window to the front when it exists; its result is not looked at.
    std::function<void()> surface_main_window;
    // End the event loop with this exit code (the application's exit handling runs).
    std::function<void(int)> request_exit;
    // Send an event with a JSON payload to every window of the front end.
    std::function<std::expected<void, std::string>(std::string_view event, std::string payload)> emit_to_all;
};

inline constexpr std::string_view kTrayId = "main";

// Builds the tray once; the host lives as long as the process. Fails when there is no session bus
// or a part of the tray cannot be made. A bus without a tray host is logged, not an error.
[[nodiscard]] std::expected<void, std::string> build_tray(TrayHost host);

// Whether the tray "main" exists.
[[nodiscard]] bool tray_exists();

void handle_tray_menu_event(std::string_view item_id);

enum class TrayIconEventKind { Click, DoubleClick, Enter, Move, Leave };
enum class MouseButton { Left, Right, Middle };
enum class MouseButtonState { Up, Down };
void handle_tray_icon_event(TrayIconEventKind kind, MouseButton button, MouseButtonState state);

// Switches the icon and the install item. "Tray icon not found" before the tray is built.
[[nodiscard]] std::expected<void, std::string> set_menu_icon(MenuIconVariant variant);

// The text shown beside the icon; none sets the empty text. Nothing when there is no tray.
[[nodiscard]] std::expected<void, std::string> set_tray_title(const std::optional<std::string>& title);

// The object path of the exported menu and the icon name in use (for tests and diagnostics).
[[nodiscard]] std::string tray_menu_object_path();
[[nodiscard]] std::string tray_icon_name();

}  // namespace qorda::shell
