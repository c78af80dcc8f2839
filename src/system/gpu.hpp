// The machine's graphics adapters, listed by a short-lived child: our own executable run again with
// QORDA_GPU_ENUMERATOR=1, which prints one JSON array of `GpuAdapterInfo` on standard output. A
// driver that crashes during enumeration takes only the child down; `list_gpus` never fails and
// answers an empty list for every failure (each one logged).
#pragma once

#include "platform/gpu_adapters.hpp"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qorda::gpu {

struct GpuAdapterInfo {
    std::string name;
    std::uint32_t vendor = 0;
    std::uint32_t device = 0;
    std::string device_type;  // "Other", "IntegratedGpu", "DiscreteGpu", "VirtualGpu", "Cpu"
    std::string backend;      // "Empty", "Vulkan", "Metal", "Dx12", "Gl", "BrowserWebGpu"

    bool operator==(const GpuAdapterInfo&) const = default;
};

// Compact JSON, keys in the order name, vendor, device, deviceType, backend.
[[nodiscard]] std::string gpu_adapters_to_json(const std::vector<GpuAdapterInfo>& adapters);
// Reads the child's (already trimmed) output: a JSON array of objects with all five keys; unknown
// keys are ignored; anything after the array is an error.
[[nodiscard]] std::expected<std::vector<GpuAdapterInfo>, std::string> parse_gpu_adapters_json(std::string_view text);

[[nodiscard]] std::string_view vendor_name(std::uint32_t vendor_id);

// The child's diagnostic line for one adapter (also used by tests), and the record built from it.
[[nodiscard]] GpuAdapterInfo collect_gpu_adapter_info(const platform::GraphicsAdapter& adapter, std::FILE* diagnostics);

// The body of the GPU-enumerator mode. `enumerate` may throw: that becomes an empty list.
using Enumerator = std::function<std::vector<platform::GraphicsAdapter>()>;
[[nodiscard]] std::expected<void, std::string> run_gpu_enumerator_child_with(const Enumerator& enumerate,
                                                                             std::FILE* out, std::FILE* diagnostics);
[[nodiscard]] std::expected<void, std::string> run_gpu_enumerator_child();

struct ListGpusOptions {
    // The executable to run; empty means our own ("Rarova" beside /proc/self/exe).
    std::filesystem::path executable;
    // The child is killed when it has not finished by then.
    std::chrono::milliseconds deadline{20'000};
    // The most output read from the child.
    std::size_t max_output_bytes = 1 << 20;
};

[[nodiscard]] std::vector<GpuAdapterInfo> list_gpus(const ListGpusOptions& options = {});

}  // namespace qorda::gpu
