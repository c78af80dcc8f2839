// Which application has the focus: a stable id, a display name, a 128x128 icon and whether the
// window is our own. The rules run over what a focus reader delivers, so tests can feed them any
// window; `read_focused_app_info()` uses the X11 reader.
#pragma once

#include "records/desktop.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qorda::platform {

struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // 4 bytes a pixel, row by row
    friend bool operator==(const RgbaImage&, const RgbaImage&) = default;
};

// What the focus reader knows of the foreground window.
struct FocusedWindow {
    std::optional<std::uint32_t> pid;
    std::optional<std::string> process_name;
    std::optional<std::string> title;
    std::optional<RgbaImage> icon;
};

enum class FocusFailureKind { Unsupported, PermissionDenied, NoDisplay, NotInteractive, Other };
struct FocusFailure {
    FocusFailureKind kind = FocusFailureKind::Other;
    std::string message;
};

struct AppInfoError {
    enum class Kind {
        ObserveFailed,
        InfoUnavailable,
        PlatformUnsupported,
        ReadPermissionDenied,
        IconEncodingFailed
    };
    Kind kind = Kind::InfoUnavailable;
    std::string message;
};
[[nodiscard]] std::string format_app_info_error(const AppInfoError& error);

// Where the rules get their facts; each may answer nothing.
struct AppInfoSources {
    // The first foreground window it can describe, nothing when none appeared before its deadline.
    std::function<std::expected<std::optional<FocusedWindow>, FocusFailure>()> read_focus;
    std::function<std::optional<std::string>(std::uint32_t pid)> read_process_image_path;
    std::function<std::optional<std::string>(const std::string& path)> read_version_display_name;
    std::uint32_t self_pid = 0;
};

[[nodiscard]] std::expected<CurrentAppInfo, AppInfoError> read_focused_app_info(
    const AppInfoSources& sources);

// The real sources: the X11 focus reader polling every 100 ms until `deadline`, procfs for the
// executable, the desktop entries for the display name.
[[nodiscard]] std::expected<CurrentAppInfo, AppInfoError> read_focused_app_info(
    std::chrono::steady_clock::duration deadline = std::chrono::milliseconds(1500));

// The icon rules: the placeholder gradient without an icon, a transparent image for a zero-sized
// one, the icon itself at 128x128, any other size resampled with Lanczos-3 (vertically, then
// horizontally).
[[nodiscard]] RgbaImage make_app_icon(const std::optional<RgbaImage>& icon);
[[nodiscard]] RgbaImage resize_lanczos3(const RgbaImage& image, std::uint32_t width, std::uint32_t height);

// The executable behind a process (procfs), nothing when it cannot be read.
[[nodiscard]] std::optional<std::string> read_process_image_path(std::uint32_t pid);
// The Name= of the desktop entry that launches `path`, from the XDG application folders.
[[nodiscard]] std::optional<std::string> read_version_display_name(const std::string& path);

}  // namespace qorda::platform
