// Drives a real Shell under the test display: makes windows, turns the main loop until a condition
// holds (with a time bound), and runs page scripts, awaiting their promises.
#pragma once

#include "shell/shell.hpp"
#include "shell/shell_window.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace qorda::shell::test {

// Turns the default main context until `done` answers true or `seconds` pass.
// The bounds are generous: a web process starting on a loaded machine can take tens of seconds.
inline bool pump_until(const std::function<bool()>& done, double seconds = 90.0) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        g_main_context_iteration(nullptr, FALSE);
        if (!g_main_context_pending(nullptr)) g_usleep(2000);
    }
    return true;
}

inline void pump_for(double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    pump_until([&] { return std::chrono::steady_clock::now() > deadline; }, seconds + 1);
}

inline bool wait_loaded(ShellWindow& w) {
    return pump_until(
        [&] { return !webkit_web_view_is_loading(w.web_view()) && webkit_web_view_get_uri(w.web_view()); });
}

struct ScriptResult {
    bool done = false;
    std::optional<std::string> value;  // JSON of the result
    std::string error;
};

// Runs `body` as an async function in the window's page; answers the JSON text of what it returns
// (awaiting a promise), or the text of what it throws prefixed "throw: ".
inline std::string run_js(ShellWindow& w, const std::string& body, double seconds = 60.0) {
    auto* result = new ScriptResult;
    std::string wrapped = "return JSON.stringify(await (async () => {" + body + "})());";
    webkit_web_view_call_async_javascript_function(
        w.web_view(), wrapped.c_str(), static_cast<gssize>(wrapped.size()), nullptr, nullptr, nullptr,
        nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
            auto* r = static_cast<ScriptResult*>(data);
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &error);
            if (value) {
                if (jsc_value_is_string(value)) {
                    char* s = jsc_value_to_string(value);
                    r->value = s;
                    g_free(s);
                } else {
                    r->value = "undefined";
                }
                g_object_unref(value);
            } else {
                r->error = error ? error->message : "unknown";
                if (error) g_error_free(error);
            }
            r->done = true;
        },
        result);
    bool finished = pump_until([&] { return result->done; }, seconds);
    std::string out = !finished ? "timeout" : result->value ? *result->value : "throw: " + result->error;
    if (finished) delete result;  // a late callback would still use it otherwise
    return out;
}

// A fresh directory under the test's temporary HOME.
inline std::filesystem::path scratch_dir(const std::string& name) {
    const char* base = std::getenv("XDG_DATA_HOME");
    std::filesystem::path dir = std::filesystem::path(base ? base : "/tmp") / ("shell-test-" + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace qorda::shell::test
