// Moving work onto the main thread, the one that runs the GLib/GTK main loop and owns every window.
// This is the program's one definition of "main thread": the thread that called
// `bind_main_thread()`; the shell, the overlay windows and the probe all use it.
//
// A caller on another thread posts a task and waits for its one result on a one-shot channel, with
// no time-out; a caller that already is the main thread runs the task inline, inside the call. When
// the loop ends, tasks still queued are destroyed unrun, which closes their channels, so waiters get
// the operation's own text instead of hanging. This header carries no GLib or GTK type;
// the module needs GLib only.
#pragma once

#include <cstddef>

#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qorda::runtime {

// What a post answers when the loop no longer accepts work.
inline constexpr std::string_view kPostRefusedText = "runtime error: failed to send message to the webview";

// Marks the calling thread as the main thread and opens the queue. Called by the thread that will
// run the main loop (the program's, the probe's, a test's), before any post. Until then no thread
// is the main thread and every post is refused.
void bind_main_thread();
[[nodiscard]] bool is_main_thread();

// Queues `task` on the main loop. False when the loop no longer accepts work (not bound yet, or
// closed); the task is then destroyed unrun.
[[nodiscard]] bool post_to_main(std::move_only_function<void()> task);

// Loop exit: refuses every later post and destroys the queued tasks unrun. Main thread only.
void close_main_thread();

// The tasks posted and neither run nor dropped yet: what a test waits on before it ends the loop.
[[nodiscard]] std::size_t queued_main_thread_tasks();

// One turn of the main loop for a host that runs the loop itself (the probe, tests): dispatches
// what is ready, first waiting for something to be ready when `wait` says so. True when something
// was dispatched. Main thread only.
enum class Wait { No, Yes };
bool iterate_main_loop(Wait wait);

// Single-use channel carrying one value from the task to the waiter. Dropping the sender without
// sending closes the channel.
template <class T>
class OneShot {
    struct Slot {
        std::mutex mutex;
        std::condition_variable ready;
        std::optional<T> value;
        bool closed = false;
    };

public:
    class Sender {
    public:
        explicit Sender(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}
        Sender(Sender&&) noexcept = default;
        Sender& operator=(Sender&&) noexcept = default;
        Sender(const Sender&) = delete;
        Sender& operator=(const Sender&) = delete;
        ~Sender() { close(); }

        void send(T value) {
            if (!slot_) return;
            {
                std::lock_guard lock(slot_->mutex);
                slot_->value = std::move(value);
                slot_->closed = true;
            }
            slot_->ready.notify_all();
            slot_.reset();
        }

    private:
        void close() {
            if (!slot_) return;
            {
                std::lock_guard lock(slot_->mutex);
                slot_->closed = true;
            }
            slot_->ready.notify_all();
            slot_.reset();
        }
        std::shared_ptr<Slot> slot_;
    };

    OneShot() : slot_(std::make_shared<Slot>()) {}
    Sender sender() { return Sender(slot_); }

    // Blocks until a value arrives or the sender is dropped (nothing then).
    std::optional<T> receive() {
        std::unique_lock lock(slot_->mutex);
        slot_->ready.wait(lock, [&] { return slot_->closed; });
        return std::move(slot_->value);
    }

private:
    std::shared_ptr<Slot> slot_;
};

// Runs `task` on the main thread and answers its result. `dropped_text` is the answer when the loop
// ends before the task has run.
template <class T>
std::expected<T, std::string> run_on_main_thread_and_wait(
    std::move_only_function<std::expected<T, std::string>()> task, std::string_view dropped_text) {
    using Result = std::expected<T, std::string>;
    if (is_main_thread()) return task();
    OneShot<Result> channel;
    bool posted =
        post_to_main([task = std::move(task), tx = channel.sender()]() mutable { tx.send(task()); });
    if (!posted) return std::unexpected(std::string(kPostRefusedText));
    std::optional<Result> result = channel.receive();
    if (!result) return std::unexpected(std::string(dropped_text));
    return std::move(*result);
}

}  // namespace qorda::runtime
