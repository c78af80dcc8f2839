// A private X server (Xvfb, optionally with openbox) for one test process, so tests that change the
// pointer, the monitors, the resources or the work area cannot disturb each other. Xvfb picks a free
// display itself (-displayfd); every wait is bounded.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace qorda::testing {

class PrivateDisplay {
public:
    enum class WindowManager { Absent, Openbox };

    explicit PrivateDisplay(const std::string& geometry = "1920x1080x24",
                            WindowManager wm = WindowManager::Absent) {
        int fds[2];
        if (pipe(fds) != 0) return;
        std::string fd_text = std::to_string(fds[1]);
        std::vector<std::string> args{"Xvfb",      "-displayfd", fd_text,    "-screen",    "0",    geometry,
                                      "-nolisten", "tcp",        "-noreset", "+extension", "RANDR"};
        xvfb_ = spawn(args, fds[0]);
        close(fds[1]);
        std::string number;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        while (std::chrono::steady_clock::now() < deadline) {
            char c;
            ssize_t n = read(fds[0], &c, 1);
            if (n == 1) {
                if (c == '\n') break;
                number += c;
            } else if (n == 0) {
                break;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        close(fds[0]);
        if (number.empty()) return;
        name_ = ":" + number;
        setenv("DISPLAY", name_.c_str(), 1);
        if (wm == WindowManager::Openbox) {
            // openbox runs its --startup command once it manages the screen (publishing its check
            // window comes earlier: a window mapped in between stays unmanaged). On a busy machine
            // that can take a while, and a display without its window manager is no display here.
            char ready_template[] = "/tmp/qorda-openbox-ready.XXXXXX";
            int ready_fd = mkstemp(ready_template);
            if (ready_fd >= 0) close(ready_fd);
            std::string ready = ready_template;
            std::filesystem::remove(ready);
            openbox_ = spawn({"openbox", "--sm-disable", "--startup", "touch " + ready}, -1);
            auto wm_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!std::filesystem::exists(ready) && std::chrono::steady_clock::now() < wm_deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            bool managed = std::filesystem::exists(ready);
            std::filesystem::remove(ready);
            if (!managed) name_.clear();
        }
    }

    ~PrivateDisplay() {
        for (pid_t pid : {openbox_, xvfb_}) {
            if (pid <= 0) continue;
            kill(pid, SIGTERM);
            for (int i = 0; i < 100 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (waitpid(pid, nullptr, WNOHANG) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    }

    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    [[nodiscard]] bool ok() const { return !name_.empty(); }
    [[nodiscard]] const std::string& name() const { return name_; }

    // Runs a shell command against this display; answers its exit status.
    static int run(const std::string& command) {
        int status = std::system(("timeout 10 sh -c '" + command + "'").c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    static pid_t spawn(const std::vector<std::string>& args, int close_fd) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (close_fd >= 0) posix_spawn_file_actions_addclose(&actions, close_fd);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    pid_t xvfb_ = -1;
    pid_t openbox_ = -1;
    std::string name_;
};

}  // namespace qorda::testing
