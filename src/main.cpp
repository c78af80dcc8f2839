// The process entry. One executable, three modes: the desktop application (default), the
// keyboard-listener child (QORDA_KEYBOARD_LISTENER=1) and the GPU-enumerator child
// (QORDA_GPU_ENUMERATOR=1). Nothing here has a logger yet, so every line goes to standard error;
// standard output belongs to the GPU child's JSON answer.
#include "app.hpp"
#include "platform/child_process.hpp"
#include "startup.hpp"
#include "system/gpu.hpp"
#include "utils/env_file.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"

#include <fmt/format.h>

#include <pthread.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

void line(std::string_view text) { fmt::print(stderr, "{}\n", text); }

void lines(const std::vector<std::string>& texts) {
    for (const auto& t : texts) line(t);
}

// Where ".env.<flavour>" is looked for: beside the executable, then (when built with it) the
// source tree the program was built from.
std::vector<std::filesystem::path> env_file_candidates() {
    std::vector<std::filesystem::path> dirs;
    if (const auto exe = qorda::paths::current_executable(); exe && exe->has_parent_path())
        dirs.push_back(exe->parent_path());
#ifdef QORDA_BUILD_TIME_ENV_DIR
    dirs.emplace_back(QORDA_BUILD_TIME_ENV_DIR);
#endif
    return dirs;
}

struct ContextJob {
    std::optional<qorda::AppContext> context;
    bool panicked = false;
    std::string message;
};

void* build_context_thread(void* arg) {
    auto* job = static_cast<ContextJob*>(arg);
    try {
        job->context = qorda::build_app_context();
    } catch (const std::exception& e) {
        job->panicked = true;
        job->message = e.what();
    } catch (...) {
        job->panicked = true;
        job->message = "<unknown>";
    }
    return nullptr;
}

// Builds the context on a thread with a large stack, as the generated context needs.
// Throws when the thread cannot be created.
ContextJob build_context_on_large_stack() {
    ContextJob job;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kContextStackBytes);
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, build_context_thread, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0)
        throw std::runtime_error(
            fmt::format("unable to create thread with 8MiB stack: {}", qorda::os_error_text(rc)));
    pthread_setname_np(thread, "qorda-context");
    pthread_join(thread, nullptr);
    return job;
}

int run_desktop() {
    line("[startup] Building Desktop application...");
    std::string panic_message;
    try {
        ContextJob job = build_context_on_large_stack();
        if (job.panicked) {
            line(fmt::format("[startup] The generated application context panicked during creation: {}",
                             job.message));
            return 101;
        }
        const std::string error = qorda::run(std::move(*job.context));
        lines(qorda::startup::run_error_lines(error));
        return 1;
    } catch (const std::exception& e) {
        panic_message = e.what();
    } catch (const std::string& s) {
        panic_message = s;
    } catch (const char* s) {
        panic_message = s ? s : "<unknown>";
    } catch (...) {
        panic_message = "<unknown>";
    }
    lines(qorda::startup::panic_lines(panic_message));
    return 1;
}

}  // namespace

int main() {
    lines(qorda::startup::banner_lines(QORDA_VERSION));
    qorda::env_file::load_flavor_env(env_file_candidates());

    if (qorda::startup::mode_selected(std::getenv("QORDA_KEYBOARD_LISTENER"))) {
        line("[startup] Running in keyboard listener mode");
        // The child's own small program takes the process over (same process, environment and
        // descriptors), so the child keeps none of this executable's libraries; only when it cannot
        // be started does the child run here.
        if (auto small =
                qorda::platform::resolve_beside_own_executable(qorda::startup::kKeyboardListenerProgram)) {
            std::string path = small->string();
            char* argv[] = {path.data(), nullptr};
            ::execv(path.c_str(), argv);
        }
        return qorda::startup::run_keyboard_listener_mode();
    }
    if (qorda::startup::mode_selected(std::getenv("QORDA_GPU_ENUMERATOR"))) {
        line("[startup] Running in GPU enumerator mode");
        if (auto done = qorda::gpu::run_gpu_enumerator_child(); !done) {
            line(fmt::format("[startup] ERROR: GPU enumerator process failed: {}", done.error()));
            return 1;
        }
        return 0;
    }
    return run_desktop();
}
