// Adapter enumeration on Linux: Vulkan through the loader (Mesa's lavapipe answers where there is
// no GPU) and GL through EGL, preferring Mesa's surfaceless platform so no display is needed.
// GL reports neither PCI ids nor a device type, so those are inferred from its vendor and
// renderer strings and the device id is 0.
#include "platform/gpu_adapters.hpp"

#include "utils/text.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <vulkan/vulkan.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace qorda::platform {
namespace {

// Builds one flat list of adapters by asking two graphics stacks in turn, each appending to the
// same vector. A stack that cannot be opened adds nothing, so an empty list is a normal result and
// neither pass depends on the other. The Vulkan pass copies ids and type from the driver; the GL
// pass makes a context current, reads two strings and matches known words in their lower-cased
// form. Nothing merges the entries, so one GPU can appear once per backend.
GpuDeviceType from_vulkan(VkPhysicalDeviceType type) {
    switch (type) {
        case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
            return GpuDeviceType::IntegratedGpu;
        case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
            return GpuDeviceType::DiscreteGpu;
        case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
            return GpuDeviceType::VirtualGpu;
        case VK_PHYSICAL_DEVICE_TYPE_CPU:
            return GpuDeviceType::Cpu;
        default:
            return GpuDeviceType::Other;
    }
}

void enumerate_vulkan(std::vector<GraphicsAdapter>& out) {
    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.pApplicationName = "Rarova";
    app.apiVersion = VK_API_VERSION_1_0;
    VkInstanceCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.pApplicationInfo = &app;
    VkInstance raw = VK_NULL_HANDLE;
    if (vkCreateInstance(&info, nullptr, &raw) != VK_SUCCESS || raw == VK_NULL_HANDLE) return;
    // Destroys the instance on each return below. Physical device handles belong to the instance
    // and have no destroy call, so they must not be kept beyond this function.
    std::unique_ptr<std::remove_pointer_t<VkInstance>, void (*)(VkInstance)> instance(
        raw, [](VkInstance i) { vkDestroyInstance(i, nullptr); });

    std::uint32_t count = 0;
    if (vkEnumeratePhysicalDevices(instance.get(), &count, nullptr) != VK_SUCCESS || count == 0) return;
    std::vector<VkPhysicalDevice> devices(count);
    // The set can change between the two calls. VK_INCOMPLETE means there are now more devices
    // than counted, and those that fit are still used. The call rewrites count, so with 3 counted
    // and 2 returned the resize drops the unused third handle.
    const VkResult listed = vkEnumeratePhysicalDevices(instance.get(), &count, devices.data());
    if (listed != VK_SUCCESS && listed != VK_INCOMPLETE) return;
    devices.resize(count);
    for (VkPhysicalDevice device : devices) {
        VkPhysicalDeviceProperties props{};
        vkGetPhysicalDeviceProperties(device, &props);
        const std::size_t len = strnlen(props.deviceName, VK_MAX_PHYSICAL_DEVICE_NAME_SIZE);
        out.push_back(GraphicsAdapter{to_valid_utf8(std::string_view(props.deviceName, len)), props.vendorID,
                                      props.deviceID, from_vulkan(props.deviceType), GpuBackend::Vulkan});
    }
}

// Compares whole space-separated names, since a substring search would also accept a longer name
// that contains the wanted one: in "A_bc A_b", looking for "A_b" skips the first entry and matches
// the second. A null list, which a failed eglQueryString gives, has no extensions.
bool has_extension(const char* list, std::string_view name) {
    if (list == nullptr) return false;
    std::string_view rest = list;
    while (!rest.empty()) {
        const auto space = rest.find(' ');
        if (rest.substr(0, space) == name) return true;
        if (space == std::string_view::npos) break;
        rest.remove_prefix(space + 1);
    }
    return false;
}

// Changes ASCII letters only and ignores the locale, so the bytes of multi-byte characters stay as
// they are.
std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
}

bool contains_any(const std::string& s, std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view w) { return s.find(w) != std::string::npos; });
}

// Expects lower-cased input. The vendor string is tried against all the words before the renderer
// is looked at: vendor "mesa" matches nothing, then renderer "mesa intel uhd" gives 0x8086. The
// order of the tests decides when several words occur, and 0 means unrecognised.
std::uint32_t vendor_from_strings(const std::string& vendor, const std::string& renderer) {
    for (const std::string* s : {&vendor, &renderer}) {
        if (contains_any(*s, {"nvidia"})) return 0x10DE;
        // The long "ati technologies" is needed because words match anywhere: a bare "ati" also
        // occurs in "corporation" and would claim "intel corporation" before the Intel test is
        // reached.
        if (contains_any(*s, {"amd", "ati technologies", "radeon"})) return 0x1002;
        if (contains_any(*s, {"intel"})) return 0x8086;
        if (contains_any(*s, {"qualcomm", "adreno"})) return 0x5143;
        if (contains_any(*s, {"arm", "mali"})) return 0x13B5;
        if (contains_any(*s, {"microsoft"})) return 0x1414;
    }
    return 0;
}

// Software renderers are tested first, so their names win over whatever vendor id was found.
// Hardware that the strings cannot classify, such as an NVIDIA card, ends as Other.
GpuDeviceType device_type_from_strings(std::uint32_t vendor_id, const std::string& renderer) {
    if (contains_any(renderer, {"llvmpipe", "softpipe", "swrast", "swiftshader", "lavapipe"}))
        return GpuDeviceType::Cpu;
    if (vendor_id == 0x8086 || contains_any(renderer, {"mali", "adreno", "videocore"}))
        return GpuDeviceType::IntegratedGpu;
    return GpuDeviceType::Other;
}

EGLDisplay open_egl_display() {
    // Asking without a display yields the client extensions, or null where EGL does not support
    // that query. Each failure on the surfaceless route falls through to the default display.
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (has_extension(client, "EGL_MESA_platform_surfaceless")) {
        auto get_platform_display =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (get_platform_display != nullptr) {
            EGLDisplay d = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
            if (d != EGL_NO_DISPLAY) return d;
        }
    }
    return eglGetDisplay(EGL_DEFAULT_DISPLAY);
}

void enumerate_gl(std::vector<GraphicsAdapter>& out) {
    EGLDisplay display = open_egl_display();
    if (display == EGL_NO_DISPLAY) return;
    EGLint major = 0, minor = 0;
    if (eglInitialize(display, &major, &minor) != EGL_TRUE) return;
    // Declared before the other guards so that it runs last: locals are destroyed in reverse,
    // which gives surface, context, display.
    struct Terminate {
        EGLDisplay d;
        ~Terminate() {
            eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglTerminate(d);
            eglReleaseThread();
        }
    } terminate{display};

    // The bound API is per-thread state that eglCreateContext reads; the client version attribute
    // below is meant for an OpenGL ES context.
    if (eglBindAPI(EGL_OPENGL_ES_API) != EGL_TRUE) return;
    const EGLint config_attribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                     EGL_OPENGL_ES2_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    if (eglChooseConfig(display, config_attribs, &config, 1, &configs) != EGL_TRUE || configs < 1) return;
    const EGLint context_attribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, context_attribs);
    if (context == EGL_NO_CONTEXT) return;
    struct DestroyContext {
        EGLDisplay d;
        EGLContext c;
        ~DestroyContext() {
            eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglDestroyContext(d, c);
        }
    } destroy_context{display, context};

    EGLSurface surface = EGL_NO_SURFACE;
    // Without this extension a context needs a surface to become current. Nothing is drawn, so one
    // pixel is enough, and the config was chosen with pbuffer support for this case.
    if (!has_extension(eglQueryString(display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context")) {
        const EGLint pbuffer_attribs[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
        surface = eglCreatePbufferSurface(display, config, pbuffer_attribs);
        if (surface == EGL_NO_SURFACE) return;
    }
    struct DestroySurface {
        EGLDisplay d;
        EGLSurface s;
        ~DestroySurface() {
            // The surface may still be current here. EGL then defers the destruction until the
            // context guard releases it.
            if (s != EGL_NO_SURFACE) eglDestroySurface(d, s);
        }
    } destroy_surface{display, surface};
    if (eglMakeCurrent(display, surface, surface, context) != EGL_TRUE) return;

    using GetString = const unsigned char* (*)(unsigned int);
    auto gl_get_string = reinterpret_cast<GetString>(eglGetProcAddress("glGetString"));
    if (gl_get_string == nullptr) return;
    constexpr unsigned int kGlVendor = 0x1F00, kGlRenderer = 0x1F01;
    const auto* vendor_text = gl_get_string(kGlVendor);
    const auto* renderer_text = gl_get_string(kGlRenderer);
    // The renderer becomes the adapter's name and is therefore required. A missing vendor string
    // only leaves the matching to the renderer.
    if (renderer_text == nullptr) return;
    const std::string renderer = to_valid_utf8(reinterpret_cast<const char*>(renderer_text));
    const std::string vendor =
        vendor_text ? lower(reinterpret_cast<const char*>(vendor_text)) : std::string();
    const std::string renderer_lower = lower(renderer);
    const std::uint32_t vendor_id = vendor_from_strings(vendor, renderer_lower);
    out.push_back(GraphicsAdapter{renderer, vendor_id, 0, device_type_from_strings(vendor_id, renderer_lower),
                                  GpuBackend::Gl});
}

}  // namespace

std::vector<GraphicsAdapter> enumerate_graphics_adapters() {
    std::vector<GraphicsAdapter> adapters;
    enumerate_vulkan(adapters);
    enumerate_gl(adapters);
    return adapters;
}

}  // namespace qorda::platform
