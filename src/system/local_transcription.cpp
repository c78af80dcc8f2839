// Supervision of the local transcription server (see local_transcription.hpp).
//
// Per mode: `info` (present = running) behind a mutex held only to copy it; the child handle
// behind the start lock, which a start or a stop holds for its whole run; `stop_requested`, set
// just before we kill our own server so that its end is not reported as a crash. Each spawned
// server gets a monitor thread that reads its output lines, hands the announced port (or an early
// failure) to the waiting start over a one-shot channel, and clears `info` when the process ends.
#include "system/local_transcription.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>

#include "platform/child_process.hpp"
#include "platform/kill_on_close.hpp"
#include "system/http_client.hpp"
#include "utils/boundary.hpp"
#include "utils/log.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"

namespace qorda::local_transcription {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using platform::Child;

constexpr std::string_view kTarget = "desktop_lib::system::local_transcription";
constexpr std::string_view kPortPrefix = "CORE_TRANSCRIPTION_BOUND_PORT=";

// The start-up outcome, sent once by the monitor and awaited by the start.
class StartupChannel {
public:
    struct Dropped {};
    using Outcome = std::variant<std::uint16_t, std::string, Dropped>;

    // Only the first outcome counts; later ones are ignored.
    void send(Outcome outcome) {
        std::lock_guard lock(mutex_);
        if (outcome_) return;
        outcome_ = std::move(outcome);
        changed_.notify_all();
    }
    [[nodiscard]] bool sent() {
        std::lock_guard lock(mutex_);
        return outcome_.has_value();
    }
    // Nothing when `limit` passed first.
    [[nodiscard]] std::optional<Outcome> wait(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, limit, [&] { return outcome_.has_value(); });
        return outcome_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Outcome> outcome_;
};

struct ModeState {
    std::mutex info_mutex;
    std::optional<SidecarProcessInfo> info;
    std::mutex start_lock;
    std::shared_ptr<Child> child;  // under start_lock
    std::atomic<bool> stop_requested{false};
};

// Both records, created together on first use and never freed.
ModeState& mode_state(LocalTranscriptionMode mode) {
    static ModeState* const states = new ModeState[2];
    return states[mode == LocalTranscriptionMode::Cpu ? 0 : 1];
}

void set_sidecar_process_info(LocalTranscriptionMode mode, std::optional<SidecarProcessInfo> info) {
    ModeState& s = mode_state(mode);
    std::lock_guard lock(s.info_mutex);
    s.info = info;
}

void clear_sidecar_process_info_if_pid(LocalTranscriptionMode mode, std::uint32_t pid) {
    ModeState& s = mode_state(mode);
    std::lock_guard lock(s.info_mutex);
    if (s.info && s.info->pid == pid) s.info.reset();
}

// Sets `stop_requested`, then kills; false when the kill failed.
bool kill_sidecar_child(ModeState& s, Child& child) {
    s.stop_requested = true;
    return child.kill().has_value();
}

std::string executable_name(LocalTranscriptionMode mode) {
    return fmt::format("core-transcription-{}", mode_text(mode));
}

std::expected<std::filesystem::path, std::string> resolve_sidecar(LocalTranscriptionMode mode,
                                                                  const SupervisorSettings& settings) {
    if (settings.sidecar_dir.empty()) return platform::resolve_beside_own_executable(executable_name(mode));
    const auto path = settings.sidecar_dir / executable_name(mode);
    if (::access(path.c_str(), X_OK) != 0)
        return std::unexpected(fmt::format("{}: {}", path.string(), os_error_text(errno)));
    return path;
}

std::shared_ptr<http::Client> health_client() {
    static std::shared_ptr<http::Client>* const client = [] {
        auto made = http::Client::create({.name = "local transcription health client", .total_timeout = 2s});
        if (!made) {
            log::error(kTarget, "Failed to build local transcription health client: {}", made.error());
            std::fprintf(stderr, "Failed to build local transcription health client: %s\n",
                         made.error().c_str());
            std::abort();
        }
        return new std::shared_ptr<http::Client>(std::move(*made));
    }();
    return *client;
}

bool is_healthy(const std::string& base_url, LocalTranscriptionMode mode) {
    auto answer = health_client()->send({.method = "GET", .url = base_url + "/health"});
    if (!answer || answer->status() < 200 || answer->status() > 299) return false;
    auto health = deserialize_health_response(answer->body);
    return health && health->status == "ok" && health->mode == mode_text(mode);
}

std::string optional_number(const std::optional<int>& v) { return v ? std::to_string(*v) : "unknown"; }

void monitor_transcription_sidecar(std::shared_ptr<Child> child, platform::UniqueFd out,
                                   platform::UniqueFd err, std::uint32_t pid, LocalTranscriptionMode mode,
                                   std::shared_ptr<StartupChannel> startup) {
    const std::string label = sidecar_label(mode);
    platform::OutputLineHandlers handlers;
    handlers.on_stdout_line = [&](std::string_view bytes) {
        const std::string decoded = to_valid_utf8(bytes);
        const std::string_view line = trim_white_space(decoded);
        if (line.empty()) return;
        if (const auto port = parse_bound_port_line(line)) {
            startup->send(*port);
            return;
        }
        log::debug(kTarget, "[{}] stdout: {}", label, line);
    };
    handlers.on_stderr_line = [&](std::string_view bytes) {
        const std::string decoded = to_valid_utf8(bytes);
        log::warn(kTarget, "[{}:{}] {}", label, pid, trim_white_space_end(decoded));
    };
    handlers.on_error = [&](std::string_view error) {
        log::warn(kTarget, "[{}] {}", label, error);
        startup->send(fmt::format("Sidecar failed before startup completed: {}", error));
    };
    const platform::ExitStatus status =
        platform::read_output_lines(*child, std::move(out), std::move(err), handlers);

    clear_sidecar_process_info_if_pid(mode, pid);
    if (!mode_state(mode).stop_requested.exchange(false)) {
        const std::string message = fmt::format("Sidecar exited (code={}, signal={})",
                                                optional_number(status.code), optional_number(status.signal));
        log::warn(kTarget, "[{}] {}", label, message);
        startup->send(message);
    }
    startup->send(StartupChannel::Dropped{});
}

template <class T>
T env_number(const char* name, T fallback) {
    const char* v = std::getenv(name);
    if (v == nullptr) return fallback;
    T out{};
    const std::string_view text(v);
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc{} && end == text.data() + text.size() ? out : fallback;
}

}  // namespace

std::string_view mode_text(LocalTranscriptionMode mode) {
    return mode == LocalTranscriptionMode::Cpu ? "cpu" : "gpu";
}

std::string sidecar_label(LocalTranscriptionMode mode) {
    return fmt::format("local-sidecar:{}", mode_text(mode));
}

std::expected<LocalTranscriptionMode, std::string> parse_local_transcription_mode(std::string_view text) {
    std::string lowered(trim_white_space(text));
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (lowered == "cpu") return LocalTranscriptionMode::Cpu;
    if (lowered == "gpu") return LocalTranscriptionMode::Gpu;
    return std::unexpected(fmt::format("Unknown local transcription mode '{}'", text));
}

LocalTranscriptionStatus build_local_transcription_status(LocalTranscriptionMode mode,
                                                          const std::optional<SidecarProcessInfo>& info) {
    LocalTranscriptionStatus status{std::string(mode_text(mode))};
    if (info) {
        status.running = true;
        status.port = info->port;
        status.base_url = fmt::format("http://127.0.0.1:{}", info->port);
        status.pid = info->pid;
    }
    return status;
}

std::optional<std::uint16_t> parse_bound_port_line(std::string_view line) {
    if (line.size() < kPortPrefix.size() || !line.starts_with(kPortPrefix)) return std::nullopt;
    std::string_view rest = trim_white_space(line.substr(kPortPrefix.size()));
    if (rest.starts_with('+')) rest.remove_prefix(1);
    if (rest.empty()) return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (ec != std::errc{} || end != rest.data() + rest.size()) return std::nullopt;
    if (value < 1 || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

std::expected<std::vector<std::pair<std::string, std::string>>, std::string> configure_sidecar_environment(
    LocalTranscriptionMode mode) {
    auto dir = paths::resolve_transcription_models_dir();
    if (!dir)
        return std::unexpected(
            fmt::format("Failed to resolve the transcription models directory: {}", dir.error()));
    const std::string text = dir->native();
    if (!is_valid_utf8(text)) return std::unexpected("The transcription models directory is not valid UTF-8");
    std::vector<std::pair<std::string, std::string>> env{{"CORE_TRANSCRIPTION_HOST", "127.0.0.1"},
                                                         {"CORE_TRANSCRIPTION_PORT", "0"},
                                                         {"CORE_TRANSCRIPTION_MODELS_DIR", text}};
    if (mode == LocalTranscriptionMode::Gpu) env.emplace_back("GGML_VK_DISABLE_COOPMAT", "1");
    return env;
}

std::optional<SidecarProcessInfo> get_sidecar_process_info(LocalTranscriptionMode mode) {
    ModeState& s = mode_state(mode);
    std::lock_guard lock(s.info_mutex);
    return s.info;
}

LocalTranscriptionStatus local_transcription_status(LocalTranscriptionMode mode) {
    return build_local_transcription_status(mode, get_sidecar_process_info(mode));
}

SupervisorSettings supervisor_settings() {
    SupervisorSettings s;
    if (const char* dir = std::getenv("QORDA_LOCAL_TRANSCRIPTION_SIDECAR_DIR");
        dir != nullptr && *dir != '\0')
        s.sidecar_dir = dir;
    s.port_timeout = std::chrono::milliseconds(
        env_number<long>("QORDA_LOCAL_TRANSCRIPTION_PORT_TIMEOUT_MS", s.port_timeout.count()));
    s.health_timeout = std::chrono::milliseconds(
        env_number<long>("QORDA_LOCAL_TRANSCRIPTION_HEALTH_TIMEOUT_MS", s.health_timeout.count()));
    s.health_retry = std::chrono::milliseconds(
        env_number<long>("QORDA_LOCAL_TRANSCRIPTION_HEALTH_RETRY_MS", s.health_retry.count()));
    return s;
}

std::expected<LocalTranscriptionStatus, std::string> local_transcription_ensure_started(
    LocalTranscriptionMode mode) {
    ModeState& s = mode_state(mode);
    const std::string label = sidecar_label(mode);
    std::lock_guard start(s.start_lock);
    if (auto info = get_sidecar_process_info(mode)) return build_local_transcription_status(mode, info);

    // A handle left by an earlier server: released when that process has ended. One that still
    // runs (its kill failed) is killed now; a second server never starts beside a live one.
    if (s.child) {
        if (!s.child->has_exited()) {
            s.stop_requested = true;
            auto killed = s.child->kill();
            if (!killed || !s.child->wait_for(5s)) {
                s.stop_requested = false;
                return std::unexpected(
                    fmt::format("Failed to stop the earlier {} before starting a new one: {}", label,
                                killed ? "it did not end" : killed.error()));
            }
        }
        s.child.reset();
    }

    auto env = configure_sidecar_environment(mode);
    if (!env) return std::unexpected(env.error());
    const SupervisorSettings settings = supervisor_settings();
    auto exe = resolve_sidecar(mode, settings);
    if (!exe)
        return std::unexpected(
            fmt::format("Failed to resolve the {} sidecar: {}", mode_text(mode), exe.error()));

    platform::SpawnOptions options;
    options.argv = {exe->string()};
    options.environment = platform::ChildEnvironment::Foreign;
    // The server installs its models in the data folder, which is the user's alone.
    options.created_files = platform::CreatedFiles::Private;
    options.set_env = std::move(*env);
    options.stdin_mode = platform::ChildStdio::Pipe;
    options.stdout_mode = platform::ChildStdio::Pipe;
    options.stderr_mode = platform::ChildStdio::Pipe;
    // The blocking pool's threads live as long as the program, so the parent-death signal is safe.
    options.parent_death = platform::ParentDeath::KillChild;
    auto spawned = Child::spawn(options);
    if (!spawned)
        return std::unexpected(
            fmt::format("Failed to spawn the {} sidecar: {}", mode_text(mode), spawned.error()));
    std::shared_ptr<Child> child = std::move(*spawned);
    const auto pid = static_cast<std::uint32_t>(child->pid());
    platform::assign_to_kill_on_close_job(pid);
    s.stop_requested = false;

    auto startup = std::make_shared<StartupChannel>();
    std::thread([child, out = child->take_stdout(), err = child->take_stderr(), pid, mode,
                 startup]() mutable {
        guarded("local transcription monitor", [&] {
            monitor_transcription_sidecar(child, std::move(out), std::move(err), pid, mode, startup);
        });
    }).detach();

    // On a failed start the process is killed; should even that fail, its handle stays recorded
    // so that the next start deals with it first.
    auto give_up = [&](std::string text) -> std::expected<LocalTranscriptionStatus, std::string> {
        if (!kill_sidecar_child(s, *child)) s.child = child;
        return std::unexpected(std::move(text));
    };
    const auto outcome = startup->wait(settings.port_timeout);
    if (!outcome) return give_up(fmt::format("Timed out waiting for {} readiness", label));
    if (const auto* failure = std::get_if<std::string>(&*outcome)) return give_up(*failure);
    if (std::holds_alternative<StartupChannel::Dropped>(*outcome))
        return give_up(fmt::format("{} exited before reporting its port", label));
    const std::uint16_t port = std::get<std::uint16_t>(*outcome);

    const std::string base_url = fmt::format("http://127.0.0.1:{}", port);
    const auto deadline = Clock::now() + settings.health_timeout;
    for (;;) {
        if (Clock::now() >= deadline) return give_up(fmt::format("Timed out waiting for {} health", label));
        if (is_healthy(base_url, mode)) break;
        std::this_thread::sleep_for(settings.health_retry);
    }

    set_sidecar_process_info(mode, SidecarProcessInfo{pid, port});
    s.child = child;
    log::info(kTarget, "[{}] started (pid={}, port={})", label, pid, port);
    return build_local_transcription_status(mode, get_sidecar_process_info(mode));
}

std::expected<void, std::string> local_transcription_stop(LocalTranscriptionMode mode) {
    ModeState& s = mode_state(mode);
    std::lock_guard start(s.start_lock);
    set_sidecar_process_info(mode, std::nullopt);
    if (!s.child) return {};
    s.stop_requested = true;
    if (auto killed = s.child->kill(); !killed) {
        // The handle stays: the process may still run, and a new start must deal with it first.
        s.stop_requested = false;
        return std::unexpected(killed.error());
    }
    s.child.reset();
    return {};
}

std::optional<std::string> detect_lan_ipv4_address() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) return std::nullopt;
    // A documentation-only address: connecting a UDP socket sends nothing, it only picks the route.
    sockaddr_in probe{};
    probe.sin_family = AF_INET;
    probe.sin_port = htons(80);
    ::inet_pton(AF_INET, "192.0.2.1", &probe.sin_addr);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&probe), sizeof probe) != 0) return std::nullopt;
    sockaddr_in local{};
    socklen_t len = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) return std::nullopt;
    const std::uint32_t address = ntohl(local.sin_addr.s_addr);
    if (address == 0 || (address >> 24) == 127) return std::nullopt;
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text) == nullptr) return std::nullopt;
    return std::string(text);
}

}  // namespace qorda::local_transcription
