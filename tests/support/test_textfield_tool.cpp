// qorda-test-textfield: a GTK window holding one text view, for the tests that paste or type into
// the focused application. Arguments: the window class (WM_CLASS) to show, default "Qorda-test".
// Standard output, one JSON object a line:
//     {"ready":true}                 once the view has the keyboard focus
//     {"key":"v","ctrl":true,"shift":false}   for every key press the view receives
//     {"text":"..."}                 the view's text, in answer to the input line "text"
//     {"focused":true}               whether the window and the view hold the keyboard focus, in
//                                    answer to the input line "focused"
//     {"copied":true}                once "copy TEXT" has put TEXT on the clipboard, as a user's copy
//     {"clipboard":"..."}            the clipboard's text (null when it has none), in answer to the
//                                    input line "clipboard"
//     {"changed":N,"monotonicNs":T}  every change of the view's text: its length in characters and
//                                    CLOCK_MONOTONIC when the change was made (the clock of a
//                                    caller's std::chrono::steady_clock), for timing a paste
// The input line "clear" empties the view, "focus" asks for the focus again; the end of input quits.
#include "json/write.hpp"

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include <time.h>

#include <cstdio>
#include <string>

namespace {

GtkWidget* g_view = nullptr;
GtkWidget* g_window = nullptr;
bool g_ready = false;

void print(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer) {
    std::string line = "{\"key\":";
    const char* name = gdk_keyval_name(gdk_keyval_to_lower(event->keyval));
    qorda::json::append_escaped(line, name ? name : "");
    line += std::string(",\"ctrl\":") + ((event->state & GDK_CONTROL_MASK) ? "true" : "false");
    line += std::string(",\"shift\":") + ((event->state & GDK_SHIFT_MASK) ? "true" : "false") + "}";
    print(line);
    return FALSE;
}

gboolean on_focus(GtkWidget*, GdkEvent*, gpointer) {
    if (!g_ready) {
        g_ready = true;
        print("{\"ready\":true}");
    }
    return FALSE;
}

void on_changed(GtkTextBuffer* buffer, gpointer) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long ns = static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    print("{\"changed\":" + std::to_string(gtk_text_buffer_get_char_count(buffer)) +
          ",\"monotonicNs\":" + std::to_string(ns) + "}");
}

gboolean on_input(GIOChannel* channel, GIOCondition, gpointer) {
    gchar* line = nullptr;
    gsize length = 0;
    if (g_io_channel_read_line(channel, &line, &length, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
        gtk_main_quit();
        return FALSE;
    }
    std::string command(line, length);
    g_free(line);
    while (!command.empty() && (command.back() == '\n' || command.back() == '\r')) command.pop_back();
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(g_view));
    if (command == "text") {
        GtkTextIter start, end;
        gtk_text_buffer_get_bounds(buffer, &start, &end);
        gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
        std::string out = "{\"text\":";
        qorda::json::append_escaped(out, text);
        g_free(text);
        print(out + "}");
    } else if (command == "clear") {
        gtk_text_buffer_set_text(buffer, "", 0);
        print("{\"cleared\":true}");
    } else if (command == "focused") {
        const bool focused =
            gtk_window_has_toplevel_focus(GTK_WINDOW(g_window)) && gtk_widget_has_focus(g_view);
        print(std::string("{\"focused\":") + (focused ? "true" : "false") + "}");
    } else if (command.starts_with("copy ")) {
        gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), command.c_str() + 5, -1);
        print("{\"copied\":true}");
    } else if (command == "clipboard") {
        gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
        std::string out = "{\"clipboard\":";
        if (text) {
            qorda::json::append_escaped(out, text);
            g_free(text);
        } else {
            out += "null";
        }
        print(out + "}");
    } else if (command == "focus") {
        gtk_window_present(GTK_WINDOW(g_window));
        gtk_widget_grab_focus(g_view);
    }
    return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
    const char* wm_class = argc > 1 ? argv[1] : "Qorda-test";
    gtk_init(&argc, &argv);
    g_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(g_window), "qorda test field");
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_window_set_wmclass(GTK_WINDOW(g_window), wm_class, wm_class);
    G_GNUC_END_IGNORE_DEPRECATIONS
    gtk_window_set_default_size(GTK_WINDOW(g_window), 400, 300);
    g_view = gtk_text_view_new();
    gtk_container_add(GTK_CONTAINER(g_window), g_view);
    g_signal_connect(g_view, "key-press-event", G_CALLBACK(on_key), nullptr);
    g_signal_connect(g_view, "focus-in-event", G_CALLBACK(on_focus), nullptr);
    g_signal_connect(gtk_text_view_get_buffer(GTK_TEXT_VIEW(g_view)), "changed", G_CALLBACK(on_changed),
                     nullptr);
    g_signal_connect(g_window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    GIOChannel* in = g_io_channel_unix_new(0);
    g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_input, nullptr);
    gtk_widget_show_all(g_window);
    gtk_window_present(GTK_WINDOW(g_window));
    gtk_widget_grab_focus(g_view);
    gtk_main();
    return 0;
}
