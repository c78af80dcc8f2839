// Child processes: the one place that forks. A child is started from an argument vector (never
// through a shell), with each standard stream piped, sent to the null device or inherited, in a
// process group of its own so that a kill reaches what it starts in turn, with an environment from
// which the secrets of this program are removed unless the child is this program itself.
//
// Two ways to use it:
//  - `Child::spawn` for long-lived children: the caller takes the pipes it asked for, may read
//    them line by line with `read_output_lines`, and kills or waits through the handle. The handle
//    is safe to share between threads (one waiter, any number of killers): a kill never reaches a
//    process id that has been reaped and reused.
//  - `run_child` for run-to-completion: standard input fed from a string, both outputs read
//    concurrently, a deadline and an output cap; the child's process group is killed when either
//    is exceeded (or, on request, output beyond the cap is dropped and there is no deadline).
//
// Every child ends up reaped: a handle that is dropped while its process still runs kills the
// process group and reaps it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qorda::platform {

// An owned file descriptor, closed when the object goes.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(std::exchange(other.fd_, -1));
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    [[nodiscard]] int get() const { return fd_; }
    [[nodiscard]] bool valid() const { return fd_ >= 0; }
    explicit operator bool() const { return valid(); }
    [[nodiscard]] int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

enum class ChildStdio { Null, Pipe, Inherit };

// `Foreign`: a program that is not ours; it never sees QORDA_*SECRET* variables, nor the ones this
// process set for itself (withhold_from_foreign_children). `OwnProgram`: our
// own executable in one of its child modes, which gets the whole environment.
enum class ChildEnvironment { Foreign, OwnProgram };

// `KillChild` sets PR_SET_PDEATHSIG (SIGKILL) in the child. The kernel sends it when the *thread*
// that spawned the child ends, not the process: use it only from threads that live as long as
// the program (the main thread, the runtime's workers), never from a short-lived thread.
enum class ParentDeath { Survive, KillChild };

enum class ProcessGroup { Own, Inherit };

// What the child's new files may be: what the user's umask allows (another program's files), or the
// user's alone, as the program's own are (a child that writes into the data folder).
enum class CreatedFiles { UsersUmask, Private };

struct SpawnOptions {
    // argv[0] is a path, or a bare name looked up on PATH (before the fork).
    std::vector<std::string> argv;
    ChildEnvironment environment = ChildEnvironment::Foreign;
    // Added to (or replacing in) the inherited environment, after the removals.
    std::vector<std::pair<std::string, std::string>> set_env;
    std::vector<std::string> unset_env;
    ChildStdio stdin_mode = ChildStdio::Null;
    ChildStdio stdout_mode = ChildStdio::Pipe;
    ChildStdio stderr_mode = ChildStdio::Pipe;
    ProcessGroup process_group = ProcessGroup::Own;
    ParentDeath parent_death = ParentDeath::Survive;
    std::filesystem::path working_directory;  // empty: ours
    CreatedFiles created_files = CreatedFiles::UsersUmask;
};

// How a child ended: an exit code or the signal that killed it.
struct ExitStatus {
    std::optional<int> code;
    std::optional<int> signal;

    [[nodiscard]] static ExitStatus from_wait_status(int status);
    // The shell's convention: the exit code, or 128 + the signal number.
    [[nodiscard]] int shell_code() const { return code ? *code : 128 + signal.value_or(0); }
    [[nodiscard]] bool success() const { return code == 0; }
    // "exit status: 3" or "signal: 9 (SIGKILL)".
    [[nodiscard]] std::string text() const;
    bool operator==(const ExitStatus&) const = default;
};

// True for the variables a foreign child never inherits: names that start with "QORDA_" and
// contain "SECRET".
[[nodiscard]] bool is_secret_environment_variable(std::string_view name);

// A variable this process set in its own environment for its own use (the web engine's options): a
// foreign child does not inherit it. Call it while the program is the only thread, with the setting.
void withhold_from_foreign_children(std::string name);
// This process's environment less the variables it set for its own use: what it was started with,
// for another instance of the program.
[[nodiscard]] std::vector<std::string> environment_as_started();

// Writes all of `bytes` to a pipe (blocking) without raising SIGPIPE in this process when the
// reader has gone; the system's text on failure.
[[nodiscard]] std::expected<void, std::string> write_all_to_pipe(int fd, std::string_view bytes);

// `name` in the folder of the running executable, when it exists there and can be run.
[[nodiscard]] std::expected<std::filesystem::path, std::string> resolve_beside_own_executable(
    std::string_view name);

class Child {
public:
    // Starts the child. The error texts are the system's ("No such file or directory (os error 2)"),
    // so a caller can put its own context in front.
    [[nodiscard]] static std::expected<std::unique_ptr<Child>, std::string> spawn(
        const SpawnOptions& options);

    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // Kills the process group and reaps the child when it has not been reaped yet.
    ~Child();

    [[nodiscard]] pid_t pid() const { return pid_; }
    // The pipes asked for; invalid when that stream was not piped or was taken already.
    [[nodiscard]] UniqueFd take_stdin() { return std::move(stdin_); }
    [[nodiscard]] UniqueFd take_stdout() { return std::move(stdout_); }
    [[nodiscard]] UniqueFd take_stderr() { return std::move(stderr_); }

    // Sends `signal` to the child's process group (to the child alone when it shares ours). A child
    // that has already ended counts as success: there is nothing left to signal.
    [[nodiscard]] std::expected<void, std::string> kill(int signal = SIGKILL);

    // The exit status when the child has ended (reaping it), nothing while it runs.
    [[nodiscard]] std::optional<ExitStatus> try_wait();
    // Waits up to `limit` for the child to end; nothing when it still runs then.
    [[nodiscard]] std::optional<ExitStatus> wait_for(std::chrono::milliseconds limit);
    [[nodiscard]] ExitStatus wait();

    // True once the child has ended, without reaping it (so its process group stays signalable).
    [[nodiscard]] bool has_exited() const;
    // A descriptor that polls readable once the child has ended; -1 when the kernel has none.
    [[nodiscard]] int exit_fd() const { return pidfd_.get(); }

private:
    Child() = default;
    bool reap_locked(int flags);

    pid_t pid_ = -1;
    bool own_group_ = false;
    UniqueFd pidfd_;
    UniqueFd stdin_, stdout_, stderr_;
    mutable std::mutex mutex_;  // guards the reaping against concurrent kills
    std::optional<ExitStatus> status_;
};

struct OutputLineHandlers {
    std::function<void(std::string_view)> on_stdout_line;
    std::function<void(std::string_view)> on_stderr_line;
    // A failure to read a pipe; reading that pipe stops.
    std::function<void(std::string_view)> on_error;
};

// Reads `out` and `err` (either may be invalid) line by line until `child` has ended and what it
// wrote has been drained, then reaps it and answers its status. Lines lose their "\n"; a line
// longer than `max_line_bytes` is handed on in pieces of that size; a last line without "\n" is
// handed on too. Output that a descendant writes after the child itself has ended is not read.
ExitStatus read_output_lines(Child& child, UniqueFd out, UniqueFd err, const OutputLineHandlers& handlers,
                             std::size_t max_line_bytes = 64 * 1024);

// What happens when a stream passes its cap: the child's process group is killed, or what comes
// beyond the cap is read and dropped while the child runs on to its own end.
enum class OutputOverflow { KillChild, Discard };

struct RunOptions {
    std::string stdin_data;  // written to the child's standard input (when piped), which is then closed
    // None: the child may run as long as it likes (the caller's thread waits that long).
    std::optional<std::chrono::milliseconds> deadline{std::chrono::seconds(30)};
    std::size_t max_output_bytes = 4 * 1024 * 1024;  // for each of standard output and standard error
    OutputOverflow overflow = OutputOverflow::KillChild;
};

struct RunResult {
    ExitStatus status;
    std::string stdout_data;  // at most the cap
    std::string stderr_data;
    bool timed_out = false;  // the deadline passed; the process group was killed
    // A stream passed the cap (the process group was killed unless the overflow was discarded).
    bool output_limit_exceeded = false;
    bool stdout_truncated = false;
    bool stderr_truncated = false;
};

// Runs a child to its end. An error only when it could not be started.
[[nodiscard]] std::expected<RunResult, std::string> run_child(const SpawnOptions& spawn,
                                                              const RunOptions& run);

}  // namespace qorda::platform
