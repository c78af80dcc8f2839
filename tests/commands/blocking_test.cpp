// Blocking work from async bodies: results come back on the runtime, a thrown exception becomes the
// failed task's text, and a bounded wait gives up at its time-out while the work finishes unseen.
#include "commands/blocking.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

using namespace qorda::commands;
using namespace std::chrono_literals;

namespace {

template <class T>
T run_on(Runtime& rt, boost::asio::awaitable<T> task) {
    auto f = boost::asio::co_spawn(rt.io(), std::move(task), boost::asio::use_future);
    if (f.wait_for(60s) != std::future_status::ready) throw std::runtime_error("task did not finish");
    return f.get();
}

TEST(RunBlocking, AnswersTheWorksResultOrItsFailureText) {
    Runtime rt(2, 2);
    auto ok = run_on(rt, run_blocking(rt, [] { return 42; }));
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(*ok, 42);
    auto failed = run_on(rt, run_blocking(rt, []() -> int { throw std::runtime_error("boom"); }));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), "blocking task panicked: boom");
    rt.stop();
}

TEST(RunBlockingFor, GivesUpAtTheTimeOutAndTheWorkRunsOn) {
    Runtime rt(2, 2);
    std::atomic<bool> finished{false};
    std::promise<void> release;
    auto released = release.get_future().share();
    auto start = std::chrono::steady_clock::now();
    auto r = run_on(rt, run_blocking_for(rt, 200ms, [&, released] {
                        released.wait();
                        finished = true;
                        return 1;
                    }));
    EXPECT_FALSE(r.has_value());
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
    EXPECT_FALSE(finished);
    release.set_value();
    for (int i = 0; i < 600 && !finished; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(finished);
    rt.stop();
}

TEST(RunBlockingFor, AnswersAtOnceWhenTheWorkEndsFirst) {
    Runtime rt(2, 2);
    // Many quick tasks: a result that lands before the wait starts must not wait for the time-out.
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 200; ++i) {
        auto r = run_on(rt, run_blocking_for(rt, 30s, [i] { return i; }));
        ASSERT_TRUE(r.has_value());
        ASSERT_TRUE(r->has_value());
        EXPECT_EQ(**r, i);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 25s);
    rt.stop();
}

}  // namespace
