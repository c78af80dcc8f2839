// The main-loop queue behind post_to_main: one GLib idle source per task on the default context,
// and a registry of the tasks not yet run so that loop exit can destroy them.
#include "runtime/main_thread.hpp"

#include "utils/boundary.hpp"

#include <glib.h>

#include <atomic>
#include <thread>
#include <unordered_set>
#include <vector>

namespace qorda::runtime {
namespace {

struct Task {
    std::move_only_function<void()> fn;
};

struct Queue {
    std::mutex mutex;
    std::unordered_set<Task*> pending;
    bool open = false;
    std::thread::id owner;
};

Queue& queue() {
    static Queue* q = new Queue;  // never destroyed: idle sources may still point at it at exit
    return *q;
}

std::atomic<bool> bound{false};

gboolean run_task_cb(gpointer data) {
    // A task must not unwind into GLib; its own channel reports what it did not send.
    guarded("main-thread task", [data] {
        auto* task = static_cast<Task*>(data);
        std::move_only_function<void()> fn;
        {
            std::lock_guard lock(queue().mutex);
            if (queue().pending.erase(task) == 0) return;  // cancelled at loop exit
            fn = std::move(task->fn);
        }
        if (fn) fn();
    });
    return G_SOURCE_REMOVE;
}

void destroy_task_cb(gpointer data) { delete static_cast<Task*>(data); }

}  // namespace

void bind_main_thread() {
    Queue& q = queue();
    std::lock_guard lock(q.mutex);
    q.owner = std::this_thread::get_id();
    q.open = true;
    bound.store(true, std::memory_order_release);
}

bool is_main_thread() {
    if (!bound.load(std::memory_order_acquire)) return false;
    Queue& q = queue();
    std::lock_guard lock(q.mutex);
    return q.owner == std::this_thread::get_id();
}

bool post_to_main(std::move_only_function<void()> task) {
    Queue& q = queue();
    auto* t = new Task{std::move(task)};
    {
        std::lock_guard lock(q.mutex);
        if (!q.open) {
            std::move_only_function<void()> dropped = std::move(t->fn);
            delete t;
            return false;
        }
        q.pending.insert(t);
    }
    g_idle_add_full(G_PRIORITY_DEFAULT, run_task_cb, t, destroy_task_cb);
    return true;
}

void close_main_thread() {
    Queue& q = queue();
    std::vector<std::move_only_function<void()>> dropped;
    {
        std::lock_guard lock(q.mutex);
        q.open = false;
        for (Task* t : q.pending) dropped.push_back(std::move(t->fn));
        q.pending.clear();
    }
    // Destroyed outside the lock: each closes a channel and may wake a waiter.
    dropped.clear();
}

std::size_t queued_main_thread_tasks() {
    Queue& q = queue();
    std::lock_guard lock(q.mutex);
    return q.pending.size();
}

bool iterate_main_loop(Wait wait) {
    return g_main_context_iteration(nullptr, wait == Wait::Yes ? TRUE : FALSE);
}

}  // namespace qorda::runtime
