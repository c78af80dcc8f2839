// Blocking work from asynchronous command bodies: the work runs on the runtime's blocking pool and
// the body resumes on the runtime with its result. A bounded wait gives up after its time-out; the
// work then runs on to its end in the pool and its result is dropped.
#pragma once

#include "runtime/runtime.hpp"

// Boost 1.74's awaitable.hpp uses std::exchange without including <utility>.
#include <utility>

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <exception>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

namespace qorda::commands {

using runtime::Runtime;

// The text a blocking task that threw is answered with.
[[nodiscard]] inline std::string blocking_task_failed_text(const char* what) {
    return std::string("blocking task panicked: ") + what;
}

namespace detail {
template <class F>
using BlockingResult = std::invoke_result_t<F&>;

template <class F>
std::expected<BlockingResult<F>, std::string> run_guarded(F& work) requires(
    !std::is_void_v<BlockingResult<F>>) {
    try {
        return work();
    } catch (const std::exception& e) {
        return std::unexpected(blocking_task_failed_text(e.what()));
    } catch (...) {
        return std::unexpected(blocking_task_failed_text("unknown exception"));
    }
}
}  // namespace detail

// Name `work` in a local variable before the co_await: g++ 12 destroys a lambda temporary that is
// made inside a co_await expression twice.
//
// Runs `work` on the blocking pool and waits for it. The error is the failed task's text (the work
// threw); the work's own errors travel inside its result.
template <class F>
boost::asio::awaitable<std::expected<detail::BlockingResult<F>, std::string>> run_blocking(Runtime& runtime,
                                                                                           F work) {
    auto back = co_await boost::asio::this_coro::executor;
    co_await boost::asio::post(runtime.blocking(), boost::asio::use_awaitable);
    auto result = detail::run_guarded(work);
    co_await boost::asio::post(back, boost::asio::use_awaitable);
    co_return result;
}

// As `run_blocking`, on a new thread of its own rather than the pool: for work without a bound (a
// child process that may never end), which must not take a pool thread from paste or recording.
// The waiting task (and so whatever its frame holds) lives until the work ends.
template <class F>
boost::asio::awaitable<std::expected<detail::BlockingResult<F>, std::string>> run_on_own_thread(F work) {
    using Result = std::expected<detail::BlockingResult<F>, std::string>;
    auto back = co_await boost::asio::this_coro::executor;
    auto start = [back](auto handler, F w) {
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        std::thread([shared, w = std::move(w), back]() mutable {
            Result r = detail::run_guarded(w);
            boost::asio::post(back, [shared, r = std::move(r)]() mutable { (*shared)(std::move(r)); });
        }).detach();
    };
    co_return co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void(Result)>(
        start, boost::asio::use_awaitable, std::move(work));
}

namespace detail {
template <class Result, class F>
boost::asio::awaitable<std::optional<Result>> wait_on_strand(Runtime& runtime,
                                                             std::chrono::steady_clock::duration timeout,
                                                             F work) {
    // Runs on a strand of its own: the timer and the result are only touched there. Shared with the
    // pool task, which may outlive this wait.
    struct Shared {
        explicit Shared(boost::asio::any_io_executor ex) : timer(ex) {}
        std::optional<Result> result;
        boost::asio::steady_timer timer;
    };
    auto strand = co_await boost::asio::this_coro::executor;
    auto shared = std::make_shared<Shared>(strand);
    shared->timer.expires_after(timeout);
    boost::asio::post(runtime.blocking(), [shared, work = std::move(work), strand]() mutable {
        Result r = run_guarded(work);
        boost::asio::post(strand, [shared, r = std::move(r)]() mutable {
            shared->result = std::move(r);
            shared->timer.cancel();
        });
    });
    if (!shared->result) {
        boost::system::error_code ec;
        co_await shared->timer.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    }
    co_return std::move(shared->result);
}
}  // namespace detail

// As `run_blocking`, giving up after `timeout` (measured from the start of the task): nothing when
// the time-out came first.
template <class F>
boost::asio::awaitable<std::optional<std::expected<detail::BlockingResult<F>, std::string>>> run_blocking_for(
    Runtime& runtime, std::chrono::steady_clock::duration timeout, F work) {
    using Result = std::expected<detail::BlockingResult<F>, std::string>;
    auto strand = boost::asio::make_strand(runtime.io());
    co_return co_await boost::asio::co_spawn(
        strand, detail::wait_on_strand<Result>(runtime, timeout, std::move(work)),
        boost::asio::use_awaitable);
}

}  // namespace qorda::commands
