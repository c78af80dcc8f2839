// A qorda-probe that a test talks to line by line: requests in, answers out (event lines are
// skipped), its standard error collected, and ways to end it (closing its input, or kill -9).
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/child_process.hpp"

namespace qorda::testing {

class ProbeSession {
public:
    ProbeSession(const std::filesystem::path& home, std::vector<std::pair<std::string, std::string>> env) {
        std::filesystem::create_directories(home);
        platform::SpawnOptions o;
        o.argv = {(std::filesystem::path(QORDA_BINARY_DIR) / "qorda-probe").string()};
        o.environment = platform::ChildEnvironment::OwnProgram;
        o.set_env = std::move(env);
        o.set_env.emplace_back("HOME", home.string());
        o.set_env.emplace_back("XDG_DATA_HOME", (home / ".local/share").string());
        o.stdin_mode = platform::ChildStdio::Pipe;
        auto spawned = platform::Child::spawn(o);
        if (!spawned) {
            ADD_FAILURE() << "probe: " << spawned.error();
            return;
        }
        child_ = std::move(*spawned);
        in_ = child_->take_stdin();
        out_ = child_->take_stdout();
        stderr_reader_ = std::thread([this, err = child_->take_stderr()] {
            char buffer[4096];
            for (;;) {
                const ssize_t n = ::read(err.get(), buffer, sizeof buffer);
                if (n <= 0) break;
                std::lock_guard lock(mutex_);
                stderr_.append(buffer, static_cast<std::size_t>(n));
            }
        });
    }
    ~ProbeSession() {
        if (child_) {
            (void)child_->kill();
            (void)child_->wait();
        }
        if (stderr_reader_.joinable()) stderr_reader_.join();
    }

    [[nodiscard]] pid_t pid() const { return child_ ? child_->pid() : -1; }

    // Sends one request line and answers the next answer line ("" when none came in time).
    std::string call(const std::string& request, std::chrono::milliseconds limit = std::chrono::seconds(90)) {
        send(request);
        return next_answer(limit);
    }
    void send(const std::string& request) {
        if (in_) (void)platform::write_all_to_pipe(in_.get(), request + "\n");
    }
    std::string next_answer(std::chrono::milliseconds limit = std::chrono::seconds(90)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                if (line.starts_with("{\"event\"")) continue;
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !out_) return "";
            pollfd p{out_.get(), POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[4096];
            const ssize_t n = ::read(out_.get(), chunk, sizeof chunk);
            if (n <= 0) return "";
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // Ends the probe normally (its input ends) and waits for it.
    std::optional<platform::ExitStatus> finish(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        in_.reset();
        return child_->wait_for(limit);
    }
    // kill -9 of the probe alone (not its process group).
    void kill_nine() {
        ::kill(child_->pid(), SIGKILL);
        (void)child_->wait();
    }

    std::string standard_error() {
        std::lock_guard lock(mutex_);
        return stderr_;
    }

private:
    std::unique_ptr<platform::Child> child_;
    platform::UniqueFd in_, out_;
    std::string buffer_;
    std::thread stderr_reader_;
    std::mutex mutex_;
    std::string stderr_;
};

// Gone, or a zombie that whoever inherited it has not reaped yet: it runs no more.
inline bool process_ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return true;
    std::string content((std::istreambuf_iterator<char>(stat)), {});
    const auto close = content.rfind(')');
    return close != std::string::npos && close + 2 < content.size() && content[close + 2] == 'Z';
}

inline bool ends_within(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (process_ended(pid)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return process_ended(pid);
}

}  // namespace qorda::testing
