// The machine's graphics adapters, listed by a short-lived child: our own executable run again with
// QORDA_GPU_ENUMERATOR=1, which prints one JSON array of `GpuAdapterInfo` on standard output. A
// driver that crashes during enumeration takes only the child down; `list_gpus` never fails and
// answers an empty list for every failure (each one logged).
#pragma once

#include "platform/gpu_adapters.hpp"
#include "records/services.hpp"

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

// The record the child prints and `list_gpus` answers (name, vendor, device, deviceType, backend).
using GpuAdapterInfo = qorda::GpuAdapterInfo;

// Compact JSON in the record's key order.
[[nodiscard]] std::string gpu_adapters_to_json(const std::vector<GpuAdapterInfo>& adapters);
// Reads the child's (already trimmed) output with the record's text rules.
[[nodiscard]] std::expected<std::vector<GpuAdapterInfo>, std::string> parse_gpu_adapters_json(
    std::string_view text);

[[nodiscard]] std::string_view vendor_name(std::uint32_t vendor_id);

// The child's diagnostic line for one adapter (also used by tests), and the record built from it.
[[nodiscard]] GpuAdapterInfo collect_gpu_adapter_info(const platform::GraphicsAdapter& adapter,
                                                      std::FILE* diagnostics);

// The body of the GPU-enumerator mode. `enumerate` may throw: that becomes an empty list.
using Enumerator = std::function<std::vector<platform::GraphicsAdapter>()>;
[[nodiscard]] std::expected<void, std::string> run_gpu_enumerator_child_with(const Enumerator& enumerate,
                                                                             std::FILE* out,
                                                                             std::FILE* diagnostics);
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
