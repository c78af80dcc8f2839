// The floor of the start-up bench: the least a GTK 3 + WebKitGTK program does to put a web page on
// screen, built the way our shell builds its window (a website data manager under the data and
// cache folders, hardware acceleration off, one small page served from memory on a custom scheme),
// and nothing else: no database, no tray, no overlays, no children of its own. Its window is
// titled like the program's main window so the bench finds both the same way. It runs until it is
// killed.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <string>

namespace {

constexpr const char* kPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Rarova</title>"
    "<style>body{margin:0;background:#121212;color:#eee;font:16px sans-serif}</style></head>"
    "<body><p>Floor</p></body></html>";

void page_scheme_cb(WebKitURISchemeRequest* request, gpointer) {
    GInputStream* stream =
        g_memory_input_stream_new_from_data(kPage, static_cast<gssize>(std::strlen(kPage)), nullptr);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(std::strlen(kPage)), "text/html");
    g_object_unref(stream);
}

std::string folder(const char* variable, const char* fallback_under_home) {
    if (const char* v = g_getenv(variable); v && *v) return v;
    return std::string(g_get_home_dir()) + "/" + fallback_under_home;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    const std::string data = folder("XDG_DATA_HOME", ".local/share") + "/qorda-floor/webview";
    const std::string cache = folder("XDG_CACHE_HOME", ".cache") + "/qorda-floor/webview";
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    webkit_web_context_register_uri_scheme(context, "floor", page_scheme_cb, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                          "floor");

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Rarova");
    gtk_window_set_default_size(GTK_WINDOW(window), 900, 610);
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    GtkWidget* view =
        GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
    g_object_unref(settings);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "floor://localhost/index.html");
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
