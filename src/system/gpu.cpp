// GPU enumeration: the child mode's body and the parent's `list_gpus`. The child has no logger and
// writes plain "[gpu-enumerator]"/"[gpu]" lines to standard error; its standard output carries only
// the JSON line. The parent bounds the child by a deadline and the size of what it reads.
#include "system/gpu.hpp"

#include "json/record.hpp"
#include "utils/log.hpp"
#include "utils/text.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qorda::gpu {
namespace {

constexpr std::string_view kTarget = "desktop_lib::system::gpu";

std::string_view trim(std::string_view s) {
    auto ws = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\v'; };
    while (!s.empty() && ws(s.front())) s.remove_prefix(1);
    while (!s.empty() && ws(s.back())) s.remove_suffix(1);
    return s;
}

std::string exit_status_text(int status) {
    if (WIFEXITED(status)) return fmt::format("exit status: {}", WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        const char* name = sigabbrev_np(WTERMSIG(status));
        return name ? fmt::format("signal: {} (SIG{})", WTERMSIG(status), name) : fmt::format("signal: {}", WTERMSIG(status));
    }
    return fmt::format("wait status: {}", status);
}

std::int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::filesystem::path own_executable() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return self.parent_path() / "Rarova";
}

}  // namespace

std::string gpu_adapters_to_json(const std::vector<GpuAdapterInfo>& adapters) { return json::to_json(adapters); }

std::expected<std::vector<GpuAdapterInfo>, std::string> parse_gpu_adapters_json(std::string_view text) {
    return deserialize_gpu_adapter_list(text);
}

std::string_view vendor_name(std::uint32_t vendor_id) {
    switch (vendor_id) {
        case 0x1002: return "AMD";
        case 0x10DE: return "NVIDIA";
        case 0x13B5: return "ARM";
        case 0x1414: return "Microsoft";
        case 0x5143: return "Qualcomm";
        case 0x8086: return "Intel";
        default: return "Unknown";
    }
}

GpuAdapterInfo collect_gpu_adapter_info(const platform::GraphicsAdapter& adapter, std::FILE* diagnostics) {
    const std::string_view type = platform::device_type_name(adapter.device_type);
    const std::string_view backend = platform::backend_name(adapter.backend);
    fmt::print(diagnostics, "[gpu] Found: {} (Vendor: {} [0x{:04X}], Device: 0x{:04X}, Type: {}, Backend: {})\n",
               adapter.name, vendor_name(adapter.vendor), adapter.vendor, adapter.device, type, backend);
    return GpuAdapterInfo{adapter.name, adapter.vendor, adapter.device, std::string(type), std::string(backend)};
}

std::expected<void, std::string> run_gpu_enumerator_child_with(const Enumerator& enumerate, std::FILE* out,
                                                               std::FILE* diagnostics) {
    fmt::print(diagnostics, "[gpu-enumerator] Starting GPU enumeration in child process\n");
    fmt::print(diagnostics, "[gpu] Enumerating GPUs directly...\n");
    std::vector<GpuAdapterInfo> list;
    auto report_failure = [&](std::string_view message) {
        fmt::print(diagnostics, "[gpu] ERROR: GPU enumeration panicked!\n");
        fmt::print(diagnostics, "[gpu] Panic message: {}\n", message);
        fmt::print(diagnostics, "[gpu] This is likely caused by GPU driver issues (particularly AMD on Windows).\n");
        fmt::print(diagnostics, "[gpu] Returning empty GPU list.\n");
        list.clear();
    };
    try {
        for (const auto& adapter : enumerate()) list.push_back(collect_gpu_adapter_info(adapter, diagnostics));
        fmt::print(diagnostics, "[gpu] Successfully enumerated {} GPU(s)\n", list.size());
    } catch (const std::exception& e) {
        report_failure(e.what());
    } catch (...) {
        report_failure("<unknown>");
    }
    const std::string line = gpu_adapters_to_json(list) + "\n";
    if (std::fwrite(line.data(), 1, line.size(), out) != line.size() || std::fflush(out) != 0)
        return std::unexpected(fmt::format("Failed to write GPU list: {}", os_error_text(errno)));
    fmt::print(diagnostics, "[gpu-enumerator] GPU enumeration complete\n");
    return {};
}

std::expected<void, std::string> run_gpu_enumerator_child() {
    return run_gpu_enumerator_child_with(platform::enumerate_graphics_adapters, stdout, stderr);
}

std::vector<GpuAdapterInfo> list_gpus(const ListGpusOptions& options) {
    log::info(kTarget, "Enumerating GPUs in child process...");
    const std::filesystem::path exe = options.executable.empty() ? own_executable() : options.executable;
    if (exe.empty()) {
        log::error(kTarget, "Failed to get current exe path: {}", "cannot read /proc/self/exe");
        return {};
    }

    // Everything the child needs is prepared before fork: after it only async-signal-safe calls.
    std::vector<std::string> env_storage;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e)
        if (!std::string_view(*e).starts_with("QORDA_GPU_ENUMERATOR=")) env_storage.emplace_back(*e);
    env_storage.emplace_back("QORDA_GPU_ENUMERATOR=1");
    std::vector<char*> envp;
    for (auto& s : env_storage) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string exe_text = exe.native();
    char* argv[] = {exe_text.data(), nullptr};

    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        log::error(kTarget, "Failed to spawn GPU enumerator process: {}", os_error_text(errno));
        return {};
    }
    const int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Tie the child to us: it must not outlive a parent that died while waiting for it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        if (null_fd >= 0) ::dup2(null_fd, STDIN_FILENO);
        ::dup2(pipe_fds[1], STDOUT_FILENO);
        ::execve(exe_text.c_str(), argv, envp.data());
        ::_exit(127);
    }
    const int fork_errno = errno;
    if (null_fd >= 0) ::close(null_fd);
    ::close(pipe_fds[1]);
    if (pid < 0) {
        ::close(pipe_fds[0]);
        log::error(kTarget, "Failed to spawn GPU enumerator process: {}", os_error_text(fork_errno));
        return {};
    }

    auto kill_and_reap = [&] {
        ::kill(pid, SIGKILL);
        int ignored = 0;
        while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
        }
    };

    // Read to the end before waiting, so a full pipe never blocks the child.
    std::string output;
    const std::int64_t deadline = now_ms() + options.deadline.count();
    std::string read_error;
    for (;;) {
        const std::int64_t left = deadline - now_ms();
        if (left <= 0) {
            read_error = fmt::format("timed out after {} ms", options.deadline.count());
            break;
        }
        pollfd p{pipe_fds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left, 1000)));
        if (ready < 0) {
            if (errno == EINTR) continue;
            read_error = os_error_text(errno);
            break;
        }
        if (ready == 0) continue;
        char buffer[8192];
        const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            read_error = os_error_text(errno);
            break;
        }
        if (n == 0) break;
        output.append(buffer, static_cast<std::size_t>(n));
        if (output.size() > options.max_output_bytes) {
            read_error = fmt::format("output exceeds {} bytes", options.max_output_bytes);
            break;
        }
    }
    ::close(pipe_fds[0]);
    if (read_error.empty() && !is_valid_utf8(output)) read_error = "stream did not contain valid UTF-8";
    if (!read_error.empty()) {
        log::error(kTarget, "Failed to read from child stdout: {}", read_error);
        kill_and_reap();
        return {};
    }

    // The pipe is closed, but the child may still linger; the deadline covers the wait too.
    int status = 0;
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (r < 0 && errno != EINTR) {
            log::error(kTarget, "Failed to wait for child process: {}", os_error_text(errno));
            return {};
        }
        if (now_ms() >= deadline) {
            log::error(kTarget, "Failed to wait for child process: timed out after {} ms", options.deadline.count());
            kill_and_reap();
            return {};
        }
        ::usleep(10'000);
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        log::warn(kTarget, "GPU enumerator process exited with status: {}", exit_status_text(status));
        return {};
    }

    const std::string_view trimmed = trim(output);
    auto parsed = parse_gpu_adapters_json(trimmed);
    if (!parsed) {
        log::error(kTarget, "Failed to parse GPU enumeration output: {}", parsed.error());
        log::error(kTarget, "Output was: {}", trimmed);
        return {};
    }
    log::info(kTarget, "Successfully enumerated {} GPU(s) via child process", parsed->size());
    return std::move(*parsed);
}

}  // namespace qorda::gpu
