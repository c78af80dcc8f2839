// Test helpers: run a child process with a given environment, collect its standard output and
// standard error separately, and kill it when it outlives its time bound. Temporary directories.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace qorda::testing {

// The argument and environment vectors for execve: this process's environment with `env` applied
// (entries replace or add variables; std::nullopt removes one). Neither copied nor moved, so the
// pointers stay valid for as long as it lives.
class ExecLine {
public:
    ExecLine(const std::filesystem::path& exe, const std::vector<std::string>& args,
             const std::map<std::string, std::optional<std::string>>& env) {
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (!env.contains(entry.substr(0, entry.find('=')))) env_storage_.push_back(entry);
        }
        for (const auto& [k, v] : env)
            if (v) env_storage_.push_back(k + "=" + *v);
        for (auto& s : env_storage_) envp_.push_back(s.data());
        envp_.push_back(nullptr);
        argv_storage_.push_back(exe.string());
        argv_storage_.insert(argv_storage_.end(), args.begin(), args.end());
        for (auto& s : argv_storage_) argv_.push_back(s.data());
        argv_.push_back(nullptr);
    }
    ExecLine(const ExecLine&) = delete;
    ExecLine& operator=(const ExecLine&) = delete;

    char* const* argv() const { return argv_.data(); }
    char* const* envp() const { return envp_.data(); }
    // In the child after fork: replaces it, or ends it with 127.
    [[noreturn]] void exec() const {
        execve(argv_[0], argv_.data(), envp_.data());
        _exit(127);
    }

private:
    std::vector<std::string> env_storage_, argv_storage_;
    std::vector<char*> envp_, argv_;
};

struct ProcessResult {
    int exit_code = -1;  // -1 when killed by a signal
    int signal = 0;
    bool timed_out = false;
    std::string out;
    std::string err;
};

// `env` entries replace or add variables; a value of std::nullopt removes one.
inline ProcessResult run_process(const std::filesystem::path& exe, const std::vector<std::string>& args,
                                 const std::map<std::string, std::optional<std::string>>& env,
                                 std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const ExecLine line(exe, args, env);
    int out_pipe[2], err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) std::abort();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null_fd = open("/dev/null", O_RDONLY);
        dup2(null_fd, 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        line.exec();
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    ProcessResult result;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_fds = 2;
    while (open_fds > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
        if (poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_fds;
            } else {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) close(f.fd);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

// Gone, or a zombie that whoever inherited it has not reaped yet: it runs no more.
inline bool process_ended(pid_t pid) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "rb");
    if (f == nullptr) return true;
    char buffer[1024];
    const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    const std::string content(buffer, n);
    const auto close = content.rfind(')');
    return close != std::string::npos && close + 2 < content.size() && content[close + 2] == 'Z';
}

// Polls `process_ended` until `limit` has passed.
inline bool ends_within(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (process_ended(pid)) return true;
        usleep(10000);
    }
    return process_ended(pid);
}

// A fresh directory under the test run's temporary folder, removed with the object.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qorda-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline void write_text(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::create_directories(path.parent_path());
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// A failed read (a /proc file of a process that has just ended answers ESRCH) ends the text there;
// it never throws, as a stream's buffer read through an iterator does.
inline std::string read_text(const std::filesystem::path& path) {
    std::string out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    std::fclose(f);
    return out;
}

// Makes this process the reaper of its orphaned descendants: whatever a program started by the
// test starts in turn comes back to the test when the program ends, so the test can wait for it.
inline void become_subreaper() { prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); }

// The children of `parent` (by default this process), from /proc.
inline std::vector<pid_t> child_processes(pid_t parent = getpid()) {
    std::vector<pid_t> out;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = read_text(entry.path() / "stat");
        auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
            out.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return out;
}

// Kills process group `group` and every child of this process (with become_subreaper(), the
// orphans of what the test started) and reaps them, within `limit`. True when none is left.
inline bool kill_and_reap_all(pid_t group, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (group > 0) kill(-group, SIGKILL);
        for (pid_t child : child_processes()) kill(child, SIGKILL);
        pid_t reaped;
        while ((reaped = waitpid(-1, nullptr, WNOHANG)) > 0) {
        }
        if (reaped < 0 && errno == ECHILD) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The direct children of `parent` named `comm` (the kernel's 15-character process name).
inline std::vector<pid_t> children_named(pid_t parent, std::string_view comm) {
    std::vector<pid_t> out;
    for (pid_t child : child_processes(parent))
        if (read_text(std::filesystem::path("/proc") / std::to_string(child) / "comm") ==
            std::string(comm) + "\n")
            out.push_back(child);
    return out;
}

// A process's environment as lines, framed by line feeds, so "\nNAME=value\n" finds one entry whole.
inline std::string environment_of(pid_t pid) {
    std::string text = read_text(std::filesystem::path("/proc") / std::to_string(pid) / "environ");
    std::replace(text.begin(), text.end(), '\0', '\n');
    return "\n" + text;
}

inline std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto nl = text.find('\n', start);
        if (nl == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

// The program's own standard-error lines: the libraries it loads (GLib, GTK, WebKit, the session
// bus) add warnings of their own that no test of ours is about. Those lines are dropped, as are
// the blank lines GLib writes around them.
inline std::vector<std::string> program_lines(const std::string& text) {
    std::vector<std::string> lines;
    for (auto& line : split_lines(text)) {
        const bool library = line.empty() || line.starts_with("** (") || line.starts_with("(") ||
                             line.starts_with("dbus-daemon[");
        if (!library) lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace qorda::testing
