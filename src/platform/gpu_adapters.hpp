// The graphics layer's view of the machine's adapters: one entry per adapter and back end, so one
// physical adapter reached through Vulkan and GL is listed twice.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qorda::platform {

enum class GpuDeviceType { Other, IntegratedGpu, DiscreteGpu, VirtualGpu, Cpu };
enum class GpuBackend { Empty, Vulkan, Metal, Dx12, Gl, BrowserWebGpu };

struct GraphicsAdapter {
    std::string name;  // valid UTF-8
    std::uint32_t vendor = 0;
    std::uint32_t device = 0;
    GpuDeviceType device_type = GpuDeviceType::Other;
    GpuBackend backend = GpuBackend::Empty;
};

[[nodiscard]] std::string_view device_type_name(GpuDeviceType type);
[[nodiscard]] std::string_view backend_name(GpuBackend backend);

// Vulkan adapters through the loader, then the GL adapter through EGL. A back end that cannot be
// initialised contributes nothing. May throw (allocation); callers guard.
[[nodiscard]] std::vector<GraphicsAdapter> enumerate_graphics_adapters();

}  // namespace qorda::platform
