// A small GTK 3 window for the desktop-query tests: "Notes" with a label, a text field holding
// "héllo 👋 world" with "world" selected (the caret after it), a password field and a 32x32 icon.
// Prints "ready" once the field has the focus; ends when its standard input closes.
#include <gtk/gtk.h>

#include <cstdio>
#include <string_view>

namespace {

GtkWidget* g_focus = nullptr;

gboolean focus_field(gpointer entry) {
    gtk_widget_grab_focus(GTK_WIDGET(g_focus ? g_focus : entry));
    // Characters 8 to 13: the selection runs from "w" to the end, the caret at its end.
    if (!g_focus) gtk_editable_select_region(GTK_EDITABLE(entry), 8, 13);
    std::printf("ready\n");
    std::fflush(stdout);
    return G_SOURCE_REMOVE;
}

gboolean input_closed(GIOChannel*, GIOCondition, gpointer) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Notes");
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 200);
    GdkPixbuf* icon = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 32, 32);
    gdk_pixbuf_fill(icon, 0xc80a14ff);
    gtk_window_set_icon(GTK_WINDOW(window), icon);
    g_object_unref(icon);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    gtk_container_add(GTK_CONTAINER(box), gtk_label_new("Draft message"));
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(entry), "héllo 👋 world");
    gtk_container_add(GTK_CONTAINER(box), entry);
    GtkWidget* secret = gtk_entry_new();
    gtk_entry_set_visibility(GTK_ENTRY(secret), FALSE);
    gtk_entry_set_text(GTK_ENTRY(secret), "hunter2");
    gtk_container_add(GTK_CONTAINER(box), secret);
    // "--focus-password" puts the focus in the password field instead.
    if (argc > 1 && std::string_view(argv[1]) == "--focus-password") g_focus = secret;
    gtk_container_add(GTK_CONTAINER(window), box);
    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));
    g_timeout_add(300, focus_field, entry);

    GIOChannel* in = g_io_channel_unix_new(0);
    g_io_add_watch(in, static_cast<GIOCondition>(G_IO_HUP | G_IO_IN | G_IO_ERR), input_closed, nullptr);
    gtk_main();
    return 0;
}
