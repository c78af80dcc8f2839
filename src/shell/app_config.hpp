// The compiled-in application configuration: who the program is, the one window the shell opens by
// itself, the web views' security settings, the packaging inputs and the plugin settings. Nothing
// here is read from disk.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qorda::shell {

struct WindowConfig {
    std::string label;
    std::string url;  // page path inside the embedded assets
    std::string title;
    int width = 800;
    int height = 600;
    std::optional<int> min_width;
    std::optional<int> min_height;
    bool visible = true;
    bool focus = true;
    bool decorations = true;
    bool resizable = true;
    bool center = false;
};

struct AssetProtocolConfig {
    bool enable = false;
    std::vector<std::string> scope;
};

struct SecurityConfig {
    std::optional<std::string> csp;
    std::optional<std::string> dev_csp;
    bool freeze_prototype = false;
    bool dangerous_disable_asset_csp_modification = false;
    AssetProtocolConfig asset_protocol;
};

struct BuildConfig {
    std::string dev_url;
    std::string frontend_dist;
};

struct BundleConfig {
    std::vector<std::string> icons;
    std::vector<std::string> external_bin;
};

struct AppConfig {
    std::string identifier;
    std::string product_name;
    std::string main_binary_name;
    std::string version;
    std::vector<WindowConfig> windows;
    SecurityConfig security;
    BuildConfig build;
    BundleConfig bundle;
    // Plugin name -> its settings as JSON text, in the order the shell initialises them.
    std::vector<std::pair<std::string, std::string>> plugins;
};

struct SemVer {
    std::uint64_t major = 0, minor = 0, patch = 0;
};

struct PackageInfo {
    std::string name;
    SemVer version;
    std::string description;
    std::string crate_name;
};

inline constexpr int kIconSize = 32;
using WindowIcon = std::array<std::uint8_t, kIconSize * kIconSize * 4>;  // 8-bit RGBA, 4,096 bytes

[[nodiscard]] AppConfig build_app_config();
[[nodiscard]] PackageInfo build_package_info();
// The default icon of every window that sets none of its own.
[[nodiscard]] const WindowIcon& default_window_icon();

// The asset origin and the IPC origin the pages use.
inline constexpr const char* kAssetScheme = "rarova";
inline constexpr const char* kAssetOrigin = "rarova://localhost";
inline constexpr const char* kIpcScheme = "qorda-ipc";

}  // namespace qorda::shell
