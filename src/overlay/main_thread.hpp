// Moving window work onto the GTK main thread: a task is posted to the main loop and its one result
// awaited on a one-shot channel, without a time-out; on the main thread itself the task runs at once,
// inside the call. The shell may install its own poster (which refuses work once its loop has ended
// and drops what is pending); until it does, tasks go to GLib's default main context.
#pragma once

#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace qorda::overlay {

using MainTask = std::move_only_function<void()>;

// Runs the task at once when called on the main thread, else queues it on the main loop. Answers an
// error text when the loop no longer takes work; a task dropped unrun is destroyed without running.
using MainThreadPoster = std::function<std::expected<void, std::string>(MainTask)>;

inline constexpr const char* kPostRefusedText = "runtime error: failed to send message to the webview";

void set_main_thread_poster(MainThreadPoster poster);
[[nodiscard]] std::expected<void, std::string> post_to_main_thread(MainTask task);
[[nodiscard]] bool on_main_thread();

// The default poster's shutdown: tasks still queued are dropped (their waiters get their
// operation's own text) and later posts are refused.
void cancel_main_thread_tasks();

namespace detail {
template <class T>
struct OneShot {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<std::expected<T, std::string>> value;
    bool closed = false;
};

// The sending end: closes the channel when it is destroyed, sent or not.
template <class T>
class Sender {
public:
    explicit Sender(std::shared_ptr<OneShot<T>> slot) : slot_(std::move(slot)) {}
    Sender(Sender&&) = default;
    Sender& operator=(Sender&&) = default;
    ~Sender() {
        if (!slot_) return;
        {
            std::lock_guard lock(slot_->mutex);
            slot_->closed = true;
        }
        slot_->cv.notify_all();
    }
    void send(std::expected<T, std::string> v) {
        std::lock_guard lock(slot_->mutex);
        slot_->value = std::move(v);
    }

private:
    std::shared_ptr<OneShot<T>> slot_;
};
}  // namespace detail

// `dropped_text` is answered when the task is dropped unrun (the loop ended first).
template <class T>
[[nodiscard]] std::expected<T, std::string> run_on_main_thread_and_wait(
    std::move_only_function<std::expected<T, std::string>()> work, std::string dropped_text) {
    auto slot = std::make_shared<detail::OneShot<T>>();
    auto posted = post_to_main_thread(
        [work = std::move(work), sender = detail::Sender<T>(slot)]() mutable { sender.send(work()); });
    if (!posted) return std::unexpected(posted.error());
    std::unique_lock lock(slot->mutex);
    slot->cv.wait(lock, [&] { return slot->closed; });
    if (!slot->value) return std::unexpected(std::move(dropped_text));
    return std::move(*slot->value);
}

}  // namespace qorda::overlay
