// core-transcription-cpu / core-transcription-gpu: the local transcription server. It listens on
// CORE_TRANSCRIPTION_HOST:CORE_TRANSCRIPTION_PORT (port 0 picks a free one), announces the port
// on standard output as "CORE_TRANSCRIPTION_BOUND_PORT=<port>", and keeps its models in
// CORE_TRANSCRIPTION_MODELS_DIR. The two builds differ in the mode they report and in the devices
// they list; recognition runs on the CPU in both. Standard error is kept for real trouble: the
// program that supervises us reports every line of it as a warning.
#include <fmt/format.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/gpu_adapters.hpp"
#include "server.hpp"
#include "service.hpp"
#include "utils/paths.hpp"

#ifndef QORDA_SIDECAR_MODE
#error "QORDA_SIDECAR_MODE names the build: \"cpu\" or \"gpu\""
#endif

namespace {

using namespace qorda::sidecar;

std::string env_or(const char* name, std::string fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::string(v) : std::move(fallback);
}

std::string cpu_name() {
    std::ifstream info("/proc/cpuinfo");
    for (std::string line; std::getline(info, line);)
        if (line.starts_with("model name")) {
            const auto colon = line.find(':');
            if (colon != std::string::npos) {
                auto name = line.substr(colon + 1);
                name.erase(0, name.find_first_not_of(' '));
                return fmt::format("CPU ({})", name);
            }
        }
    return "CPU";
}

std::vector<Device> list_devices(std::string_view mode) {
    if (mode == "cpu") return {Device{"cpu", cpu_name()}};
    std::vector<Device> devices;
    try {
        for (const auto& adapter : qorda::platform::enumerate_graphics_adapters())
            if (adapter.backend == qorda::platform::GpuBackend::Vulkan)
                devices.push_back(Device{fmt::format("gpu:{}", devices.size()), adapter.name});
    } catch (const std::exception&) {
        // No Vulkan: no devices to offer.
    }
    return devices;
}

}  // namespace

int main() {
    const std::string mode = QORDA_SIDECAR_MODE;
    ServerOptions options;
    options.host = env_or("CORE_TRANSCRIPTION_HOST", "127.0.0.1");
    const std::string port_text = env_or("CORE_TRANSCRIPTION_PORT", "0");
    unsigned port = 0;
    const auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    if (ec != std::errc{} || end != port_text.data() + port_text.size() || port > 65535) {
        fmt::print(stderr, "CORE_TRANSCRIPTION_PORT is not a port: {}\n", port_text);
        return 2;
    }
    options.port = static_cast<std::uint16_t>(port);

    ServiceConfig config;
    config.mode = mode;
    if (const char* dir = std::getenv("CORE_TRANSCRIPTION_MODELS_DIR"); dir != nullptr && *dir != '\0') {
        config.models_dir = dir;
    } else if (auto fallback = qorda::paths::resolve_transcription_models_dir()) {
        config.models_dir = *fallback;
    } else {
        fmt::print(stderr, "No models folder: set CORE_TRANSCRIPTION_MODELS_DIR ({})\n", fallback.error());
        return 2;
    }
    config.model_source_dir =
        env_or("CORE_TRANSCRIPTION_POCKETSPHINX_MODEL", "/usr/share/pocketsphinx/model/en-us");
    config.list_devices = [mode] { return list_devices(mode); };

    Service service(std::move(config));
    auto served = serve(service, options, [&](std::uint16_t bound) {
        fmt::print(stdout, "core-transcription-{} listening on {}:{}\n", mode, options.host, bound);
        fmt::print(stdout, "CORE_TRANSCRIPTION_BOUND_PORT={}\n", bound);
        std::fflush(stdout);
    });
    if (!served) {
        fmt::print(stderr, "core-transcription-{}: {}\n", mode, served.error());
        return 1;
    }
    return 0;
}
