// The texts of the process entry: the banner, the mode switches and the last-resort lines a user
// sees on a console when the application cannot start. All of them go to standard error.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qorda::startup {

// The four banner lines: title, version, OS word ("linux"), architecture of the build.
[[nodiscard]] std::vector<std::string> banner_lines(std::string_view version);
[[nodiscard]] std::string_view os_word();
[[nodiscard]] std::string_view arch_word();

// A mode variable selects its mode only when it holds exactly "1".
[[nodiscard]] bool mode_selected(const char* value);

// "[startup] ERROR: Desktop runtime failure: <text>" and the hint for it, if any: the database
// hint when the text contains "migration", else the GPU hint when it contains "vulkan", "gpu" or
// "GPU" (case-sensitive).
[[nodiscard]] std::vector<std::string> run_error_lines(std::string_view error);

// The keyboard-listener mode, run in this process: the child's work until it ends, then the exit code
// (0, or 1 after "[startup] ERROR: Keyboard listener process failed: <text>").
[[nodiscard]] int run_keyboard_listener_mode();

// The keyboard-listener child's own small program, beside the executable. The executable, started in
// that mode, hands its process over to it: the child then holds none of the web engine's and the
// toolkit's libraries, which it never uses (their relocated tables alone are about 11 MB).
inline constexpr std::string_view kKeyboardListenerProgram = "qorda-keyboard-listener";

// The three lines of a panic that reached the entry's guard.
[[nodiscard]] std::vector<std::string> panic_lines(std::string_view message);

}  // namespace qorda::startup
