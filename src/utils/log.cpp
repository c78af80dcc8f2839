// The logger: fixed levels, the shell-log throttle, one line format for every output, the start-up
// rotation of "qorda.log", and the page sink. Before `setup_logging` every record goes to standard
// error. Lines are written with one write(2) on an O_APPEND descriptor so concurrent writers never
// interleave inside a line.
#include "utils/log.hpp"

#include "utils/text.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

namespace qorda::log {
namespace {

// State shared by all logging threads. The mutex guards file_fd, to_stdout and sink; configured is
// atomic because enabled and write read it without the lock.
struct State {
    std::mutex mutex;
    std::atomic<bool> configured{false};
    int file_fd = -1;
    bool to_stdout = true;
    // Shared ownership lets write call the sink after unlocking, even if set_frontend_sink
    // replaces it meanwhile.
    std::shared_ptr<const FrontendSink> sink;
};

State& state() {
    static State s;
    return s;
}

ShellLogWindow& shell_log_window() {
    static ShellLogWindow w;
    return w;
}

// Kept per thread, so a sink running on one thread does not hide the records of other threads from
// the page.
thread_local bool t_in_sink = false;

void write_fd(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;  // a log line that cannot be written is dropped
        }
        // write(2) may take only part of the bytes; the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// Matches the name itself and its children: for libcurl::client, libcurl::client::x matches but
// libcurl::clients does not.
bool target_is(std::string_view target, std::string_view name) {
    return target == name || (target.starts_with(name) && target.substr(name.size()).starts_with("::"));
}

// "<base>_YYYY-MM-DD_HH-MM-SS.log"
bool is_rotated_name(std::string_view name, std::string_view base) {
    constexpr std::string_view kShape = "0000-00-00_00-00-00";
    // The exact length is one '_', 19 stamp characters and 4 for ".log", so 29 for the base
    // "qorda". It is checked first because the index and substr below rely on it.
    if (!name.starts_with(base) || name.size() != base.size() + 1 + kShape.size() + 4) return false;
    if (name[base.size()] != '_' || !name.ends_with(".log")) return false;
    const std::string_view stamp = name.substr(base.size() + 1, kShape.size());
    for (std::size_t i = 0; i < kShape.size(); ++i) {
        const bool digit = stamp[i] >= '0' && stamp[i] <= '9';
        // A '0' in the shape stands for any digit, other characters must match literally. Ranges
        // are not checked, so a month of 99 passes.
        if (kShape[i] == '0' ? !digit : stamp[i] != kShape[i]) return false;
    }
    return true;
}

}  // namespace

std::string_view level_name(Level level) {
    switch (level) {
        case Level::Error:
            return "ERROR";
        case Level::Warn:
            return "WARN";
        case Level::Info:
            return "INFO";
        case Level::Debug:
            return "DEBUG";
        case Level::Trace:
            return "TRACE";
    }
    return "INFO";
}

std::string format_log_record(const Record& record) {
    using namespace std::chrono;
    const auto since_epoch = record.time.time_since_epoch();
    auto secs = duration_cast<seconds>(since_epoch);
    auto millis = duration_cast<milliseconds>(since_epoch - secs).count();
    if (millis < 0) {  // before 1970: floor, so the milliseconds stay in 0..999
        // The cast above cuts toward zero: 300 ms before the epoch gives 0 s and -300 ms, which
        // becomes -1 s and 700 ms.
        secs -= seconds(1);
        millis += 1000;
    }
    const std::time_t t = static_cast<std::time_t>(secs.count());
    std::tm local{};
    ::localtime_r(&t, &local);
    return fmt::format("[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}.{:03}][{}][{}] {}", local.tm_year + 1900,
                       local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, millis,
                       level_name(record.level), record.target, record.message);
}

// Level numbers grow with severity, so >= keeps the named level and the graver ones. Trace passes
// for no target.
bool level_allows(Level level, std::string_view target) {
    if (target_is(target, kHttpClientTarget) || target_is(target, kHttpPoolTarget))
        return level >= Level::Info;
    return level >= Level::Debug;
}

// Works only on the window and time passed in, while rate_limit_shell_logs supplies the
// process-wide window and the system clock. A call for a throttled target changes the window, so
// ask once per record.
bool rate_limit_shell_logs_at(ShellLogWindow& window, Level level, std::string_view target,
                              std::uint64_t now_ms) {
    const bool throttled =
        level == Level::Error && (target == kShellWindowTarget || target == kShellWebViewTarget ||
                                  target.starts_with(kWebKitBindingPrefix));
    if (!throttled) return true;
    const std::uint64_t start = window.start_ms.load(std::memory_order_relaxed);
    // If the clock was set back, the unsigned difference would wrap to a huge value; 0 keeps the
    // record in the current window.
    const std::uint64_t elapsed = now_ms > start ? now_ms - start : 0;
    // fetch_add returns the count before this record. The record that opened the window set it to
    // 1, so the next 19 see 1..19 and pass, and the one that sees 20 is dropped.
    if (elapsed < 1000) return window.count.fetch_add(1, std::memory_order_relaxed) < 20;
    window.start_ms.store(now_ms, std::memory_order_relaxed);
    window.count.store(1, std::memory_order_relaxed);
    return true;
}

bool rate_limit_shell_logs(Level level, std::string_view target) {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    return rate_limit_shell_logs_at(shell_log_window(), level, target,
                                    ms > 0 ? static_cast<std::uint64_t>(ms) : 0);
}

// Lets the level templates skip formatting for records that would be dropped. The throttle is left
// to write, so that a record is not counted twice.
bool enabled(Level level, std::string_view target) {
    if (!state().configured.load(std::memory_order_acquire)) return true;
    return level_allows(level, target);
}

void write(Level level, std::string_view target, std::string_view message) {
    State& s = state();
    // Read once, so the record follows a single path even if set-up finishes in the middle of this
    // call.
    const bool configured = s.configured.load(std::memory_order_acquire);
    if (configured && (!level_allows(level, target) || !rate_limit_shell_logs(level, target))) return;
    const std::string line =
        format_log_record(Record{level, target, message, std::chrono::system_clock::now()}) + "\n";
    if (!configured) {
        write_fd(STDERR_FILENO, line);
        return;
    }
    std::shared_ptr<const FrontendSink> sink;
    {
        // Holding the lock over both writes gives the file and standard output the same line
        // order, and keeps reset_logging from closing the descriptor during a write.
        std::lock_guard lock(s.mutex);
        if (s.file_fd >= 0) write_fd(s.file_fd, line);
        if (s.to_stdout) write_fd(STDOUT_FILENO, line);
        sink = s.sink;
    }
    // The sink runs unlocked because it may log itself, which would lock the same mutex again; the
    // flag stops that nested record from calling the sink without end.
    if (sink && *sink && !t_in_sink) {
        t_in_sink = true;
        try {
            (*sink)(level, std::string_view(line).substr(0, line.size() - 1));
        } catch (...) {
            // The sink belongs to the shell; a failure there must not unwind into the caller.
        }
        // Also reached after a throw, since the handler swallows everything; otherwise this
        // thread's records would no longer reach the sink.
        t_in_sink = false;
    }
}

void set_frontend_sink(FrontendSink sink) {
    // An empty function becomes a null pointer, which removes the sink. A write that already
    // copied the old pointer may still call the old sink once.
    auto shared = sink ? std::make_shared<const FrontendSink>(std::move(sink)) : nullptr;
    std::lock_guard lock(state().mutex);
    state().sink = std::move(shared);
}

std::expected<void, std::string> rotate_log_at_start(const std::filesystem::path& dir, std::string_view base,
                                                     std::uintmax_t max_bytes,
                                                     std::chrono::system_clock::time_point now) {
    namespace fs = std::filesystem;
    const fs::path current = dir / (std::string(base) + ".log");
    std::error_code ec;
    const auto size = fs::file_size(current, ec);
    // A size that cannot be read, as on a first start without a file, counts as nothing to rotate.
    // A file of exactly max_bytes stays.
    if (ec || size <= max_bytes) return {};

    std::vector<std::string> rotated;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().native();
        if (is_rotated_name(name, base)) rotated.push_back(name);
    }
    if (ec) return std::unexpected(os_error_text(ec.value()));
    // The fixed-width stamp makes name order time order.
    std::sort(rotated.begin(), rotated.end());
    // With five rotated files, indexes 0 and 1 are deleted and three remain; the move below then
    // makes four. Adding on the left avoids the unsigned wrap that a subtraction would give with
    // fewer than three files.
    for (std::size_t i = 0; i + kRotatedFilesKept < rotated.size(); ++i) {
        // remove also returns false for a file that is already gone; only a set ec is a failure.
        if (!fs::remove(dir / rotated[i], ec) && ec) return std::unexpected(os_error_text(ec.value()));
    }

    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    ::localtime_r(&t, &local);
    // The name must keep the shape is_rotated_name tests, or later starts would never delete the
    // file.
    const fs::path moved =
        dir / fmt::format("{}_{:04}-{:02}-{:02}_{:02}-{:02}-{:02}.log", base, local.tm_year + 1900,
                          local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    fs::rename(current, moved, ec);
    if (ec) return std::unexpected(os_error_text(ec.value()));
    return {};
}

std::expected<void, std::string> setup_logging(const Setup& setup) {
    // Rotation must come before the open: a descriptor opened earlier would follow the renamed
    // file.
    const auto rotated =
        rotate_log_at_start(setup.log_dir, kLogFileBase, kMaxLogFileBytes, std::chrono::system_clock::now());
    if (!rotated) return rotated;
    const auto path = setup.log_dir / (std::string(kLogFileBase) + ".log");
    // O_CREAT makes the new file after a rotation, and O_CLOEXEC keeps the descriptor out of
    // programs started with exec.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) return std::unexpected(os_error_text(errno));
    State& s = state();
    std::lock_guard lock(s.mutex);
    // A repeated set-up replaces the file, and the old one is closed only once the new one is
    // open.
    if (s.file_fd >= 0) ::close(s.file_fd);
    s.file_fd = fd;
    s.to_stdout = setup.to_stdout;
    s.configured.store(true, std::memory_order_release);
    return {};
}

void reset_logging() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.configured.store(false, std::memory_order_release);
    if (s.file_fd >= 0) ::close(s.file_fd);
    // A writer that saw configured as true before the reset may still be waiting for the lock; -1
    // makes it skip the closed file. The sink stays registered but is not called until the next
    // set-up.
    s.file_fd = -1;
    s.to_stdout = true;
}

void log_panic(std::string_view info) {
    // This target is none of the throttled ones, so the shell-log limit does not drop panic
    // records.
    constexpr std::string_view kTarget = "desktop_lib::app";
    if (enabled(Level::Error, kTarget)) write(Level::Error, kTarget, fmt::format("PANIC: {}", info));
}

}  // namespace qorda::log
