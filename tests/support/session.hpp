// Test helper: a child process driven line by line. Standard input and output are pipes, standard
// error goes to a file; the child runs in a process group of its own, which the destructor kills
// and reaps. Every wait has a deadline.
#pragma once

#include "process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace qorda::testing {

class Session {
public:
    Session(const std::filesystem::path& exe, const std::vector<std::string>& args,
            const std::map<std::string, std::optional<std::string>>& env,
            const std::filesystem::path& err_file) {
        const ExecLine line(exe, args, env);
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) std::abort();
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            dup2(in[0], 0);
            dup2(out[1], 1);
            const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (err >= 0) dup2(err, 2);
            line.exec();
        }
        setpgid(pid_, pid_);
        close(in[0]);
        close(out[1]);
        in_ = in[1];
        out_ = out[0];
    }
    ~Session() { kill_and_reap(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    pid_t pid() const { return pid_; }

    void send(const std::string& line) {
        const std::string l = line + "\n";
        std::size_t done = 0;
        while (in_ >= 0 && done < l.size()) {
            const ssize_t n = write(in_, l.data() + done, l.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
    }
    void close_input() {
        if (in_ >= 0) close(in_);
        in_ = -1;
    }

    // The next output line, or none at the deadline or the end of output.
    std::optional<std::string> next_line(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                lines_.push_back(line);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || out_ < 0) return std::nullopt;
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[4096];
            const ssize_t n = read(out_, chunk, sizeof chunk);
            if (n <= 0) {
                close(out_);
                out_ = -1;
                continue;
            }
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // Reads lines until one satisfies `want`; that line, or none at the deadline. The lines read
    // meanwhile stay in `lines()`.
    std::optional<std::string> wait_for(const std::function<bool(const std::string&)>& want,
                                        std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            auto line = next_line(left);
            if (!line) return std::nullopt;
            if (want(*line)) return line;
        }
    }

    const std::vector<std::string>& lines() const { return lines_; }

    // Closes the input and waits for the exit; kills the group after `limit`. The exit code.
    int finish(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        close_input();
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            while (next_line(std::chrono::milliseconds(50))) {
            }
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                killpg(pid_, SIGKILL);
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
        }
        kill_and_reap();
        return -1;
    }

private:
    void kill_and_reap() {
        close_input();
        if (out_ >= 0) close(out_);
        out_ = -1;
        if (pid_ > 0) {
            killpg(pid_, SIGKILL);
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string buffer_;
    std::vector<std::string> lines_;
};

// For a session of qorda-test-textfield: the window manager can move the focus after the field first
// reported it (seen on a loaded machine), so this asks for it again until the field says it holds
// it, and the keys pressed next reach it.
inline bool keep_focus(Session& field) {
    for (int i = 0; i < 100; ++i) {
        field.send("focused");
        auto line = field.wait_for([](const std::string& l) { return l.starts_with(R"({"focused":)"); },
                                   std::chrono::seconds(5));
        if (line && *line == R"({"focused":true})") return true;
        field.send("focus");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

}  // namespace qorda::testing
