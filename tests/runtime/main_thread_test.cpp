// The main-thread helpers: inline on the main thread, posted and awaited from others, and the two
// failure texts when the loop refuses or drops the task.
#include "runtime/main_thread.hpp"
#include "runtime/runtime.hpp"

#include "../support/captured_log.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <boost/asio/post.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using namespace qorda::runtime;

namespace {

using Result = std::expected<int, std::string>;

void pump_until(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
}

TEST(MainThread, RunsInlineOnTheMainThreadAndPostedFromOthers) {
    bind_main_thread();
    std::thread::id ran_on;
    auto inline_result = run_on_main_thread_and_wait<int>(
        [&]() -> Result {
            ran_on = std::this_thread::get_id();
            return 7;
        },
        "failed to show overlay on main thread");
    EXPECT_EQ(inline_result, Result(7));
    EXPECT_EQ(ran_on, std::this_thread::get_id());

    auto main_id = std::this_thread::get_id();
    auto from_worker = std::async(std::launch::async, [&] {
        return run_on_main_thread_and_wait<int>(
            [&]() -> Result {
                if (std::this_thread::get_id() != main_id)
                    return std::unexpected(std::string("wrong thread"));
                return std::unexpected(std::string("task error"));
            },
            "failed to show overlay on main thread");
    });
    pump_until(
        [&] { return from_worker.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; });
    ASSERT_EQ(from_worker.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(from_worker.get(), Result(std::unexpected(std::string("task error"))));
}

TEST(MainThread, TasksQueuedWhenTheLoopEndsAreDroppedAndLaterPostsRefused) {
    bind_main_thread();
    std::atomic<bool> ran{false};
    auto waiter = std::async(std::launch::async, [&] {
        return run_on_main_thread_and_wait<int>(
            [&]() -> Result {
                ran = true;
                return 1;
            },
            "failed to hide overlay on main thread");
    });
    // Once the worker's task is queued, end the loop without running it.
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         queued_main_thread_tasks() < 1 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(queued_main_thread_tasks(), 1u) << "the worker never queued its task";
    close_main_thread();
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(waiter.get(), Result(std::unexpected(std::string("failed to hide overlay on main thread"))));
    EXPECT_FALSE(ran.load());

    auto refused = std::async(std::launch::async, [] {
        return run_on_main_thread_and_wait<int>([]() -> Result { return 1; },
                                                "failed to hide overlay on main thread");
    });
    ASSERT_EQ(refused.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(refused.get(),
              Result(std::unexpected(std::string("runtime error: failed to send message to the webview"))));
    // A dropped task stays unrun even if the context turns again.
    g_main_context_iteration(nullptr, FALSE);
    EXPECT_FALSE(ran.load());
}

// A posted task and a runtime handler that throw are logged as panics; the loop and the worker
// carry on with the next task.
TEST(MainThread, ATaskThatThrowsIsLoggedAndTheNextOneStillRuns) {
    qorda::testing::CapturedLog log;
    bind_main_thread();
    std::atomic<bool> next_ran{false};
    ASSERT_TRUE(post_to_main([] { throw std::runtime_error("window gone"); }));
    ASSERT_TRUE(post_to_main([&] { next_ran = true; }));
    pump_until([&] { return next_ran.load(); });
    EXPECT_TRUE(next_ran.load());
    EXPECT_TRUE(log.has("PANIC: main-thread task: window gone"));

    Runtime runtime(1, 1);
    std::promise<void> second;
    boost::asio::post(runtime.io(), [] { throw std::logic_error("handler bug"); });
    boost::asio::post(runtime.io(), [&] { second.set_value(); });
    EXPECT_EQ(second.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    runtime.stop();
    EXPECT_TRUE(log.has("PANIC: runtime task: handler bug"));
    close_main_thread();
}

}  // namespace
