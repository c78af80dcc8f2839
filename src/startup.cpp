// Process-entry texts.
#include "startup.hpp"

#include <fmt/format.h>

#include "platform/keyboard_listener_child.hpp"
#include "system/diagnostics.hpp"

namespace qorda::startup {

std::string_view os_word() { return diagnostics::os_name(); }

std::string_view arch_word() { return diagnostics::arch_name(); }

std::vector<std::string> banner_lines(std::string_view version) {
    return {"=== Rarova Startup ===", fmt::format("[startup] Version: {}", version),
            fmt::format("[startup] OS: {}", os_word()), fmt::format("[startup] Arch: {}", arch_word())};
}

bool mode_selected(const char* value) { return value != nullptr && std::string_view(value) == "1"; }

std::vector<std::string> run_error_lines(std::string_view error) {
    std::vector<std::string> lines{fmt::format("[startup] ERROR: Desktop runtime failure: {}", error)};
    auto has = [&](std::string_view word) { return error.find(word) != std::string_view::npos; };
    if (has("migration") && (has("database or disk is full") || has("No space left on device"))) {
        // Deleting the database would not make room and would lose the user's data.
        lines.emplace_back("[startup] The disk is full: the database was not changed and nothing was lost.");
        lines.emplace_back("[startup] Free some disk space and start Rarova again.");
    } else if (has("migration")) {
        lines.emplace_back("[startup] This is a database migration issue.");
        lines.emplace_back("[startup] Try deleting the app database and restarting.");
    } else if (has("vulkan") || has("gpu") || has("GPU")) {
        lines.emplace_back("[startup] This appears to be a GPU/graphics driver issue.");
        lines.emplace_back(
            "[startup] Local transcription can fall back to CPU from Settings if GPU acceleration is "
            "unstable.");
    }
    return lines;
}

std::vector<std::string> panic_lines(std::string_view message) {
    return {"[startup] PANIC: Application panicked during startup!",
            fmt::format("[startup] Panic message: {}", message),
            "[startup] If this is GPU-related, switch local transcription to CPU in Settings."};
}

int run_keyboard_listener_mode() {
    if (auto done = platform::run_keyboard_listener_child(); !done) {
        fmt::print(stderr, "[startup] ERROR: Keyboard listener process failed: {}\n", done.error());
        return 1;
    }
    return 0;
}

}  // namespace qorda::startup
