// The real enumeration over Vulkan and EGL on this machine.
#include "platform/gpu_adapters.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace qorda::platform;

TEST(GraphicsAdapters, VulkanListsAtLeastTheSoftwareAdapter) {
    const auto adapters = enumerate_graphics_adapters();
    const auto vulkan = std::count_if(adapters.begin(), adapters.end(),
                                      [](const auto& a) { return a.backend == GpuBackend::Vulkan; });
    EXPECT_GE(vulkan, 1) << "lavapipe (mesa-vulkan-drivers) answers where there is no GPU";
    for (const auto& a : adapters) EXPECT_FALSE(a.name.empty());
    // Vulkan entries come before the GL one.
    auto first_gl = std::find_if(adapters.begin(), adapters.end(),
                                 [](const auto& a) { return a.backend == GpuBackend::Gl; });
    EXPECT_TRUE(
        std::all_of(first_gl, adapters.end(), [](const auto& a) { return a.backend == GpuBackend::Gl; }));
}

TEST(GraphicsAdapters, EglGivesTheGlAdapter) {
    const auto adapters = enumerate_graphics_adapters();
    const auto gl = std::find_if(adapters.begin(), adapters.end(),
                                 [](const auto& a) { return a.backend == GpuBackend::Gl; });
    ASSERT_NE(gl, adapters.end()) << "Mesa's EGL (libegl-mesa0) gives a surfaceless GL context";
    EXPECT_EQ(gl->device, 0u);
    if (gl->name.find("llvmpipe") != std::string::npos) EXPECT_EQ(gl->device_type, GpuDeviceType::Cpu);
}
