// The tray over libayatana-appindicator. The two icons are compiled in and written, once checked to
// decode, into a private icon folder that the indicator is pointed at, since a StatusNotifierItem
// carries its icon by name.
#include "shell/tray.hpp"

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <algorithm>
#include <span>

#include "utils/boundary.hpp"
#include "utils/glib_ptr.hpp"
#include "utils/log.hpp"
#include "utils/paths.hpp"
#include "utils/png_decode.hpp"

namespace qorda::shell {

namespace assets {
std::span<const std::uint8_t> tray_default_png();
std::span<const std::uint8_t> tray_update_png();
}  // namespace assets

namespace {

constexpr std::string_view kTarget = "desktop_lib::system::tray";
constexpr const char* kIndicatorId = "main";  // the item and its menu are exported under this id
constexpr const char* kDefaultIconName = "rarova-tray-default";
constexpr const char* kUpdateIconName = "rarova-tray-update";

struct Tray {
    TrayHost host;
    AppIndicator* indicator = nullptr;
    glib::ObjectPtr<GtkWidget> menu;  // sunk: the tray holds it for the life of the process
    std::string icon_name;
};

Tray*& tray_slot() {
    static Tray* tray = nullptr;
    return tray;
}

// The install item, set once when the tray is built; later attempts are ignored.
GtkWidget*& install_update_menu_item() {
    static GtkWidget* item = nullptr;
    return item;
}

std::string gerror_text(const glib::ErrorPtr& error, const char* fallback) {
    return glib::message_or(error, fallback);
}

// Decodes the PNG to check it, as the icon must be an image the host can show.
std::expected<void, std::string> decode_icon(std::span<const std::uint8_t> png) {
    if (auto decoded = png::decode_rgba(png); !decoded) return std::unexpected(decoded.error());
    return {};
}

// Per user and, where there is one, per session: the runtime folder, else the cache.
std::string icon_folder() {
    auto base = paths::xdg_runtime_dir();
    if (!base) base = paths::xdg_cache_home();
    return (base.value_or("/tmp") / paths::kAppIdentifier / "tray-icons").string();
}

std::expected<void, std::string> write_icon(const std::string& folder, const char* name,
                                            std::span<const std::uint8_t> png) {
    std::string file = folder + "/" + name + ".png";
    glib::ErrorPtr error;
    if (!g_file_set_contents(file.c_str(), reinterpret_cast<const gchar*>(png.data()),
                             static_cast<gssize>(png.size()), glib::out(error))) {
        return std::unexpected(gerror_text(error, "the tray icon could not be written"));
    }
    return {};
}

void menu_item_activated_cb(GtkMenuItem*, gpointer id) {
    guarded("tray menu", [id] { handle_tray_menu_event(static_cast<const char*>(id)); });
}

GtkWidget* add_item(GtkWidget* menu, const char* label, const char* id, bool enabled) {
    GtkWidget* item = gtk_menu_item_new_with_label(label);
    gtk_widget_set_sensitive(item, enabled);
    g_signal_connect(item, "activate", G_CALLBACK(menu_item_activated_cb), const_cast<char*>(id));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    return item;
}

bool tray_host_present(GDBusConnection* bus) {
    glib::VariantPtr reply(g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
        2000, nullptr, nullptr));
    if (!reply) return false;
    gboolean present = FALSE;
    g_variant_get(reply.get(), "(b)", &present);
    return present;
}

}  // namespace

std::expected<void, std::string> build_tray(TrayHost host) {
    if (tray_slot()) return {};
    glib::ErrorPtr error;
    glib::ObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, glib::out(error)));
    if (!bus) return std::unexpected("failed to connect to the session bus: " + gerror_text(error, "no bus"));
    const bool host_present = tray_host_present(bus.get());
    bus.reset();

    if (auto decoded = decode_icon(assets::tray_default_png()); !decoded) return decoded;
    std::string folder = icon_folder();
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
        return std::unexpected("failed to create the tray icon folder " + folder);
    }
    if (auto w = write_icon(folder, kDefaultIconName, assets::tray_default_png()); !w) return w;
    if (auto w = write_icon(folder, kUpdateIconName, assets::tray_update_png()); !w) return w;

    auto tray = std::make_unique<Tray>(Tray{std::move(host)});
    tray->menu.reset(GTK_WIDGET(g_object_ref_sink(gtk_menu_new())));
    GtkWidget* menu = tray->menu.get();
    add_item(menu, "Open Dashboard", "open-dashboard", true);
    GtkWidget* install = add_item(menu, "Install Update", "install-update", false);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
    add_item(menu, "Quit Rarova", "quit-qorda", true);
    gtk_widget_show_all(menu);
    if (!install_update_menu_item()) install_update_menu_item() = install;

    tray->indicator = app_indicator_new_with_path(kIndicatorId, kDefaultIconName,
                                                  APP_INDICATOR_CATEGORY_APPLICATION_STATUS, folder.c_str());
    if (!tray->indicator) return std::unexpected(std::string("failed to create the tray icon"));
    tray->icon_name = kDefaultIconName;
    app_indicator_set_title(tray->indicator, "Rarova");  // the hosts show the title as the tooltip
    app_indicator_set_menu(tray->indicator, GTK_MENU(menu));
    app_indicator_set_status(tray->indicator, APP_INDICATOR_STATUS_ACTIVE);
    tray_slot() = tray.release();  // lives as long as the process
    if (!host_present) {
        log::warn(kTarget, "No tray host on the session bus; the tray icon is not shown until one appears");
    }
    return {};
}

bool tray_exists() { return tray_slot() != nullptr; }

void handle_tray_menu_event(std::string_view item_id) {
    Tray* tray = tray_slot();
    if (!tray) return;
    if (item_id == "quit-qorda") {
        if (tray->host.request_exit) tray->host.request_exit(0);
    } else if (item_id == "open-dashboard") {
        if (tray->host.surface_main_window) tray->host.surface_main_window();
    } else if (item_id == "install-update") {
        if (!tray->host.emit_to_all) return;
        if (auto emitted = tray->host.emit_to_all("tray-install-update", "null"); !emitted) {
            log::error(kTarget, "Failed to emit install-update event: {}", emitted.error());
        }
    }
}

void handle_tray_icon_event(TrayIconEventKind kind, MouseButton button, MouseButtonState state) {
    Tray* tray = tray_slot();
    if (!tray || kind != TrayIconEventKind::Click || button != MouseButton::Left ||
        state != MouseButtonState::Up) {
        return;
    }
    if (tray->host.surface_main_window) tray->host.surface_main_window();
}

std::expected<void, std::string> set_menu_icon(MenuIconVariant variant) {
    Tray* tray = tray_slot();
    if (!tray) return std::unexpected(std::string("Tray icon not found"));
    const bool update = variant == MenuIconVariant::Update;
    if (auto decoded = decode_icon(update ? assets::tray_update_png() : assets::tray_default_png());
        !decoded) {
        return decoded;
    }
    const char* name = update ? kUpdateIconName : kDefaultIconName;
    app_indicator_set_icon_full(tray->indicator, name, update ? "Rarova, update available" : "Rarova");
    // Once per change (the page sets it after every periodic check).
    if (tray->icon_name != name) log::info(kTarget, "Tray icon set to {}", name);
    tray->icon_name = name;
    if (GtkWidget* item = install_update_menu_item()) gtk_widget_set_sensitive(item, update);
    return {};
}

std::expected<void, std::string> set_tray_title(const std::optional<std::string>& title) {
    Tray* tray = tray_slot();
    if (!tray) return {};
    app_indicator_set_label(tray->indicator, title ? title->c_str() : "", "");
    return {};
}

std::string tray_menu_object_path() {
    Tray* tray = tray_slot();
    if (!tray) return {};
    // The indicator exports its item and menu under its id, with '-' made '_' for the path.
    std::string id = kIndicatorId;
    std::replace(id.begin(), id.end(), '-', '_');
    return "/org/ayatana/NotificationItem/" + id + "/Menu";
}

std::string tray_icon_name() {
    Tray* tray = tray_slot();
    return tray ? tray->icon_name : std::string();
}

}  // namespace qorda::shell
