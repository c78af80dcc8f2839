// Overlay creation, placement and the overlay tick.
#include "overlay/overlay.hpp"

#include <gtk/gtk.h>

#include <pthread.h>
#include <cmath>
#include <map>
#include <mutex>
#include <thread>

#include "json/record.hpp"
#include "overlay/window_ops.hpp"
#include "platform/linux/monitor.hpp"
#include "records/desktop.hpp"
#include "runtime/main_thread.hpp"
#include "utils/boundary.hpp"
#include "utils/log.hpp"

namespace qorda::overlay {

namespace {

constexpr std::string_view kTarget = "desktop_lib::overlay";

// The overlays this module made; an entry goes when its window is destroyed.
struct Registry {
    std::mutex mutex;
    std::map<std::string, GtkWindow*, std::less<>> windows;
};

Registry& registry() {
    static Registry r;
    return r;
}

void forget_window_cb(GtkWidget* widget, gpointer) {
    guarded("overlay window destroyed", [widget] {
        std::lock_guard lock(registry().mutex);
        std::erase_if(registry().windows,
                      [&](const auto& entry) { return GTK_WIDGET(entry.second) == widget; });
    });
}

void remember_window(std::string_view label, GtkWindow* window) {
    {
        std::lock_guard lock(registry().mutex);
        registry().windows[std::string(label)] = window;
    }
    g_signal_connect(window, "destroy", G_CALLBACK(forget_window_cb), nullptr);
}

// Physical pixels to GTK's units (GDK's own integer scale; 1 unless GDK_SCALE says otherwise).
int to_gtk_units(GtkWindow* w, double physical) {
    int g = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(w)));
    return static_cast<int>(std::lround(physical / g));
}

// A window that is not resizable takes the size it requests, so the request is the size.
void resize_physical(GtkWindow* w, LogicalSize size, double scale) {
    int width = std::max(1, to_gtk_units(w, size.width * scale));
    int height = std::max(1, to_gtk_units(w, size.height * scale));
    gtk_widget_set_size_request(GTK_WIDGET(w), width, height);
    gtk_window_resize(w, width, height);
}

void move_physical(GtkWindow* w, PhysicalPoint p) {
    gtk_window_move(w, to_gtk_units(w, p.x), to_gtk_units(w, p.y));
}

// The window options every overlay has, applied again here so they hold whatever the shell's
// builder left at its defaults. The visual can only change before the window is realised.
void apply_overlay_options(GtkWindow* w) {
    gtk_window_set_resizable(w, FALSE);
    gtk_window_set_decorated(w, FALSE);
    gtk_window_set_skip_taskbar_hint(w, TRUE);
    gtk_window_set_skip_pager_hint(w, TRUE);
    gtk_window_set_keep_above(w, TRUE);
    gtk_window_set_keep_below(w, FALSE);
    gtk_window_set_accept_focus(w, FALSE);
    gtk_window_set_focus_on_map(w, FALSE);
    GtkWidget* widget = GTK_WIDGET(w);
    if (!gtk_widget_get_realized(widget)) {
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget))) {
            gtk_widget_set_visual(widget, rgba);
        }
        gtk_widget_set_app_paintable(widget, TRUE);
    }
}

std::expected<void, std::string> create_overlay(OverlayHost& host, std::string_view label, LogicalSize size,
                                                bool toast) {
    if (host.find_window(label)) return {};
    OverlayWindowSpec spec;
    spec.label = std::string(label);
    spec.url = fmt::format("index.html?{}=1", label);
    double width = 1920, height = 1080, scale = 1;
    if (auto primary = platform::get_primary_monitor(); primary && primary->scale_factor > 0) {
        scale = primary->scale_factor;
        width = primary->width / scale;
        height = primary->height / scale;
    }
    spec.size = size;
    spec.scale = scale;
    spec.x = (width - size.width) * 0.5;
    spec.y = toast ? height - size.height - 112 : height * 0.75;
    auto built = host.build_overlay_window(spec);
    if (!built) return std::unexpected(built.error());
    GtkWindow* window = *built;
    apply_overlay_options(window);
    resize_physical(window, size, scale);
    move_physical(window, {to_physical_coordinate(spec.x * scale), to_physical_coordinate(spec.y * scale)});
    remember_window(label, window);
    if (auto styled = configure_overlay_non_activating_on_main_thread(window); !styled) {
        log::error(kTarget, "Failed to configure {} as non-activating: {}", label, styled.error());
    }
    return {};
}

}  // namespace

GtkWindow* overlay_window(std::string_view label) {
    std::lock_guard lock(registry().mutex);
    auto it = registry().windows.find(label);
    return it == registry().windows.end() ? nullptr : it->second;
}

std::string pill_expanded_payload(PillExpanded value) {
    return json::to_json(PillExpandedPayload{value.expanded, value.hovered});
}

std::expected<void, std::string> create_pill_overlay(OverlayHost& host) {
    return create_overlay(host, kPillLabel, kPillSizes[0], false);
}

std::expected<void, std::string> create_toast_overlay(OverlayHost& host) {
    return create_overlay(host, kToastLabel, kToastSize, true);
}

std::expected<void, std::string> create_overlay_windows(OverlayHost& host) {
    if (auto pill = create_pill_overlay(host); !pill) return pill;
    return create_toast_overlay(host);
}

void update_overlay_layout(OverlayHost& host, const OverlayState& state, OverlayTickState& tick,
                           platform::MonitorWatch& monitors) {
    std::optional<MonitorSample> sample;
    double scale = 1;
    if (auto m = monitors.monitor_at_cursor()) {
        sample = MonitorSample{m->visible_x,    m->visible_y, m->visible_width, m->visible_height,
                               m->scale_factor, m->cursor_x,  m->cursor_y};
        scale = m->scale_factor;
    }
    StateBytes bytes{state.phase.load(std::memory_order_relaxed),
                     state.hover_enabled.load(std::memory_order_relaxed),
                     state.pill_size.load(std::memory_order_relaxed)};
    const bool pill_exists = overlay_window(kPillLabel) != nullptr;
    const bool toast_exists = overlay_window(kToastLabel) != nullptr;
    TickActions actions = plan_overlay_tick(tick, sample, bytes, pill_exists, toast_exists, Clock::now());

    if (actions.pill_resize || actions.pill_position || actions.toast_position) {
        // One visit to the main thread for the moves; their failures are ignored.
        (void)runtime::run_on_main_thread_and_wait<void>(
            [actions, scale]() -> std::expected<void, std::string> {
                if (GtkWindow* pill = overlay_window(kPillLabel)) {
                    if (actions.pill_resize) resize_physical(pill, *actions.pill_resize, scale);
                    if (actions.pill_position) move_physical(pill, *actions.pill_position);
                }
                if (GtkWindow* toast = overlay_window(kToastLabel); toast && actions.toast_position) {
                    move_physical(toast, *actions.toast_position);
                }
                // By now the window manager has framed the overlays: their frames follow the
                // click-through too.
                for (std::string_view label : {kPillLabel, kToastLabel})
                    refresh_overlay_frame_input(overlay_window(label));
                return {};
            },
            "failed to place overlays on main thread");
    }
    if (actions.pill_click_through) {
        if (GtkWindow* pill = overlay_window(kPillLabel)) {
            (void)set_overlay_click_through_on_main_thread(pill, *actions.pill_click_through);
        }
    }
    if (actions.emit) (void)host.emit_to_all("pill_expanded", pill_expanded_payload(*actions.emit));
}

void run_overlay_tick_loop(OverlayHost& host, const OverlayState& state, std::stop_token stop) {
    OverlayTickState tick;
    // The monitors change rarely and the pointer rests most of the time: the watch asks the server
    // only after it reported a change.
    platform::MonitorWatch monitors;
    while (!stop.stop_requested()) {
        std::this_thread::sleep_for(kTickInterval);
        if (stop.stop_requested()) break;
        guarded("overlay tick", [&] { update_overlay_layout(host, state, tick, monitors); });
    }
}

void start_overlay_tick(OverlayHost& host, const OverlayState& state) {
    std::thread([&host, &state] {
        pthread_setname_np(pthread_self(), "overlay-tick");
        guarded("overlay tick thread", [&] { run_overlay_tick_loop(host, state); });
    }).detach();
}

}  // namespace qorda::overlay
