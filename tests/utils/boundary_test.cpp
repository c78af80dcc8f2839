// The boundary guard: what a callback or thread body throws is logged as a panic and stopped there,
// and the caller gets its fallback (or the thrown text) and goes on.
#include "utils/boundary.hpp"

#include "../support/captured_log.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

using qorda::guarded;
using qorda::guarded_or;
using qorda::testing::CapturedLog;

namespace {

struct Throw {
    const char* name;
    std::function<void()> raise;
    const char* logged;  // the panic line's end
};

const Throw kThrows[] = {
    {"standard", [] { throw std::runtime_error("disk on fire"); }, "PANIC: idle source: disk on fire"},
    {"non-standard", [] { throw 42; }, "PANIC: idle source: unknown exception"},
};

TEST(Boundary, AThrowIsLoggedAsAPanicAndTheFallbackAnswered) {
    for (const Throw& t : kThrows) {
        SCOPED_TRACE(t.name);
        CapturedLog log;
        guarded("idle source", t.raise);
        EXPECT_TRUE(log.has(t.logged));
        EXPECT_TRUE(log.has("[ERROR][desktop_lib::app]"));

        const int answer = guarded_or("idle source", -1, [&]() -> int {
            t.raise();
            return 7;
        });
        EXPECT_EQ(answer, -1);
    }
}

TEST(Boundary, ABodyThatReturnsIsAnsweredAndNothingLogged) {
    CapturedLog log;
    bool ran = false;
    guarded("signal handler", [&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(guarded_or("signal handler", std::string("fallback"), [] { return std::string("real"); }),
              "real");
    EXPECT_FALSE(log.has("PANIC"));
}

TEST(Boundary, TheThrownTextReachesTheAnswererAndItsOwnThrowIsStoppedToo) {
    CapturedLog log;
    std::string answered;
    guarded(
        "URI scheme request", [] { throw std::invalid_argument("bad header"); },
        [&](std::string_view what) { answered = "internal error: " + std::string(what); });
    EXPECT_EQ(answered, "internal error: bad header");

    guarded(
        "URI scheme request", [] { throw std::runtime_error("first"); },
        [](std::string_view) { throw std::runtime_error("second"); });
    EXPECT_TRUE(log.has("PANIC: URI scheme request: first"));
    EXPECT_TRUE(log.has("PANIC: URI scheme request: second"));
}

// Without the guard an exception leaving a thread body calls std::terminate.
TEST(Boundary, AThreadWhoseBodyThrowsEndsAndTheProgramGoesOn) {
    CapturedLog log;
    std::thread worker([] { guarded("worker thread", [] { throw std::runtime_error("lost the socket"); }); });
    worker.join();
    EXPECT_TRUE(log.has("PANIC: worker thread: lost the socket"));
}

}  // namespace
