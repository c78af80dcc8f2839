// A PulseAudio test daemon of the test's own: the native protocol on a socket in a temporary
// runtime folder, a null sink as the default output and a virtual microphone (module-pipe-source)
// fed from a FIFO as the default input. The daemon runs in its own process group, dies with the
// test process, and is killed and reaped when the object goes. `parec` on the null sink's monitor
// records what was played.
#pragma once

#include "process.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace qorda::testing {

struct PulseDaemonOptions {
    bool with_microphone = true;
    std::string mic_description = "Virtual Microphone";
    std::string mic_format = "s16le";
    std::uint32_t mic_rate = 16000;
    int mic_channels = 1;
    bool with_sink = true;
    std::string sink_description = "Null Output";
    // Where the native protocol listens; a file in the daemon's own folder unless given.
    std::optional<std::filesystem::path> socket;
    // Off for a second daemon on the same session bus, where the first holds the daemon's bus name
    // (which a daemon that cannot take it refuses to start without).
    bool on_session_bus = true;
};

namespace detail {

// Forks `argv` in a process group of its own, standard output and error to the given files.
inline pid_t spawn_in_group(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                            const std::filesystem::path& out, const std::filesystem::path& err) {
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
        const int null_fd = open("/dev/null", O_RDONLY);
        const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        dup2(null_fd, 0);
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    setpgid(pid, pid);
    return pid;
}

// Ends a process group: SIGTERM, then SIGKILL after `grace`, always reaped.
inline void end_group(pid_t pid, std::chrono::milliseconds grace = std::chrono::seconds(5)) {
    if (pid <= 0) return;
    kill(-pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            kill(-pid, SIGKILL);  // anything the leader left behind in its group
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

}  // namespace detail

class PulseDaemon {
public:
    explicit PulseDaemon(PulseDaemonOptions options = {}) : options_(std::move(options)) {
        const auto script = dir_ / "test.pa";
        std::string pa = ".fail\n";
        if (options_.with_sink) {
            pa += "load-module module-null-sink sink_name=null sink_properties=" +
                  description_property(options_.sink_description) + "\n";
            pa += "set-default-sink null\n";
        }
        if (options_.with_microphone) {
            pa += "load-module module-pipe-source source_name=mic file=" + mic_fifo().string() +
                  " format=" + options_.mic_format + " rate=" + std::to_string(options_.mic_rate) +
                  " channels=" + std::to_string(options_.mic_channels) +
                  " source_properties=" + description_property(options_.mic_description) + "\n";
            pa += "set-default-source mic\n";
        }
        // The socket last: once it accepts, the devices and the defaults are in place.
        pa += "load-module module-native-protocol-unix auth-anonymous=1 socket=" + socket_path().string() +
              "\n";
        write_text(script, pa);
        const std::string d = dir_.path().string();
        pid_ = detail::spawn_in_group({"pulseaudio", "-n", "--exit-idle-time=-1", "--daemonize=no",
                                       "--use-pid-file=no", "--realtime=no", "--high-priority=no",
                                       "--log-target=stderr", "--log-level=warning", "-F", script.string()},
                                      daemon_environment(d), dir_ / "daemon.out", log_path());
        // Ready once the socket accepts a connection.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            if (accepts_connections()) {
                ready_ = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "the PulseAudio test daemon did not start:\n" << read_text(log_path());
    }

    [[nodiscard]] std::vector<std::string> daemon_environment(const std::string& d) const {
        std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + d, "HOME=" + d,
                                        "XDG_CONFIG_HOME=" + d + "/config", "PULSE_SERVER=", "DISPLAY="};
        if (!options_.on_session_bus) env.push_back("DBUS_SESSION_BUS_ADDRESS=");
        return env;
    }

    ~PulseDaemon() {
        restore_environment();
        if (mic_fd_ >= 0) close(mic_fd_);
        detail::end_group(pid_);
    }
    PulseDaemon(const PulseDaemon&) = delete;
    PulseDaemon& operator=(const PulseDaemon&) = delete;

    [[nodiscard]] bool ready() const { return ready_; }
    [[nodiscard]] std::filesystem::path socket_path() const {
        return options_.socket ? *options_.socket : dir_ / "native";
    }
    [[nodiscard]] std::string server() const { return "unix:" + socket_path().string(); }
    [[nodiscard]] std::filesystem::path mic_fifo() const { return dir_ / "mic.fifo"; }
    [[nodiscard]] std::filesystem::path log_path() const { return dir_ / "daemon.log"; }
    [[nodiscard]] const std::filesystem::path& dir() const { return dir_.path(); }

    // For child processes (the probe): the variables that point a client at this daemon.
    [[nodiscard]] std::map<std::string, std::optional<std::string>> client_env() const {
        return {{"PULSE_SERVER", server()}};
    }

    // Points this process's clients at the daemon until the object goes.
    void use_in_this_process() {
        if (!saved_server_) {
            const char* old = getenv("PULSE_SERVER");
            saved_server_ =
                old != nullptr ? std::optional<std::string>(old) : std::optional<std::string>(std::string());
            had_server_ = old != nullptr;
        }
        setenv("PULSE_SERVER", server().c_str(), 1);
    }

    // Writes raw samples into the virtual microphone, all at once.
    bool feed(std::span<const std::uint8_t> bytes) {
        if (mic_fd_ < 0) mic_fd_ = open(mic_fifo().c_str(), O_WRONLY | O_CLOEXEC);
        if (mic_fd_ < 0) return false;
        while (!bytes.empty()) {
            const ssize_t n = write(mic_fd_, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            bytes = bytes.subspan(static_cast<std::size_t>(n));
        }
        return true;
    }

    // The same, in pieces of `piece` bytes about every `every`, as a real microphone delivers.
    bool feed_paced(std::span<const std::uint8_t> bytes, std::size_t piece, std::chrono::milliseconds every) {
        auto next = std::chrono::steady_clock::now();
        while (!bytes.empty()) {
            const std::size_t n = std::min(piece, bytes.size());
            if (!feed(bytes.first(n))) return false;
            bytes = bytes.subspan(n);
            next += every;
            std::this_thread::sleep_until(next);
        }
        return true;
    }

    // Records the null sink's monitor as signed 16-bit mono at `rate` until `stop`.
    class MonitorRecording {
    public:
        MonitorRecording(const PulseDaemon& daemon, std::uint32_t rate) : rate_(rate) {
            pid_ = detail::spawn_in_group(
                {"parec", "--device=null.monitor", "--format=s16le", "--rate=" + std::to_string(rate),
                 "--channels=1", "--raw", "--latency-msec=20"},
                {"PULSE_SERVER=" + daemon.server()}, file_ / "monitor.raw", file_ / "parec.log");
        }
        ~MonitorRecording() { detail::end_group(pid_); }
        // Waits until parec records: the null sink runs on with nothing playing, so its monitor's
        // silence reaches the file as soon as parec is connected.
        [[nodiscard]] bool wait_recording(std::chrono::milliseconds limit = std::chrono::seconds(30)) const {
            const auto deadline = std::chrono::steady_clock::now() + limit;
            std::error_code ec;
            while (std::chrono::steady_clock::now() < deadline) {
                const auto size = std::filesystem::file_size(file_ / "monitor.raw", ec);
                if (!ec && size > 0) return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            return false;
        }
        // Ends the recording and answers its samples.
        std::vector<std::int16_t> stop() {
            detail::end_group(pid_);
            pid_ = -1;
            const std::string raw = read_text(file_ / "monitor.raw");
            std::vector<std::int16_t> out(raw.size() / 2);
            std::memcpy(out.data(), raw.data(), out.size() * 2);
            return out;
        }
        [[nodiscard]] std::string log() const { return read_text(file_ / "parec.log"); }
        [[nodiscard]] std::uint32_t rate() const { return rate_; }

    private:
        TempDir file_;
        pid_t pid_ = -1;
        std::uint32_t rate_;
    };

private:
    // The module argument holds a property list, whose value is quoted again (no quotes inside).
    static std::string description_property(const std::string& text) {
        return "\"device.description='" + text + "'\"";
    }

    bool accepts_connections() const {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string path = socket_path().string();
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        close(fd);
        return ok;
    }

    void restore_environment() {
        if (!saved_server_) return;
        if (had_server_)
            setenv("PULSE_SERVER", saved_server_->c_str(), 1);
        else
            unsetenv("PULSE_SERVER");
        saved_server_.reset();
    }

    PulseDaemonOptions options_;
    TempDir dir_;
    pid_t pid_ = -1;
    bool ready_ = false;
    int mic_fd_ = -1;
    std::optional<std::string> saved_server_;
    bool had_server_ = false;
};

// Index of the first and one past the last sample whose magnitude exceeds `threshold`; {0, 0} for silence.
inline std::pair<std::size_t, std::size_t> audible_span(const std::vector<std::int16_t>& samples,
                                                        int threshold = 300) {
    std::size_t first = samples.size(), last = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(static_cast<int>(samples[i])) > threshold) {
            first = std::min(first, i);
            last = i + 1;
        }
    }
    return first < last ? std::pair{first, last} : std::pair<std::size_t, std::size_t>{0, 0};
}

}  // namespace qorda::testing
