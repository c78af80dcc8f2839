// The window operations over GTK on the main thread, with the X11 side in platform/linux/window.
#include "overlay/window_ops.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <span>

#include "platform/linux/window.hpp"
#include "runtime/main_thread.hpp"
#include "utils/glib_ptr.hpp"
#include "utils/log.hpp"
#include "utils/png_decode.hpp"

namespace qorda::overlay {

namespace assets {
std::span<const std::uint8_t> window_icon_default_png();
std::span<const std::uint8_t> window_icon_ember_png();
}  // namespace assets

namespace {

constexpr std::string_view kTarget = "desktop_lib::platform::linux::window";
constexpr const char* kClickThroughKey = "qorda-click-through";
constexpr const char* kTitlebarCssKey = "qorda-titlebar-css";
constexpr const char* kNoHandleText = "the window has no X11 native handle";

// A reference held by a task for as long as it lives.
class WindowRef {
public:
    explicit WindowRef(GtkWindow* w) : window_(w ? GTK_WINDOW(g_object_ref(w)) : nullptr) {}
    GtkWindow* get() const { return window_.get(); }

private:
    glib::ObjectPtr<GtkWindow> window_;
};

// The window's X11 window, realising the widget when it has none yet.
GdkWindow* native_window(GtkWindow* window) {
    if (!window) return nullptr;
    GtkWidget* widget = GTK_WIDGET(window);
    if (!gtk_widget_get_realized(widget)) gtk_widget_realize(widget);
    GdkWindow* gdk = gtk_widget_get_window(widget);
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return nullptr;
    return gdk;
}

template <class F>
WindowResult run_window_task(GtkWindow* window, const char* dropped_text, F steps) {
    return runtime::run_on_main_thread_and_wait<void>(
        [ref = WindowRef(window), steps = std::move(steps)]() mutable -> WindowResult {
            GdkWindow* gdk = native_window(ref.get());
            if (!gdk) return std::unexpected(std::string(kNoHandleText));
            steps(ref.get(), gdk);
            return {};
        },
        dropped_text);
}

bool has_non_activating_style(GtkWindow* w) {
    return !gtk_window_get_accept_focus(w) && gtk_window_get_skip_taskbar_hint(w) &&
           gtk_window_get_skip_pager_hint(w) && gtk_window_get_type_hint(w) == GDK_WINDOW_TYPE_HINT_UTILITY &&
           g_object_get_data(G_OBJECT(w), "qorda-keep-above") != nullptr;
}

void keep_above(GtkWindow* w) {
    gtk_window_set_keep_above(w, TRUE);
    g_object_set_data(G_OBJECT(w), "qorda-keep-above", GINT_TO_POINTER(1));
}

// The window manager's frame follows the window's click-through.
void apply_frame_pass_through(GtkWindow* w) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return;
    gdk_display_flush(gdk_window_get_display(gdk));
    platform::set_frames_input_pass_through(gdk_x11_window_get_xid(gdk), overlay_is_click_through(w));
}

}  // namespace

WindowResult hide_overlay_on_main_thread(GtkWindow* window) {
    return run_window_task(window, "failed to hide overlay on main thread",
                           [](GtkWindow* w, GdkWindow*) { gtk_widget_hide(GTK_WIDGET(w)); });
}

WindowResult show_overlay_on_main_thread(GtkWindow* window) {
    return run_window_task(window, "failed to show overlay on main thread", [](GtkWindow* w, GdkWindow*) {
        // Mapped without taking the focus (no user time), above other windows.
        gtk_window_set_focus_on_map(w, FALSE);
        gtk_widget_show(GTK_WIDGET(w));
        keep_above(w);
        apply_frame_pass_through(w);
    });
}

void refresh_overlay_frame_input(GtkWindow* window) {
    if (window && gtk_widget_get_mapped(GTK_WIDGET(window))) apply_frame_pass_through(window);
}

WindowResult configure_overlay_non_activating_on_main_thread(GtkWindow* window) {
    return run_window_task(window, "failed to configure overlay as non-activating on main thread",
                           [](GtkWindow* w, GdkWindow* gdk) {
                               if (has_non_activating_style(w)) return;
                               gtk_window_set_accept_focus(w, FALSE);
                               gtk_window_set_focus_on_map(w, FALSE);
                               gtk_window_set_skip_taskbar_hint(w, TRUE);
                               gtk_window_set_skip_pager_hint(w, TRUE);
                               // GTK only takes a type hint before mapping; set it on the
                               // native window too for a window already shown.
                               if (!gtk_widget_get_mapped(GTK_WIDGET(w))) {
                                   gtk_window_set_type_hint(w, GDK_WINDOW_TYPE_HINT_UTILITY);
                               }
                               gdk_window_set_type_hint(gdk, GDK_WINDOW_TYPE_HINT_UTILITY);
                               keep_above(w);
                           });
}

WindowResult set_overlay_focusable_on_main_thread(GtkWindow* window, bool focusable) {
    return run_window_task(window, "failed to set overlay focusable on main thread",
                           [focusable](GtkWindow* w, GdkWindow* gdk) {
                               if (bool(gtk_window_get_accept_focus(w)) != focusable) {
                                   gtk_window_set_accept_focus(w, focusable);
                                   gtk_window_set_focus_on_map(w, focusable);
                                   keep_above(w);
                               }
                               if (focusable) {
                                   gdk_display_flush(gdk_window_get_display(gdk));
                                   platform::activate_window(gdk_x11_window_get_xid(gdk));
                               }
                           });
}

WindowResult set_overlay_click_through_on_main_thread(GtkWindow* window, bool click_through) {
    // Before the switch: remember who had the foreground, so the focus can be handed back later.
    if (!click_through) platform::previous_foreground_window().exchange(platform::foreground_window());
    return run_window_task(window, "failed to set overlay click through on main thread",
                           [click_through](GtkWindow* w, GdkWindow*) {
                               if (overlay_is_click_through(w) == click_through) return;
                               g_object_set_data(G_OBJECT(w), kClickThroughKey,
                                                 GINT_TO_POINTER(click_through ? 1 : 0));
                               if (click_through) {
                                   // An empty input shape: every pointer event falls through.
                                   cairo_region_t* empty = cairo_region_create();
                                   gtk_widget_input_shape_combine_region(GTK_WIDGET(w), empty);
                                   cairo_region_destroy(empty);
                               } else {
                                   gtk_widget_input_shape_combine_region(GTK_WIDGET(w), nullptr);
                               }
                               apply_frame_pass_through(w);
                               keep_above(w);
                           });
}

WindowResult surface_window_on_main_thread(GtkWindow* window) {
    return run_window_task(window, "failed to surface window on main thread",
                           [](GtkWindow* w, GdkWindow* gdk) {
                               gtk_window_deiconify(w);
                               gtk_widget_show(GTK_WIDGET(w));
                               // Raise through the above band and back, ending on top of the normal windows.
                               gtk_window_set_keep_above(w, TRUE);
                               gtk_window_set_keep_above(w, FALSE);
                               gtk_window_present(w);
                               gdk_display_flush(gdk_window_get_display(gdk));
                               platform::activate_window(gdk_x11_window_get_xid(gdk));
                           });
}

std::expected<std::uint32_t, std::string> parse_hex_color(std::string_view text) {
    auto fail = [&] { return std::unexpected("expected #RRGGBB, got " + std::string(text)); };
    std::string_view rest = text;
    while (!rest.empty() && rest.front() == '#') rest.remove_prefix(1);
    if (rest.size() != 6) return fail();
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::uint32_t channels[3];
    for (int i = 0; i < 3; ++i) {
        int hi = digit(rest[2 * i]), lo = digit(rest[2 * i + 1]);
        if (hi < 0 || lo < 0) return fail();
        channels[i] = static_cast<std::uint32_t>(hi * 16 + lo);
    }
    return channels[0] + channels[1] * 256 + channels[2] * 65536;
}

WindowResult apply_titlebar_colors_on_main_thread(GtkWindow* window, std::string_view caption,
                                                  std::string_view text, std::string_view border) {
    std::uint32_t colors[3];
    std::string_view texts[3] = {caption, text, border};
    for (int i = 0; i < 3; ++i) {
        auto parsed = parse_hex_color(texts[i]);
        if (!parsed) return std::unexpected(parsed.error());
        colors[i] = *parsed;
    }
    auto result = runtime::run_on_main_thread_and_wait<void>(
        [ref = WindowRef(window), colors]() mutable -> WindowResult {
            GtkWindow* w = ref.get();
            if (!native_window(w)) return std::unexpected(std::string(kNoHandleText));
            GtkWidget* bar = gtk_window_get_titlebar(w);
            if (!bar || !GTK_IS_HEADER_BAR(bar)) {
                // A window shown with the window manager's frame cannot change to a client-side
                // title bar; its colours stay the window manager's.
                log::debug(kTarget, "window has no header bar; title-bar colours left to the window manager");
                return {};
            }
            auto css_color = [](std::uint32_t c) {
                return fmt::format("#{:02x}{:02x}{:02x}", c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff);
            };
            std::string name = fmt::format("qorda-titlebar-{}", static_cast<const void*>(w));
            gtk_widget_set_name(bar, name.c_str());
            std::string css = fmt::format(
                "#{0} {{ background-image: none; background-color: {1}; color: {2}; "
                "border-bottom: 1px solid {3}; box-shadow: none; }}\n"
                "#{0} label, #{0} button {{ color: {2}; }}\n",
                name, css_color(colors[0]), css_color(colors[1]), css_color(colors[2]));
            GtkCssProvider* provider =
                static_cast<GtkCssProvider*>(g_object_get_data(G_OBJECT(w), kTitlebarCssKey));
            if (!provider) {
                provider = gtk_css_provider_new();
                gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(GTK_WIDGET(w)),
                                                          GTK_STYLE_PROVIDER(provider),
                                                          GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
                g_object_set_data_full(G_OBJECT(w), kTitlebarCssKey, provider, g_object_unref);
            }
            gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
            return {};
        },
        "receiving on a closed channel");
    return result;
}

void restore_overlay_focus() {
    platform::NativeWindowId previous = platform::previous_foreground_window().load();
    if (previous != 0) platform::activate_window(previous);
}

bool overlay_is_click_through(GtkWindow* window) {
    return g_object_get_data(G_OBJECT(window), kClickThroughKey) != nullptr &&
           GPOINTER_TO_INT(g_object_get_data(G_OBJECT(window), kClickThroughKey)) != 0;
}

}  // namespace qorda::overlay

namespace qorda::overlay {

WindowResult set_window_icon_for_theme(GtkWindow* window, std::string_view theme) {
    if (!window) return std::unexpected(std::string(kNoHandleText));
    std::span<const std::uint8_t> png =
        theme == "ember" ? assets::window_icon_ember_png() : assets::window_icon_default_png();
    auto image = png::decode_rgba(png);
    if (!image) return std::unexpected(image.error());
    const auto width = static_cast<int>(image->width);
    const auto height = static_cast<int>(image->height);
    glib::BytesPtr bytes(g_bytes_new(image->rgba.data(), image->rgba.size()));
    glib::ObjectPtr<GdkPixbuf> pixbuf(
        gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, width, height, width * 4));
    gtk_window_set_icon(window, pixbuf.get());  // takes its own reference
    return {};
}

}  // namespace qorda::overlay
