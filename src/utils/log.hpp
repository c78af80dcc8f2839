// The program's one logger. Every module writes through these functions with a module-path target
// ("desktop_lib::db::health"); the logging set-up decides where records go: the "qorda.log" file in
// the log directory, standard output, and the page (the shell registers a sink that delivers each
// line as the "log://log" event). Before set-up, records go to standard error.
#pragma once

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace qorda::log {

// Numbers as the page's log plugin sends them.
enum class Level : int { Trace = 1, Debug = 2, Info = 3, Warn = 4, Error = 5 };

void write(Level level, std::string_view target, std::string_view message);
[[nodiscard]] bool enabled(Level level, std::string_view target);

template <class... A>
void error(std::string_view target, fmt::format_string<A...> f, A&&... a) {
    if (enabled(Level::Error, target)) write(Level::Error, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void warn(std::string_view target, fmt::format_string<A...> f, A&&... a) {
    if (enabled(Level::Warn, target)) write(Level::Warn, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void info(std::string_view target, fmt::format_string<A...> f, A&&... a) {
    if (enabled(Level::Info, target)) write(Level::Info, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void debug(std::string_view target, fmt::format_string<A...> f, A&&... a) {
    if (enabled(Level::Debug, target)) write(Level::Debug, target, fmt::format(f, std::forward<A>(a)...));
}
template <class... A>
void trace(std::string_view target, fmt::format_string<A...> f, A&&... a) {
    if (enabled(Level::Trace, target)) write(Level::Trace, target, fmt::format(f, std::forward<A>(a)...));
}

// ---- Set-up -------------------------------------------------------------------------------------

inline constexpr std::string_view kLogFileBase = "qorda";       // the file is "qorda.log"
inline constexpr std::uintmax_t kMaxLogFileBytes = 10'000'000;  // rotated at start when larger
inline constexpr std::size_t kRotatedFilesKept = 3;             // before the current one is moved

// The HTTP client module forwards libcurl's own diagnostics under these two targets (the transfer
// layer and the shared connection cache). They are held at Info; everything else logs from Debug.
inline constexpr std::string_view kHttpClientTarget = "libcurl::client";
inline constexpr std::string_view kHttpPoolTarget = "libcurl::pool";

// The shell's own noisy layers, whose Error records are throttled by `rate_limit_shell_logs`:
// exact matches for the window runtime and the web-view layer, a prefix for the WebKit binding.
inline constexpr std::string_view kShellWindowTarget = "desktop_lib::shell";
inline constexpr std::string_view kShellWebViewTarget = "desktop_lib::shell::webview";
inline constexpr std::string_view kWebKitBindingPrefix = "webkit";

struct Setup {
    std::filesystem::path log_dir;  // gets "qorda.log"
    bool to_stdout = true;
};

// Rotates an oversized "qorda.log" once, then opens it for appending. From here on records below
// the configured levels are dropped and lines go to the file, standard output and the page sink.
// Error: the file system's text when the file cannot be opened.
[[nodiscard]] std::expected<void, std::string> setup_logging(const Setup& setup);

// Closes the file and returns to the standard-error fallback (used by tests and at exit).
void reset_logging();

// The line for every output: "[%Y-%m-%d][%H:%M:%S%.3f][LEVEL][target] message" in local time,
// without the line feed.
struct Record {
    Level level;
    std::string_view target;
    std::string_view message;
    std::chrono::system_clock::time_point time;
};
[[nodiscard]] std::string format_log_record(const Record& record);
[[nodiscard]] std::string_view level_name(Level level);

// The start-up rotation of `dir/<base>.log`: when the file is larger than `max_bytes`, the oldest
// "<base>_YYYY-MM-DD_HH-MM-SS.log" files are deleted until `kRotatedFilesKept` remain, and the
// current file is moved to "<base>_<local time of `now`>.log". Nothing happens otherwise.
[[nodiscard]] std::expected<void, std::string> rotate_log_at_start(const std::filesystem::path& dir,
                                                                   std::string_view base,
                                                                   std::uintmax_t max_bytes,
                                                                   std::chrono::system_clock::time_point now);

// The page's output: called with each record's level and formatted line, outside the logger's
// lock, on the logging thread. A record logged from inside the sink does not reach the sink again.
using FrontendSink = std::function<void(Level level, std::string_view line)>;
void set_frontend_sink(FrontendSink sink);

// The fixed levels: Debug for every target, Info for the two HTTP client targets (and their children).
[[nodiscard]] bool level_allows(Level level, std::string_view target);

// The process-wide window of the shell-log throttle.
struct ShellLogWindow {
    std::atomic<std::uint64_t> start_ms{0};
    std::atomic<std::uint32_t> count{0};
};

// At most 20 throttled records (Error records of the shell's noisy targets) pass per 1,000 ms
// window; every other record passes. True lets the record through.
[[nodiscard]] bool rate_limit_shell_logs(Level level, std::string_view target);
[[nodiscard]] bool rate_limit_shell_logs_at(ShellLogWindow& window, Level level, std::string_view target,
                                            std::uint64_t now_ms);

// The panic logger: one Error record "PANIC: <info>" with target "desktop_lib::app".
void log_panic(std::string_view info);

}  // namespace qorda::log
