// The save dialog over GTK 3. On X11 GtkFileChooserNative shows GTK's own chooser (a portal where
// one runs); the dialog asks before replacing an existing file, as the platform's dialogs do.
#include "shell/save_dialog.hpp"

#include "runtime/main_thread.hpp"

#include <gtk/gtk.h>

#include <memory>
#include <string>

namespace qorda::shell {
namespace {

struct Pending {
    commands::SaveDialogDone done;
};

void response_cb(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    std::optional<std::string> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            chosen = file;
            g_free(file);
        }
    }
    // The dialog goes after this signal returns, not inside its own emission.
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer d) -> gboolean {
            g_object_unref(d);
            return G_SOURCE_REMOVE;
        },
        dialog, nullptr);
    try {
        pending->done(std::move(chosen));
    } catch (...) {
        // An exception never crosses a GLib callback.
    }
}

void show_on_main_thread(const commands::SaveDialogOptions& options, commands::SaveDialogDone done) {
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!options.default_name.empty())
        gtk_file_chooser_set_current_name(chooser, options.default_name.c_str());
    if (!options.filter_extensions.empty()) {
        GtkFileFilter* filter = gtk_file_filter_new();  // floating; the chooser sinks it
        gtk_file_filter_set_name(filter, options.filter_name.c_str());
        for (const std::string& ext : options.filter_extensions) {
            const std::string pattern = "*." + ext;
            gtk_file_filter_add_pattern(filter, pattern.c_str());
        }
        gtk_file_chooser_add_filter(chooser, filter);
    }
    auto* pending = new Pending{std::move(done)};
    g_signal_connect(dialog, "response", G_CALLBACK(response_cb), pending);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

void show_native_save_dialog(commands::SaveDialogOptions options, commands::SaveDialogDone done) {
    if (runtime::is_main_thread()) {
        show_on_main_thread(options, std::move(done));
        return;
    }
    // Shared with the posted task so that a refused post can still answer.
    auto slot = std::make_shared<commands::SaveDialogDone>(std::move(done));
    const bool posted = runtime::post_to_main([slot, options = std::move(options)] {
        show_on_main_thread(options, std::move(*slot));
        *slot = nullptr;
    });
    if (!posted && *slot) (*slot)(std::unexpected(std::string(runtime::kPostRefusedText)));
}

}  // namespace qorda::shell
