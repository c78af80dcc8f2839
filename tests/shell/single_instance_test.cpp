// The single-instance lock and socket: one primary, a second start forwarding its arguments and
// working directory, and the lock passing on once released.
#include "shell/single_instance.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>

using namespace qorda::shell;

namespace {

// Two handles acquired by one process stand for two program starts: the first one in a folder
// becomes the primary and the later one finds the role taken. Forwarding runs from the second
// handle to the callback given to the primary's listen, and the test iterates the default main
// context while it waits for that callback. The other tests check that the role can be taken again
// after release, and that forward comes back with a failure when listen was not called.
std::filesystem::path fresh_dir() {
    auto dir = std::filesystem::path(::testing::TempDir()) /
               ("si-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // The folder is named after the running test, so tests share no lock. It is removed but not
    // created again, which leaves that to acquire.
    std::filesystem::remove_all(dir);
    return dir;
}

TEST(SingleInstance, SecondStartForwardsItsArgumentsToTheFirst) {
    auto dir = fresh_dir();
    auto first = SingleInstance::acquire(dir, "com.qorda.desktop");
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE((*first)->is_primary());
    std::vector<std::string> got_args;
    std::string got_cwd;
    int calls = 0;
    ASSERT_TRUE((*first)->listen([&](std::vector<std::string> args, std::string cwd) {
        got_args = std::move(args);
        got_cwd = std::move(cwd);
        ++calls;
    }));
    // The mask keeps just the bits for other users, so the owner and group bits may have any
    // value.
    EXPECT_EQ(std::filesystem::status(dir / "com.qorda.desktop.sock").permissions() &
                  std::filesystem::perms::others_all,
              std::filesystem::perms::none);

    auto second = SingleInstance::acquire(dir, "com.qorda.desktop");
    ASSERT_TRUE(second);
    ASSERT_FALSE((*second)->is_primary());
    // forward runs on a thread of its own because this thread has to keep iterating the main
    // context for the callback.
    auto sent = std::async(std::launch::async, [&] {
        return (*second)->forward({"/usr/bin/Rarova", "--qorda-autostart-hidden", "a b"}, "/home/u");
    });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The loop goes on until the callback has run and forward has returned, as either may come
    // first. Iterations do not block, so the deadline is checked on each round.
    while ((calls == 0 || sent.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) &&
           std::chrono::steady_clock::now() < deadline)
        g_main_context_iteration(nullptr, FALSE);
    ASSERT_EQ(sent.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_TRUE(sent.get());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(got_args, (std::vector<std::string>{"/usr/bin/Rarova", "--qorda-autostart-hidden", "a b"}));
    EXPECT_EQ(got_cwd, "/home/u");
}

TEST(SingleInstance, ReleasedLockGoesToTheNextStart) {
    auto dir = fresh_dir();
    auto first = SingleInstance::acquire(dir, "app");
    ASSERT_TRUE(first && (*first)->is_primary());
    (*first)->release();
    auto next = SingleInstance::acquire(dir, "app");
    ASSERT_TRUE(next);
    EXPECT_TRUE((*next)->is_primary());
}

TEST(SingleInstance, ForwardWithoutAListenerFailsInBoundedTime) {
    auto dir = fresh_dir();
    auto first = SingleInstance::acquire(dir, "app");
    ASSERT_TRUE(first && (*first)->is_primary());
    auto second = SingleInstance::acquire(dir, "app");
    ASSERT_TRUE(second && !(*second)->is_primary());
    auto start = std::chrono::steady_clock::now();
    auto sent = (*second)->forward({"x"}, "/");
    EXPECT_FALSE(sent);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
}

}  // namespace
