// A live qorda-probe for tests that send several requests to one process: each request line gets
// its answer line back ({"ok":...} or {"err":"..."}), event lines are kept apart, every read has a
// deadline, and the probe is ended (and reaped) with the object.
#pragma once

#include "process.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace qorda::testing {

using ProbeEnv = std::map<std::string, std::optional<std::string>>;

// Where the probe's standard error (its log lines) goes: ours, or a file `standard_error` reads.
enum class ProbeStderr { Inherit, Capture };

class ProbeSession {
public:
    // `env` entries replace or add variables of this process's environment; std::nullopt removes one.
    // Unless `env` names them, HOME and the XDG data and config folders are fresh ones of this
    // session, so probes running side by side never share a database.
    // `launcher`, when given, is a program and its arguments that run the probe (its path and
    // `args` follow them), such as a wrapper that gives the probe a host name of its own.
    explicit ProbeSession(ProbeEnv env = {}, const std::vector<std::string>& args = {},
                          ProbeStderr err = ProbeStderr::Inherit,
                          const std::vector<std::string>& launcher = {}) {
        char pattern[] = "/tmp/qorda-probe-XXXXXX";
        if (mkdtemp(pattern) == nullptr) std::abort();
        home_ = pattern;
        env.try_emplace("HOME", home_.string());
        env.try_emplace("XDG_DATA_HOME", (home_ / ".local/share").string());
        env.try_emplace("XDG_CONFIG_HOME", (home_ / ".config").string());
        // The launcher (when there is one) runs the probe: its first word is the program.
        std::vector<std::string> words = launcher;
        words.push_back((std::filesystem::path(QORDA_BINARY_DIR) / "qorda-probe").string());
        words.insert(words.end(), args.begin(), args.end());
        const ExecLine line(words.front(), std::vector<std::string>(words.begin() + 1, words.end()), env);

        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) std::abort();
        const int err_fd = err == ProbeStderr::Capture
                               ? open(stderr_path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)
                               : -1;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            if (err_fd >= 0) dup2(err_fd, 2);
            line.exec();
        }
        close(in[0]);
        close(out[1]);
        if (err_fd >= 0) close(err_fd);
        to_probe_ = in[1];
        from_probe_ = out[0];
    }
    ProbeSession(const ProbeSession&) = delete;
    ProbeSession& operator=(const ProbeSession&) = delete;

    ~ProbeSession() {
        if (to_probe_ >= 0) close(to_probe_);
        // The probe ends at the end of its input; one that does not is killed.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int status = 0;
        while (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            usleep(20000);
        }
        if (from_probe_ >= 0) close(from_probe_);
        std::error_code ec;
        std::filesystem::remove_all(home_, ec);
    }

    // The session's own home folder.
    [[nodiscard]] const std::filesystem::path& home() const { return home_; }

    [[nodiscard]] pid_t pid() const { return pid_; }

    // Sends one request line and answers the next answer line; "" when none came within `limit`.
    std::string call(const std::string& request, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        std::string line = request + "\n";
        if (write(to_probe_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return "";
        return next_answer(limit);
    }

    // Sends a request without waiting; its answer comes from `next_answer`.
    void send(const std::string& request) {
        std::string line = request + "\n";
        (void)!write(to_probe_, line.data(), line.size());
    }

    std::string next_answer(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            auto line = read_line(deadline);
            if (!line) return "";
            if (line->rfind("{\"event\"", 0) == 0)
                events_.push_back(*line);
            else
                return *line;
        }
    }

    // Ends the probe through the end of its input and waits up to `limit` for it; false when it
    // did not end in time.
    bool finish(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        if (to_probe_ >= 0) close(to_probe_);
        to_probe_ = -1;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            usleep(10000);
        }
        pid_ = -1;
        return true;
    }

    // kill -9 of the probe alone (not its process group), reaped.
    void kill_nine() {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    // What the probe wrote to its standard error so far (with ProbeStderr::Capture).
    [[nodiscard]] std::string standard_error() const {
        std::string text;
        if (FILE* f = std::fopen(stderr_path().c_str(), "rb")) {
            char buffer[4096];
            std::size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
            std::fclose(f);
        }
        return text;
    }

    // Reads event lines as they come until `until` holds or `limit` passes (answers are not expected).
    void collect_events(std::chrono::milliseconds limit, const std::function<bool()>& until = nullptr) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!(until && until())) {
            auto line = read_line(deadline);
            if (!line) return;
            events_.push_back(*line);
        }
    }

    // Event lines seen so far.
    [[nodiscard]] const std::vector<std::string>& events() const { return events_; }

private:
    [[nodiscard]] std::filesystem::path stderr_path() const { return home_ / "probe-stderr.log"; }

    std::optional<std::string> read_line(std::chrono::steady_clock::time_point deadline) {
        for (;;) {
            if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{from_probe_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[65536];
            ssize_t n = read(from_probe_, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    std::filesystem::path home_;
    pid_t pid_ = -1;
    int to_probe_ = -1;
    int from_probe_ = -1;
    std::string buffer_;
    std::vector<std::string> events_;
};

// Sends one JSON request and parses its answer line; a missing answer fails the test and gives null.
inline nlohmann::json call_json(ProbeSession& probe, const nlohmann::json& request,
                                std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const std::string line = probe.call(request.dump(), limit);
    EXPECT_FALSE(line.empty()) << "no answer to " << request.dump().substr(0, 200);
    return line.empty() ? nlohmann::json() : nlohmann::json::parse(line);
}

// One probe process over `requests` (a line each, read from a file beside `home`), with HOME and
// the XDG data and config folders in `home`; `env` adds to or overrides them. The run must end
// with code 0 within `limit`.
inline ProcessResult run_probe_once(const std::filesystem::path& home,
                                    const std::vector<std::string>& requests, const ProbeEnv& env = {},
                                    std::chrono::milliseconds limit = std::chrono::seconds(120)) {
    std::filesystem::create_directories(home);
    const auto input = home.parent_path() / "requests.jsonl";
    {
        std::ofstream in(input);
        for (const auto& r : requests) in << r << "\n";
    }
    ProbeEnv full{
        {"HOME", home.string()},
        {"XDG_DATA_HOME", (home / ".local/share").string()},
        {"XDG_CONFIG_HOME", (home / ".config").string()},
    };
    for (const auto& [k, v] : env) full[k] = v;
    // The probe reads its requests from standard input: a shell redirects the file.
    const std::string probe = (std::filesystem::path(QORDA_BINARY_DIR) / "qorda-probe").string();
    auto result = run_process("/bin/sh", {"-c", "exec \"$0\" < \"$1\"", probe, input.string()}, full, limit);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 0) << result.err;
    return result;
}

}  // namespace qorda::testing
