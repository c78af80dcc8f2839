// The default main-thread poster over GLib's default main context.
#include "overlay/main_thread.hpp"

#include <glib.h>

#include <set>
#include <thread>

namespace qorda::overlay {

namespace {

// Static initialisation runs on the thread that runs main(), which is the one that runs GTK.
const std::thread::id g_main_thread_id = std::this_thread::get_id();

struct PosterSlot {
    std::mutex mutex;
    MainThreadPoster poster;
    bool refused = false;
    std::set<GSource*> pending;
};

PosterSlot& poster_slot() {
    static PosterSlot slot;
    return slot;
}

struct Pending {
    MainTask task;
    GSource* source = nullptr;
};

gboolean run_pending_cb(gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    {
        std::lock_guard lock(poster_slot().mutex);
        poster_slot().pending.erase(pending->source);
    }
    MainTask task = std::move(pending->task);
    if (task) task();
    return G_SOURCE_REMOVE;
}

void destroy_pending_cb(gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    {
        std::lock_guard lock(poster_slot().mutex);
        poster_slot().pending.erase(pending->source);
    }
    delete pending;  // an unrun task is destroyed here, which closes its channel
}

std::expected<void, std::string> glib_post(MainTask task) {
    if (on_main_thread()) {
        task();
        return {};
    }
    PosterSlot& slot = poster_slot();
    std::lock_guard lock(slot.mutex);
    if (slot.refused) return std::unexpected(std::string(kPostRefusedText));
    auto* pending = new Pending{std::move(task), g_idle_source_new()};
    g_source_set_priority(pending->source, G_PRIORITY_DEFAULT);
    g_source_set_callback(pending->source, run_pending_cb, pending, destroy_pending_cb);
    slot.pending.insert(pending->source);
    g_source_attach(pending->source, g_main_context_default());
    g_source_unref(pending->source);  // the context holds it until it runs or is destroyed
    return {};
}

}  // namespace

bool on_main_thread() {
    return std::this_thread::get_id() == g_main_thread_id || g_main_context_is_owner(g_main_context_default());
}

void set_main_thread_poster(MainThreadPoster poster) {
    std::lock_guard lock(poster_slot().mutex);
    poster_slot().poster = std::move(poster);
}

std::expected<void, std::string> post_to_main_thread(MainTask task) {
    MainThreadPoster poster;
    {
        std::lock_guard lock(poster_slot().mutex);
        poster = poster_slot().poster;
    }
    if (poster) return poster(std::move(task));
    return glib_post(std::move(task));
}

void cancel_main_thread_tasks() {
    std::set<GSource*> pending;
    {
        std::lock_guard lock(poster_slot().mutex);
        poster_slot().refused = true;
        pending = poster_slot().pending;
        for (GSource* s : pending) g_source_ref(s);
    }
    for (GSource* s : pending) {
        g_source_destroy(s);
        g_source_unref(s);
    }
}

}  // namespace qorda::overlay
