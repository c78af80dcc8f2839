// A live qorda-probe for tests that talk to it over time: requests are written one line at a time,
// answers are read with a deadline, and event lines are kept (with their arrival order) apart
// from the answers. The probe runs in its own process group and is reaped with the object.
#pragma once

#include "process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace qorda::testing {

class ProbeSession {
public:
    // `env` entries replace or add variables (a value of none removes one); HOME and the XDG data
    // folder point into a fresh directory unless given.
    explicit ProbeSession(std::map<std::string, std::optional<std::string>> env = {}) {
        std::filesystem::create_directories(home_.path() / "home");
        if (!env.contains("HOME")) env["HOME"] = (home_.path() / "home").string();
        if (!env.contains("XDG_DATA_HOME")) env["XDG_DATA_HOME"] = (home_.path() / "home/.local/share").string();
        std::vector<std::string> env_storage;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (!env.contains(entry.substr(0, entry.find('=')))) env_storage.push_back(entry);
        }
        for (const auto& [k, v] : env)
            if (v) env_storage.push_back(k + "=" + *v);
        std::vector<char*> envp;
        for (auto& s : env_storage) envp.push_back(s.data());
        envp.push_back(nullptr);
        const std::string exe = (std::filesystem::path(QORDA_BINARY_DIR) / "qorda-probe").string();

        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) std::abort();
        const std::string err_path = (home_.path() / "stderr.txt").string();
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            dup2(in[0], 0);
            dup2(out[1], 1);
            const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(err, 2);
            char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
            execve(argv[0], argv, envp.data());
            _exit(127);
        }
        setpgid(pid_, pid_);
        close(in[0]);
        close(out[1]);
        to_probe_ = in[1];
        from_probe_ = out[0];
    }

    ~ProbeSession() {
        if (to_probe_ >= 0) close(to_probe_);
        if (pid_ > 0) {
            // Closing standard input ends the probe; a probe that hangs is killed.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (std::chrono::steady_clock::now() < deadline && waitpid(pid_, nullptr, WNOHANG) == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            kill(-pid_, SIGKILL);
            waitpid(pid_, nullptr, WNOHANG);
        }
        if (from_probe_ >= 0) close(from_probe_);
    }
    ProbeSession(const ProbeSession&) = delete;
    ProbeSession& operator=(const ProbeSession&) = delete;

    struct Event {
        std::string line;
        std::chrono::steady_clock::time_point arrived;
    };

    // Sends one request and answers its {"ok"…}/{"err"…} line; event lines read on the way are kept.
    std::string request(const std::string& line, std::chrono::seconds limit = std::chrono::seconds(60)) {
        const std::string with_nl = line + "\n";
        if (write(to_probe_, with_nl.data(), with_nl.size()) != static_cast<ssize_t>(with_nl.size())) return "<write failed>";
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (auto next = read_line(deadline)) {
            if (next->starts_with("{\"event\"")) {
                events_.push_back({*next, std::chrono::steady_clock::now()});
                continue;
            }
            return *next;
        }
        ADD_FAILURE() << "no answer to " << line << "; stderr:\n" << stderr_text();
        return "<no answer>";
    }

    // Reads event lines that arrive until `limit` passes (or `until` says enough).
    void collect_events(std::chrono::milliseconds limit, const std::function<bool()>& until = nullptr) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!(until && until())) {
            auto next = read_line(deadline);
            if (!next) return;
            events_.push_back({*next, std::chrono::steady_clock::now()});
        }
    }

    // The kept event lines whose name is `name`.
    [[nodiscard]] std::vector<Event> events(std::string_view name) const {
        std::vector<Event> out;
        const std::string prefix = "{\"event\":\"" + std::string(name) + "\"";
        for (const auto& e : events_)
            if (e.line.starts_with(prefix)) out.push_back(e);
        return out;
    }

    [[nodiscard]] std::string stderr_text() const { return read_text(home_.path() / "stderr.txt"); }
    [[nodiscard]] std::filesystem::path data_dir() const { return home_.path() / "home/.local/share/com.qorda.desktop"; }

private:
    std::optional<std::string> read_line(std::chrono::steady_clock::time_point deadline) {
        for (;;) {
            if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{from_probe_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[65536];
            const ssize_t n = read(from_probe_, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    TempDir home_;
    pid_t pid_ = -1;
    int to_probe_ = -1;
    int from_probe_ = -1;
    std::string buffer_;
    std::vector<Event> events_;
};

}  // namespace qorda::testing
