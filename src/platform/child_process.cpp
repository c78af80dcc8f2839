// Child processes: fork and exec with everything prepared beforehand, so that the child runs only
// async-signal-safe calls between the two (the program has many threads). The child's end of each
// pipe is moved above the standard descriptors first, so a parent that runs with a closed standard
// descriptor cannot have one pipe overwrite another. A close-on-exec pipe carries the exec
// failure's errno back to the parent.
//
// Waiting uses a pidfd: it polls readable when the child ends without reaping it, so a kill of the
// process group stays safe until the waiter reaps under the handle's lock.
#include "platform/child_process.hpp"

#include "utils/private_files.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <linux/close_range.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "utils/paths.hpp"
#include "utils/text.hpp"

// Each child passes through the same path: spawn resolves the program, builds argument and
// environment arrays and opens pipes, then forks, and exec_child wires up the descriptors and
// execs. The resulting Child shares its mutex and status_ between the calls that reap it and the
// calls that signal it, so once a status is stored no signal is sent. read_output_lines and
// run_child sit on top: both poll the output pipes together with the exit descriptor, drain what
// is left once the child has ended, and reap it last. Names registered with
// withhold_from_foreign_children live in one process-wide list that is consulted when an
// environment is built.
extern char** environ;

namespace qorda::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Without a pidfd (a kernel older than 5.3) the loops look at the child this often.
constexpr int kExitPollMs = 20;
// What is read from a pipe after its child has ended, at most: a descendant that keeps writing
// must not keep the reader busy for ever.
constexpr std::size_t kDrainLimit = 1024 * 1024;

// F_SETFL replaces the whole set of status flags, so the current ones are read first and
// O_NONBLOCK is added to them. The two ends of a pipe have separate flags: the child's end stays
// blocking.
bool set_nonblocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Runs in the parent because it allocates, which is not allowed between fork and exec. A name with
// a slash is returned unchecked; if it cannot be run, execve fails and the error comes back
// through the error pipe.
std::expected<std::string, std::string> find_program(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* path_env = std::getenv("PATH");
    const std::string_view path =
        (path_env != nullptr && *path_env != '\0') ? path_env : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    // The comparison includes path.size() so that an empty last entry is seen. With "/bin:" (size
    // 5) the first round ends at 4 and start becomes 5; the second finds an empty entry, which
    // stands for the current directory, and start becomes 6.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find(':', start), path.size());
        std::string dir(path.substr(start, end - start));
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + name;
        struct stat st {};
        // Directories usually pass the X_OK test as well, so the regular-file test is what keeps a
        // folder of the same name from being chosen.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return std::unexpected(os_error_text(ENOENT));
}

struct Withheld {
    std::mutex mutex;
    std::vector<std::string> names;
};

Withheld& withheld() {
    static Withheld w;
    return w;
}

bool is_withheld_from_foreign_children(std::string_view name) {
    std::lock_guard lock(withheld().mutex);
    return std::ranges::find(withheld().names, name) != withheld().names.end();
}

// Inherited entries that set_env names are dropped first and the new values appended afterwards,
// so no name appears twice on account of an override. A name in both unset_env and set_env ends up
// set. The Foreign filter covers inherited entries only: what the caller puts in set_env is passed
// on as given.
std::vector<std::string> child_environment(const SpawnOptions& options) {
    std::vector<std::string> env;
    auto overridden = [&](std::string_view name) {
        if (options.environment == ChildEnvironment::Foreign &&
            (is_secret_environment_variable(name) || is_withheld_from_foreign_children(name)))
            return true;
        for (const auto& n : options.unset_env)
            if (n == name) return true;
        for (const auto& [n, v] : options.set_env)
            if (n == name) return true;
        return false;
    };
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const std::string_view entry(*e);
        const auto eq = entry.find('=');
        // The first '=' ends the name, so "A=b=c" is the variable A with the value "b=c". Entries
        // without '=' are not passed on.
        if (eq == std::string_view::npos || overridden(entry.substr(0, eq))) continue;
        env.emplace_back(entry);
    }
    for (const auto& [n, v] : options.set_env) env.push_back(n + "=" + v);
    return env;
}

// The child's side of the fork: async-signal-safe calls only, then exec. Never returns.
[[noreturn]] void exec_child(const char* path, char* const* argv, char* const* envp,
                             const std::array<int, 3>& stdio, int error_fd, bool own_group,
                             bool die_with_parent, pid_t parent, const char* cwd,
                             std::optional<mode_t> file_mask) {
    // An int is far below PIPE_BUF, so the parent reads either the whole errno or nothing. _exit
    // skips the exit handlers and stdio buffers copied from the parent, which would otherwise run
    // or be flushed twice.
    auto fail = [&](int error) {
        [[maybe_unused]] const ssize_t ignored = ::write(error_fd, &error, sizeof error);
        ::_exit(127);
    };
    if (own_group && ::setpgid(0, 0) != 0) fail(errno);
    if (die_with_parent) {
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(errno);
        // The parent may have gone before the request took hold.
        if (::getppid() != parent) ::_exit(127);
    }
    // The signal mask survives both fork and exec. Without this, a signal blocked in the spawning
    // thread would stay blocked in the new program.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Ignored signals stay ignored across exec; a child must start with the defaults.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    // SIGKILL and SIGSTOP cannot be changed. Results are ignored because the C library refuses a
    // few signal numbers it keeps for itself.
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);

    // An entry of -1 marks an inherited stream, left alone by both loops. Suppose the child's end
    // for standard output is descriptor 0: a direct dup2 onto 0 for standard input would destroy
    // it before its turn. With all copies at 3 or above, no target is also a source still needed.
    std::array<int, 3> moved{-1, -1, -1};
    for (int i = 0; i < 3; ++i)
        if (stdio[static_cast<std::size_t>(i)] >= 0) {
            moved[static_cast<std::size_t>(i)] =
                ::fcntl(stdio[static_cast<std::size_t>(i)], F_DUPFD_CLOEXEC, 3);
            if (moved[static_cast<std::size_t>(i)] < 0) fail(errno);
        }
    // dup2 leaves close-on-exec off on the new descriptor, so 0, 1 and 2 stay open across exec
    // while the copies in moved close by themselves.
    for (int i = 0; i < 3; ++i)
        if (moved[static_cast<std::size_t>(i)] >= 0 && ::dup2(moved[static_cast<std::size_t>(i)], i) < 0)
            fail(errno);
    // Comes before execve, so a relative program path that contains a slash is resolved from the
    // new directory: "tools/x" with "/srv" runs /srv/tools/x.
    if (cwd != nullptr && ::chdir(cwd) != 0) fail(errno);
    if (file_mask) ::umask(*file_mask);
    // Descriptors some library opened without close-on-exec must not leak into the child.
    ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execve(path, argv, envp);
    // Reached only when execve has failed, since on success it does not return.
    fail(errno);
    ::_exit(127);
}

// Writes to a pipe whose reader may be gone without raising SIGPIPE in this process.
ssize_t write_no_sigpipe(int fd, const char* data, std::size_t size) {
    // SIGPIPE from a failed write is directed at the writing thread, so blocking it in this thread
    // is enough and the process-wide disposition is untouched. The signal then stays pending and
    // must be consumed before the old mask returns, or it would be delivered at that moment.
    sigset_t pipe_set, old;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
    const ssize_t n = ::write(fd, data, size);
    // Saved because the signal calls below may overwrite errno; callers decide from it whether to
    // retry, so it is put back before returning.
    const int error = errno;
    if (n < 0 && error == EPIPE) {
        // A zero timeout makes sigtimedwait return at once when nothing is pending; only an
        // interruption repeats the call.
        const timespec zero{};
        while (::sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = error;
    return n;
}

// Splits one stream into lines, bounded by the longest line it will hold.
class LineSplitter {
public:
    // Keeps a reference to the sink, so the function must outlive the splitter. max_line must be
    // at least 1: with 0, feed would emit empty pieces without ever advancing.
    LineSplitter(std::size_t max_line, const std::function<void(std::string_view)>& sink)
        : max_(max_line), sink_(sink) {}

    void feed(std::string_view data) {
        while (!data.empty()) {
            const auto nl = data.find('\n');
            const std::string_view piece = data.substr(0, nl);
            std::size_t take = piece.size();
            // With a maximum of 4, "abcdef\n" gives "abcd" and then "ef". "abcd\n" gives "abcd"
            // once, because a full buffer is emitted only when a further byte or the newline
            // arrives. The buffer never exceeds max_, so the subtraction cannot wrap.
            if (buffer_.size() + take > max_) take = max_ - buffer_.size();
            buffer_.append(piece.substr(0, take));
            if (take < piece.size()) {
                emit();
                data.remove_prefix(take);
                continue;
            }
            // An unfinished line stays in the buffer, and the next chunk continues it.
            if (nl == std::string_view::npos) return;
            emit();
            data.remove_prefix(nl + 1);
        }
    }
    // Emitting clears the buffer, so a second call does nothing; read_output_lines relies on this
    // when a pipe closes before the final drain.
    void finish() {
        if (!buffer_.empty()) emit();
    }

private:
    void emit() {
        // The view points into buffer_, which is cleared right after, so a handler must copy what
        // it wants to keep.
        if (sink_) sink_(buffer_);
        buffer_.clear();
    }
    std::size_t max_;
    const std::function<void(std::string_view)>& sink_;
    std::string buffer_;
};

enum class ReadOutcome { Data, Again, End, Error };

// Makes one successful read of at most 16384 bytes and replaces the contents of `into`. On the
// other outcomes `into` keeps its old contents, and error is set only for Error.
ReadOutcome read_some(int fd, std::string& into, int& error) {
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.assign(buffer, static_cast<std::size_t>(n));
            return ReadOutcome::Data;
        }
        if (n == 0) return ReadOutcome::End;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return ReadOutcome::Again;
        error = errno;
        return ReadOutcome::Error;
    }
}

// Answers -1, wait without limit, only when there is an exit descriptor and no deadline. A
// deadline 90 s away gives 60000 ms, or 20 without an exit descriptor; callers loop, so an early
// wake-up is harmless. Rounding up turns 0.4 ms into 1 instead of 0, which avoids spinning just
// before the deadline.
int poll_timeout(const Child& child, std::optional<Clock::time_point> deadline) {
    int timeout = child.exit_fd() >= 0 ? -1 : kExitPollMs;
    if (deadline) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
        const int bounded = static_cast<int>(std::clamp<long long>(left, 0, 60'000));
        timeout = timeout < 0 ? bounded : std::min(timeout, bounded);
    }
    return timeout;
}

}  // namespace

// Takes ownership of fd after closing the old one. Passing the descriptor already held would close
// it and keep its number.
void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

// At most one of the two fields is set. On Linux a wait status of 768 gives code 3, and 9 gives
// signal 9; anything else leaves both empty, which text() reports as unknown.
ExitStatus ExitStatus::from_wait_status(int status) {
    if (WIFEXITED(status)) return ExitStatus{WEXITSTATUS(status), std::nullopt};
    if (WIFSIGNALED(status)) return ExitStatus{std::nullopt, WTERMSIG(status)};
    return ExitStatus{};
}

std::string ExitStatus::text() const {
    if (code) return fmt::format("exit status: {}", *code);
    if (signal) {
        // sigabbrev_np gives the name without its prefix, such as "KILL", and null for a number it
        // does not know.
        const char* name = ::sigabbrev_np(*signal);
        return name != nullptr ? fmt::format("signal: {} (SIG{})", *signal, name)
                               : fmt::format("signal: {}", *signal);
    }
    return "unknown status";
}

// A write may accept only part of the data, so the rest is retried from where it stopped. The
// descriptor must be in blocking mode: on a non-blocking one a full pipe would be returned as an
// error.
std::expected<void, std::string> write_all_to_pipe(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write_no_sigpipe(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(os_error_text(errno));
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

void withhold_from_foreign_children(std::string name) {
    std::lock_guard lock(withheld().mutex);
    withheld().names.push_back(std::move(name));
}

std::vector<std::string> environment_as_started() {
    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const std::string_view entry(*e);
        // Without '=' find gives npos, and substr then takes the whole entry as the name. Unlike
        // child_environment, this keaves the secret variables in.
        if (!is_withheld_from_foreign_children(entry.substr(0, entry.find('=')))) env.emplace_back(entry);
    }
    return env;
}

// Case matters and both parts are needed: QORDA_DB_SECRET matches, DB_SECRET does not.
bool is_secret_environment_variable(std::string_view name) {
    return name.starts_with("QORDA_") && name.find("SECRET") != std::string_view::npos;
}

std::expected<std::filesystem::path, std::string> resolve_beside_own_executable(std::string_view name) {
    const auto self = paths::current_executable();
    if (!self) return std::unexpected(self.error());
    auto candidate = self->parent_path() / std::string(name);
    struct stat st {};
    if (::stat(candidate.c_str(), &st) != 0)
        return std::unexpected(fmt::format("{}: {}", candidate.string(), os_error_text(errno)));
    if (!S_ISREG(st.st_mode) || ::access(candidate.c_str(), X_OK) != 0)
        return std::unexpected(fmt::format("{}: {}", candidate.string(), os_error_text(EACCES)));
    return candidate;
}

std::expected<std::unique_ptr<Child>, std::string> Child::spawn(const SpawnOptions& options) {
    if (options.argv.empty() || options.argv.front().empty()) return std::unexpected(os_error_text(EINVAL));
    auto program = find_program(options.argv.front());
    if (!program) return std::unexpected(program.error());

    std::vector<std::string> env_storage = child_environment(options);
    std::vector<char*> envp;
    envp.reserve(env_storage.size() + 1);
    // The pointers refer to the strings' own storage, so env_storage must not change from here
    // until the fork. The same holds for argv_storage below.
    for (auto& s : env_storage) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_storage = options.argv;
    std::vector<char*> argv;
    argv.reserve(argv_storage.size() + 1);
    for (auto& s : argv_storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    const std::string cwd = options.working_directory.string();

    // Per stream: the child's descriptor and, for a pipe, the parent's end.
    std::array<UniqueFd, 3> child_ends;
    std::array<UniqueFd, 3> parent_ends;
    const std::array<ChildStdio, 3> modes{options.stdin_mode, options.stdout_mode, options.stderr_mode};
    for (std::size_t i = 0; i < 3; ++i) {
        if (modes[i] == ChildStdio::Null) {
            const int fd = ::open("/dev/null", (i == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
            if (fd < 0) return std::unexpected(os_error_text(errno));
            child_ends[i].reset(fd);
        } else if (modes[i] == ChildStdio::Pipe) {
            int fds[2];
            if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(os_error_text(errno));
            // Standard input: the child reads fds[0]; the outputs: the child writes fds[1].
            child_ends[i].reset(i == 0 ? fds[0] : fds[1]);
            parent_ends[i].reset(i == 0 ? fds[1] : fds[0]);
        }
    }
    // Both ends are close-on-exec. A successful exec closes the child's write end and the parent
    // reads end of file; a failure delivers an errno instead.
    int error_pipe[2];
    if (::pipe2(error_pipe, O_CLOEXEC) != 0) return std::unexpected(os_error_text(errno));
    UniqueFd error_read(error_pipe[0]);
    UniqueFd error_write(error_pipe[1]);

    const std::array<int, 3> stdio{child_ends[0].get(), child_ends[1].get(), child_ends[2].get()};
    const bool own_group = options.process_group == ProcessGroup::Own;
    const pid_t parent = ::getpid();
    // The program keeps its own files private; what another program creates follows the user's umask.
    const std::optional<mode_t> file_mask =
        options.created_files == CreatedFiles::Private ? std::optional<mode_t>(077) : user_umask();
    const pid_t pid = ::fork();
    if (pid == 0)
        exec_child(program->c_str(), argv.data(), envp.data(), stdio, error_write.get(), own_group,
                   options.parent_death == ParentDeath::KillChild, parent,
                   cwd.empty() ? nullptr : cwd.c_str(), file_mask);
    if (pid < 0) return std::unexpected(os_error_text(errno));

    // Also from this side, so the group exists before anyone signals it (EACCES: it has exec'd,
    // having done so itself).
    if (own_group) ::setpgid(pid, pid);
    // The parent must let go of its copies. While it held an output pipe's write end, reading that
    // pipe would never reach end of file, and with error_write open the read below would block for
    // ever after a successful exec.
    for (auto& fd : child_ends) fd.reset();
    error_write.reset();

    int child_error = 0;
    ssize_t n;
    do {
        n = ::read(error_read.get(), &child_error, sizeof child_error);
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(sizeof child_error)) {
        int ignored = 0;
        // The child has exited without becoming a Child object, so it is reaped here; otherwise it
        // would remain a zombie.
        while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
        }
        return std::unexpected(os_error_text(child_error));
    }

    std::unique_ptr<Child> child(new Child());
    child->pid_ = pid;
    child->own_group_ = own_group;
    // The child has not been reaped, so pid still means this process. If the call fails, reset
    // receives -1 and the waiting loops fall back to looking every kExitPollMs.
    child->pidfd_.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    child->stdin_ = std::move(parent_ends[0]);
    child->stdout_ = std::move(parent_ends[1]);
    child->stderr_ = std::move(parent_ends[2]);
    return child;
}

Child::~Child() {
    std::lock_guard lock(mutex_);
    // pid_ is -1 until spawn fills it in, and kill(-1, SIGKILL) would signal every process this
    // user may signal.
    if (status_ || pid_ <= 0) return;
    ::kill(own_group_ ? -pid_ : pid_, SIGKILL);
    reap_locked(0);
}

// The caller must hold mutex_. With flags 0 this blocks until the child ends; with WNOHANG it
// answers false while the child runs. status_ is set once and then answers every later call.
bool Child::reap_locked(int flags) {
    if (status_) return true;
    int status = 0;
    for (;;) {
        const pid_t r = ::waitpid(pid_, &status, flags);
        if (r == pid_) {
            status_ = ExitStatus::from_wait_status(status);
            return true;
        }
        if (r == 0) return false;
        if (errno == EINTR) continue;
        // ECHILD: SIGCHLD is ignored or someone else reaped it; it has ended, how is unknown.
        status_ = ExitStatus{};
        return true;
    }
}

std::expected<void, std::string> Child::kill(int signal) {
    std::lock_guard lock(mutex_);
    // A reaped child's id may belong to another process by now.
    if (status_) return {};
    // A negative id addresses the whole process group. ESRCH counts as success, as nothing is left
    // to signal.
    if (::kill(own_group_ ? -pid_ : pid_, signal) != 0 && errno != ESRCH)
        return std::unexpected(os_error_text(errno));
    return {};
}

std::optional<ExitStatus> Child::try_wait() {
    std::lock_guard lock(mutex_);
    if (reap_locked(WNOHANG)) return status_;
    return std::nullopt;
}

bool Child::has_exited() const {
    std::lock_guard lock(mutex_);
    if (status_) return true;
    // Zeroed first because waitid also returns 0 when nothing has ended; si_pid still being 0 is
    // what tells the two apart. WNOWAIT leaves the child to be reaped later.
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return errno == ECHILD;
    return info.si_pid != 0;
}

// The status is checked before the deadline, so a limit of 0 still makes one attempt. The lock is
// held only inside try_wait, not during the sleep, which lets other threads kill the child
// meanwhile.
std::optional<ExitStatus> Child::wait_for(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        if (auto status = try_wait()) return status;
        if (Clock::now() >= deadline) return std::nullopt;
        pollfd p{pidfd_.get(), POLLIN, 0};
        const int timeout = poll_timeout(*this, deadline);
        if (pidfd_.valid())
            ::poll(&p, 1, timeout);
        else
            ::usleep(static_cast<useconds_t>(timeout) * 1000);
    }
}

ExitStatus Child::wait() {
    for (;;) {
        if (auto status = try_wait()) return *status;
        pollfd p{pidfd_.get(), POLLIN, 0};
        if (pidfd_.valid())
            ::poll(&p, 1, -1);
        else
            ::usleep(kExitPollMs * 1000);
    }
}

ExitStatus read_output_lines(Child& child, UniqueFd out, UniqueFd err, const OutputLineHandlers& handlers,
                             std::size_t max_line_bytes) {
    max_line_bytes = std::max<std::size_t>(max_line_bytes, 1);
    std::array<UniqueFd, 2> pipes{std::move(out), std::move(err)};
    std::array<LineSplitter, 2> lines{LineSplitter(max_line_bytes, handlers.on_stdout_line),
                                      LineSplitter(max_line_bytes, handlers.on_stderr_line)};
    // poll reports only that something can be read, and the final drain reads without polling; on
    // a blocking pipe held open by a descendant that drain could hang.
    for (auto& p : pipes)
        if (p.valid()) set_nonblocking(p.get());

    std::string chunk;
    // Reads what is there on pipe `i`; false once it is closed.
    auto pump = [&](std::size_t i) {
        int error = 0;
        switch (read_some(pipes[i].get(), chunk, error)) {
            case ReadOutcome::Data:
                lines[i].feed(chunk);
                return true;
            case ReadOutcome::Again:
                return true;
            case ReadOutcome::Error:
                if (handlers.on_error) handlers.on_error(os_error_text(error));
                [[fallthrough]];
            case ReadOutcome::End:
                lines[i].finish();
                pipes[i].reset();
                return false;
        }
        return false;
    };

    bool exited = false;
    // The loop ends with the child, not with its pipes, because a descendant may hold them open
    // much longer.
    while (!exited) {
        std::array<pollfd, 3> fds{};
        std::size_t count = 0;
        // Maps a poll slot back to its pipe. With standard output closed, standard error sits in
        // slot 0 and which is {1, -1, -1}; the exit descriptor's slot keeps -1 and so is never
        // pumped.
        std::array<int, 3> which{-1, -1, -1};
        for (std::size_t i = 0; i < 2; ++i)
            if (pipes[i].valid()) {
                which[count] = static_cast<int>(i);
                fds[count++] = pollfd{pipes[i].get(), POLLIN, 0};
            }
        if (child.exit_fd() >= 0) fds[count++] = pollfd{child.exit_fd(), POLLIN, 0};
        const int ready = ::poll(fds.data(), count, poll_timeout(child, std::nullopt));
        if (ready < 0 && errno != EINTR) {
            if (handlers.on_error) handlers.on_error(os_error_text(errno));
            break;
        }
        for (std::size_t k = 0; k < count; ++k)
            if (which[k] >= 0 && (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
                pump(static_cast<std::size_t>(which[k]));
        exited = child.has_exited();
    }
    // The child has ended: take what it left in the pipes, but nothing a descendant goes on writing.
    for (std::size_t i = 0; i < 2; ++i) {
        std::size_t drained = 0;
        // The limit is tested before each read, so the last chunk may pass it by less than 16 KiB.
        while (pipes[i].valid() && drained < kDrainLimit) {
            int error = 0;
            const auto outcome = read_some(pipes[i].get(), chunk, error);
            if (outcome != ReadOutcome::Data) break;
            drained += chunk.size();
            lines[i].feed(chunk);
        }
        lines[i].finish();
        pipes[i].reset();
    }
    return child.wait();
}

std::expected<RunResult, std::string> run_child(const SpawnOptions& spawn, const RunOptions& run) {
    auto spawned = Child::spawn(spawn);
    if (!spawned) return std::unexpected(spawned.error());
    Child& child = **spawned;
    // The clock starts once spawn has returned, so the time taken to start the child is not
    // counted.
    const std::optional<Clock::time_point> deadline =
        run.deadline ? std::optional(Clock::now() + *run.deadline) : std::nullopt;

    UniqueFd in = child.take_stdin();
    std::array<UniqueFd, 2> pipes{child.take_stdout(), child.take_stderr()};
    RunResult result;
    std::array<std::string*, 2> sinks{&result.stdout_data, &result.stderr_data};
    std::array<bool*, 2> truncated{&result.stdout_truncated, &result.stderr_truncated};
    for (auto& p : pipes)
        if (p.valid()) set_nonblocking(p.get());
    std::size_t written = 0;
    // With nothing to send, closing at once gives the child end of file. Otherwise the pipe must
    // not block: a child stuck writing output while this thread is stuck writing input would stall
    // both.
    if (in.valid()) {
        if (run.stdin_data.empty())
            in.reset();
        else
            set_nonblocking(in.get());
    }

    std::string chunk;
    // Appends what pipe `i` has; false when the cap is passed and the child is to be killed.
    auto take = [&](std::size_t i, bool& open) {
        int error = 0;
        const auto outcome = read_some(pipes[i].get(), chunk, error);
        if (outcome == ReadOutcome::Again) return true;
        if (outcome != ReadOutcome::Data) {
            pipes[i].reset();
            open = false;
            return true;
        }
        std::string& sink = *sinks[i];
        // With a cap of 10, 8 bytes held and a chunk of 5, 2 bytes are kept and the stream is
        // marked truncated. Reaching exactly 10 is not an overflow. The sink never exceeds the
        // cap, so the subtraction cannot wrap.
        if (sink.size() + chunk.size() > run.max_output_bytes) {
            sink.append(chunk, 0, run.max_output_bytes - sink.size());
            *truncated[i] = true;
            result.output_limit_exceeded = true;
            return run.overflow == OutputOverflow::Discard;
        }
        sink.append(chunk);
        return true;
    };

    bool stop = false;
    while (!stop) {
        if (deadline && Clock::now() >= *deadline) {
            result.timed_out = true;
            break;
        }
        std::array<pollfd, 4> fds{};
        std::array<int, 4> which{-1, -1, -1, -1};  // 0, 1: output pipes; 2: stdin; 3: exit
        std::size_t count = 0;
        for (std::size_t i = 0; i < 2; ++i)
            if (pipes[i].valid()) {
                which[count] = static_cast<int>(i);
                fds[count++] = pollfd{pipes[i].get(), POLLIN, 0};
            }
        if (in.valid()) {
            which[count] = 2;
            fds[count++] = pollfd{in.get(), POLLOUT, 0};
        }
        if (child.exit_fd() >= 0) {
            which[count] = 3;
            fds[count++] = pollfd{child.exit_fd(), POLLIN, 0};
        }
        const int ready = ::poll(fds.data(), count, poll_timeout(child, deadline));
        if (ready < 0 && errno != EINTR) break;
        for (std::size_t k = 0; k < count && !stop; ++k) {
            if (fds[k].revents == 0) continue;
            if (which[k] == 2) {
                const ssize_t n = write_no_sigpipe(in.get(), run.stdin_data.data() + written,
                                                   run.stdin_data.size() - written);
                if (n > 0) written += static_cast<std::size_t>(n);
                // A full pipe or an interruption just waits for the next round; another error,
                // such as the child having closed its input, ends the feeding without failing the
                // run. Closing after the last byte is what shows the child end of file.
                if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == run.stdin_data.size())
                    in.reset();
            } else if (which[k] == 0 || which[k] == 1) {
                bool open = true;
                if (!take(static_cast<std::size_t>(which[k]), open)) stop = true;
            }
        }
        if (stop) break;
        if (child.has_exited()) {
            for (std::size_t i = 0; i < 2 && !stop; ++i) {
                std::size_t drained = 0;
                bool open = pipes[i].valid();
                while (open && drained < kDrainLimit) {
                    // An unchanged size means the pipe was empty or closed, or the sink is already
                    // full. Under Discard this ends the drain, so a descendant that keeps writing
                    // cannot prolong it.
                    const std::size_t before = sinks[i]->size();
                    if (!take(i, open)) {
                        stop = true;
                        break;
                    }
                    // Nothing more for now, or only what goes past the cap.
                    if (sinks[i]->size() == before) break;
                    drained += sinks[i]->size() - before;
                }
            }
            break;
        }
    }
    // Must precede wait, which has no time limit of its own. The child has not been reaped yet, so
    // even if it has already ended, its group can still be signalled and descendants in it are
    // reached.
    if (result.timed_out || (result.output_limit_exceeded && run.overflow == OutputOverflow::KillChild))
        (void)child.kill(SIGKILL);
    // Closed before waiting, so a child that is still running gets an error or SIGPIPE on its next
    // write instead of blocking on a full pipe that nobody reads.
    in.reset();
    for (auto& p : pipes) p.reset();
    result.status = child.wait();
    return result;
}

}  // namespace qorda::platform
