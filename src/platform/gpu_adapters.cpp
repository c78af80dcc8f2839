// Names of the graphics layer's enumerations.
#include "platform/gpu_adapters.hpp"

namespace qorda::platform {

std::string_view device_type_name(GpuDeviceType type) {
    switch (type) {
        case GpuDeviceType::Other:
            return "Other";
        case GpuDeviceType::IntegratedGpu:
            return "IntegratedGpu";
        case GpuDeviceType::DiscreteGpu:
            return "DiscreteGpu";
        case GpuDeviceType::VirtualGpu:
            return "VirtualGpu";
        case GpuDeviceType::Cpu:
            return "Cpu";
    }
    return "Other";
}

std::string_view backend_name(GpuBackend backend) {
    switch (backend) {
        case GpuBackend::Empty:
            return "Empty";
        case GpuBackend::Vulkan:
            return "Vulkan";
        case GpuBackend::Metal:
            return "Metal";
        case GpuBackend::Dx12:
            return "Dx12";
        case GpuBackend::Gl:
            return "Gl";
        case GpuBackend::BrowserWebGpu:
            return "BrowserWebGpu";
    }
    return "Empty";
}

}  // namespace qorda::platform
