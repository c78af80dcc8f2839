// The one guard at every boundary C code or a thread start calls into: GLib, GTK, WebKit and libsoup
// callbacks, idle and timeout sources, libpulse and libcurl callbacks, and every thread body. An
// exception must not unwind into C frames or out of a thread (either ends the process), so the
// guard catches everything, logs it through `log_panic` as "<where>: <what>", and lets the caller
// answer or drop: `guarded` drops (or hands what was thrown to `on_throw`, which answers the caller),
// `guarded_or` answers `fallback` in place of the body's result. A thread's cancellation or
// pthread_exit is no exception: its forced unwind passes through (swallowing it aborts the process),
// which is why the guards are not noexcept.
#pragma once

#include "utils/log.hpp"

#include <cxxabi.h>

#include <exception>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace qorda {

namespace boundary_detail {
// Logs the exception in flight and answers its text ("unknown exception" for a non-standard one);
// never throws itself.
inline std::string log_current_exception(std::string_view where) noexcept {
    try {
        std::string what;
        try {
            throw;
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
            what = "unknown exception";
        }
        log::log_panic(std::string(where) + ": " + what);
        return what;
    } catch (...) {
        // The logger itself failed (out of memory): nothing more can be said.
        return {};
    }
}
}  // namespace boundary_detail

// Runs `body`; what it throws is logged and dropped.
template <class F>
void guarded(std::string_view where, F&& body) {
    try {
        std::forward<F>(body)();
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        boundary_detail::log_current_exception(where);
    }
}

// Runs `body`; when it throws, the throw is logged and `on_throw` gets its text (what `on_throw`
// throws in turn is logged and dropped).
template <class F, class G>
void guarded(std::string_view where, F&& body, G&& on_throw) {
    try {
        std::forward<F>(body)();
        return;
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        const std::string what = boundary_detail::log_current_exception(where);
        guarded(where, [&] { std::forward<G>(on_throw)(std::string_view(what)); });
    }
}

// Runs `body` and answers its result, or `fallback` when it threw (the throw is logged).
template <class R, class F>
R guarded_or(std::string_view where, R fallback, F&& body) {
    static_assert(std::is_nothrow_move_constructible_v<R>, "the fallback is handed back without throwing");
    try {
        return std::forward<F>(body)();
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        boundary_detail::log_current_exception(where);
    }
    return fallback;
}

}  // namespace qorda
