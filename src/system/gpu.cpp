// GPU enumeration: the child mode's body and the parent's `list_gpus`. The child has no logger and
// writes plain "[gpu-enumerator]"/"[gpu]" lines to standard error; its standard output carries only
// the JSON line. The parent bounds the child by a deadline and the size of what it reads.
#include "system/gpu.hpp"

#include "json/record.hpp"
#include "platform/child_process.hpp"
#include "utils/log.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"

#include <fmt/format.h>

#include <poll.h>
#include <unistd.h>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace qorda::gpu {
namespace {

constexpr std::string_view kTarget = "desktop_lib::system::gpu";

std::string_view trim(std::string_view s) {
    auto ws = [](char c) {
        return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\v';
    };
    while (!s.empty() && ws(s.front())) s.remove_prefix(1);
    while (!s.empty() && ws(s.back())) s.remove_suffix(1);
    return s;
}

std::int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::filesystem::path own_executable() {
    const auto self = paths::current_executable();
    if (!self) return {};
    return self->parent_path() / "Rarova";
}

}  // namespace

std::string gpu_adapters_to_json(const std::vector<GpuAdapterInfo>& adapters) {
    return json::to_json(adapters);
}

std::expected<std::vector<GpuAdapterInfo>, std::string> parse_gpu_adapters_json(std::string_view text) {
    return deserialize_gpu_adapter_list(text);
}

std::string_view vendor_name(std::uint32_t vendor_id) {
    switch (vendor_id) {
        case 0x1002:
            return "AMD";
        case 0x10DE:
            return "NVIDIA";
        case 0x13B5:
            return "ARM";
        case 0x1414:
            return "Microsoft";
        case 0x5143:
            return "Qualcomm";
        case 0x8086:
            return "Intel";
        default:
            return "Unknown";
    }
}

GpuAdapterInfo collect_gpu_adapter_info(const platform::GraphicsAdapter& adapter, std::FILE* diagnostics) {
    const std::string_view type = platform::device_type_name(adapter.device_type);
    const std::string_view backend = platform::backend_name(adapter.backend);
    fmt::print(diagnostics,
               "[gpu] Found: {} (Vendor: {} [0x{:04X}], Device: 0x{:04X}, Type: {}, Backend: {})\n",
               adapter.name, vendor_name(adapter.vendor), adapter.vendor, adapter.device, type, backend);
    return GpuAdapterInfo{adapter.name, adapter.vendor, adapter.device, std::string(type),
                          std::string(backend)};
}

std::expected<void, std::string> run_gpu_enumerator_child_with(const Enumerator& enumerate, std::FILE* out,
                                                               std::FILE* diagnostics) {
    fmt::print(diagnostics, "[gpu-enumerator] Starting GPU enumeration in child process\n");
    fmt::print(diagnostics, "[gpu] Enumerating GPUs directly...\n");
    std::vector<GpuAdapterInfo> list;
    auto report_failure = [&](std::string_view message) {
        fmt::print(diagnostics, "[gpu] ERROR: GPU enumeration panicked!\n");
        fmt::print(diagnostics, "[gpu] Panic message: {}\n", message);
        fmt::print(diagnostics,
                   "[gpu] This is likely caused by GPU driver issues (particularly AMD on Windows).\n");
        fmt::print(diagnostics, "[gpu] Returning empty GPU list.\n");
        list.clear();
    };
    try {
        for (const auto& adapter : enumerate())
            list.push_back(collect_gpu_adapter_info(adapter, diagnostics));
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

    // Our own program in its GPU mode: it keeps the whole environment. It is tied to this thread,
    // which is the main thread for the command.
    platform::SpawnOptions spawn;
    spawn.argv = {exe.native()};
    spawn.environment = platform::ChildEnvironment::OwnProgram;
    spawn.set_env = {{"QORDA_GPU_ENUMERATOR", "1"}};
    spawn.stdin_mode = platform::ChildStdio::Null;
    spawn.stdout_mode = platform::ChildStdio::Pipe;
    spawn.stderr_mode = platform::ChildStdio::Inherit;
    spawn.parent_death = platform::ParentDeath::KillChild;
    auto child = platform::Child::spawn(spawn);
    if (!child) {
        log::error(kTarget, "Failed to spawn GPU enumerator process: {}", child.error());
        return {};
    }
    platform::UniqueFd out = (*child)->take_stdout();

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
        pollfd p{out.get(), POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left, 1000)));
        if (ready < 0) {
            if (errno == EINTR) continue;
            read_error = os_error_text(errno);
            break;
        }
        if (ready == 0) continue;
        char buffer[8192];
        const ssize_t n = ::read(out.get(), buffer, sizeof buffer);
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
    out.reset();
    if (read_error.empty() && !is_valid_utf8(output)) read_error = "stream did not contain valid UTF-8";
    if (!read_error.empty()) {
        log::error(kTarget, "Failed to read from child stdout: {}", read_error);
        return {};  // dropping the handle kills the child's process group and reaps it
    }

    // The pipe is closed, but the child may still linger; the deadline covers the wait too.
    auto status =
        (*child)->wait_for(std::chrono::milliseconds(std::max<std::int64_t>(0, deadline - now_ms())));
    if (!status) {
        log::error(kTarget, "Failed to wait for child process: timed out after {} ms",
                   options.deadline.count());
        return {};
    }
    if (!status->success()) {
        log::warn(kTarget, "GPU enumerator process exited with status: {}", status->text());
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
