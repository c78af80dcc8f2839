// The focused application's id, name and icon from what the focus reader delivers.
#include "platform/app_info.hpp"

#include "platform/linux/focus_reader.hpp"
#include "utils/base64.hpp"
#include "utils/glib_ptr.hpp"
#include "utils/paths.hpp"
#include "utils/png_encode.hpp"
#include "utils/text.hpp"

#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <numbers>

namespace qorda::platform {
namespace {

std::string trim(std::string_view s) {
    auto is_space = [](unsigned char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!s.empty() && is_space(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && is_space(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return std::string(s);
}

std::string unicode_lower(const std::string& text) {
    std::string valid = to_valid_utf8(text);
    glib::CharPtr lowered(g_utf8_strdown(valid.c_str(), static_cast<gssize>(valid.size())));
    return lowered ? std::string(lowered.get()) : valid;
}

// The file name up to its last dot; the whole name without a dot or with only a leading one.
std::string file_stem(const std::string& path) {
    std::string name = std::filesystem::path(path).filename().string();
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name;
    return name.substr(0, dot);
}

// "Process_" followed by one or more ASCII digits and nothing else.
bool is_placeholder_name(std::string_view name) {
    constexpr std::string_view prefix = "Process_";
    if (!name.starts_with(prefix) || name.size() == prefix.size()) return false;
    return std::all_of(name.begin() + prefix.size(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

double sinc(double x) {
    if (x == 0.0) return 1.0;
    double a = x * std::numbers::pi;
    return std::sin(a) / a;
}

double lanczos3(double x) { return std::abs(x) < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0; }

// One pass of the separable filter along an axis: `in_len` samples of `channels` floats with
// `stride` between samples, into `out_len` samples.
struct Axis {
    std::vector<std::pair<std::size_t, std::vector<double>>> taps;  // first input sample, weights
};

Axis make_axis(std::uint32_t in_len, std::uint32_t out_len) {
    Axis axis;
    const double ratio = static_cast<double>(in_len) / static_cast<double>(out_len);
    const double scale = std::max(1.0, ratio);  // widen the support when shrinking
    const double support = 3.0 * scale;
    for (std::uint32_t i = 0; i < out_len; ++i) {
        double centre = (static_cast<double>(i) + 0.5) * ratio;
        auto left = static_cast<std::int64_t>(std::floor(centre - support));
        auto right = static_cast<std::int64_t>(std::ceil(centre + support));
        left = std::clamp<std::int64_t>(left, 0, static_cast<std::int64_t>(in_len) - 1);
        right = std::clamp<std::int64_t>(right, left + 1, static_cast<std::int64_t>(in_len));
        std::vector<double> weights;
        double sum = 0;
        for (std::int64_t j = left; j < right; ++j) {
            double w = lanczos3((static_cast<double>(j) + 0.5 - centre) / scale);
            weights.push_back(w);
            sum += w;
        }
        if (sum != 0)
            for (double& w : weights) w /= sum;
        axis.taps.emplace_back(static_cast<std::size_t>(left), std::move(weights));
    }
    return axis;
}

}  // namespace

std::string format_app_info_error(const AppInfoError& error) {
    switch (error.kind) {
        case AppInfoError::Kind::ObserveFailed:
            return "Failed to observe focused window: " + error.message;
        case AppInfoError::Kind::InfoUnavailable:
            return "Focused window information unavailable";
        case AppInfoError::Kind::PlatformUnsupported:
            return "Unsupported on this platform or configuration";
        case AppInfoError::Kind::ReadPermissionDenied:
            return "Permission denied while reading focused window information";
        case AppInfoError::Kind::IconEncodingFailed:
            return "Failed to encode application icon: " + error.message;
    }
    return {};
}

RgbaImage resize_lanczos3(const RgbaImage& image, std::uint32_t width, std::uint32_t height) {
    const std::uint32_t in_w = image.width, in_h = image.height;
    // Vertical pass: in_w x height, kept in floating point.
    Axis vertical = make_axis(in_h, height);
    std::vector<double> mid(static_cast<std::size_t>(in_w) * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        const auto& [first, weights] = vertical.taps[y];
        for (std::uint32_t x = 0; x < in_w; ++x) {
            double acc[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < weights.size(); ++k) {
                const std::uint8_t* px = &image.rgba[((first + k) * in_w + x) * 4];
                for (int c = 0; c < 4; ++c) acc[c] += px[c] * weights[k];
            }
            for (int c = 0; c < 4; ++c) mid[(static_cast<std::size_t>(y) * in_w + x) * 4 + c] = acc[c];
        }
    }
    // Horizontal pass: width x height, rounded and clamped to bytes.
    Axis horizontal = make_axis(in_w, width);
    RgbaImage out{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const auto& [first, weights] = horizontal.taps[x];
            double acc[4] = {0, 0, 0, 0};
            for (std::size_t k = 0; k < weights.size(); ++k) {
                const double* px = &mid[(static_cast<std::size_t>(y) * in_w + first + k) * 4];
                for (int c = 0; c < 4; ++c) acc[c] += px[c] * weights[k];
            }
            for (int c = 0; c < 4; ++c)
                out.rgba[(static_cast<std::size_t>(y) * width + x) * 4 + c] =
                    static_cast<std::uint8_t>(std::clamp(std::round(acc[c]), 0.0, 255.0));
        }
    }
    return out;
}

RgbaImage make_app_icon(const std::optional<RgbaImage>& icon) {
    constexpr std::uint32_t kSize = 128;
    if (!icon) {
        RgbaImage out{kSize, kSize, std::vector<std::uint8_t>(kSize * kSize * 4)};
        const double top[3] = {96, 110, 140}, bottom[3] = {62, 72, 94};
        for (std::uint32_t y = 0; y < kSize; ++y) {
            double t = static_cast<double>(y) / 127.0;
            for (std::uint32_t x = 0; x < kSize; ++x) {
                std::uint8_t* px = &out.rgba[(y * kSize + x) * 4];
                for (int c = 0; c < 3; ++c)
                    px[c] =
                        static_cast<std::uint8_t>(std::clamp((1.0 - t) * top[c] + t * bottom[c], 0.0, 255.0));
                px[3] = 255;
            }
        }
        return out;
    }
    if (icon->width == 0 || icon->height == 0)
        return {kSize, kSize, std::vector<std::uint8_t>(kSize * kSize * 4)};
    if (icon->width == kSize && icon->height == kSize) return *icon;
    return resize_lanczos3(*icon, kSize, kSize);
}

namespace {

// The last icon sent, with the icon it was made from: the focused window brings the same icon take after
// take, and resampling and compressing it again cost every stop several milliseconds.
struct EncodedIcon {
    std::mutex m;
    bool held = false;
    std::optional<RgbaImage> source;
    std::string base64;
};

std::expected<std::string, AppInfoError> encoded_app_icon(const std::optional<RgbaImage>& source) {
    static EncodedIcon last;
    {
        std::lock_guard lock(last.m);
        if (last.held && last.source == source) return last.base64;
    }
    RgbaImage icon = make_app_icon(source);
    auto png = png::encode_rgba(icon.width, icon.height, icon.rgba);
    if (!png) return std::unexpected(AppInfoError{AppInfoError::Kind::IconEncodingFailed, png.error()});
    std::string base64 = base64::encode(*png);
    std::lock_guard lock(last.m);
    last.held = true;
    last.source = source;
    last.base64 = base64;
    return base64;
}

}  // namespace

std::expected<CurrentAppInfo, AppInfoError> read_focused_app_info(const AppInfoSources& sources) {
    auto focus = sources.read_focus();
    if (!focus) {
        switch (focus.error().kind) {
            case FocusFailureKind::Unsupported:
                return std::unexpected(AppInfoError{AppInfoError::Kind::PlatformUnsupported, {}});
            case FocusFailureKind::PermissionDenied:
                return std::unexpected(AppInfoError{AppInfoError::Kind::ReadPermissionDenied, {}});
            case FocusFailureKind::NoDisplay:
                return std::unexpected(
                    AppInfoError{AppInfoError::Kind::ObserveFailed, "no display available"});
            case FocusFailureKind::NotInteractive:
                return std::unexpected(
                    AppInfoError{AppInfoError::Kind::ObserveFailed, "not running in an interactive session"});
            case FocusFailureKind::Other:
                return std::unexpected(
                    AppInfoError{AppInfoError::Kind::ObserveFailed, focus.error().message});
        }
    }
    if (!*focus) return std::unexpected(AppInfoError{AppInfoError::Kind::InfoUnavailable, {}});
    const FocusedWindow& window = **focus;

    CurrentAppInfo info;
    info.is_self = window.pid && *window.pid == sources.self_pid;

    bool chosen = false;
    if (window.pid) {
        if (auto path = sources.read_process_image_path(*window.pid)) {
            std::string stem = to_valid_utf8(file_stem(*path));
            if (!stem.empty()) {
                info.app_id = unicode_lower(stem);
                auto display = sources.read_version_display_name(*path);
                info.app_name = display ? *display : stem;
                chosen = true;
            }
        }
    }
    if (!chosen && window.process_name) {
        std::string name = trim(*window.process_name);
        if (!name.empty() && !is_placeholder_name(name)) {
            if (name.size() >= 4 && (name.ends_with(".exe") || name.ends_with(".EXE")))
                name.resize(name.size() - 4);
            info.app_name = name;
            info.app_id = unicode_lower(name);
            chosen = true;
        }
    }
    if (!chosen) {
        std::string title = window.title ? trim(*window.title) : std::string();
        info.app_name = title.empty() ? "Unknown application" : title;
    }

    auto icon = encoded_app_icon(window.icon);
    if (!icon) return std::unexpected(std::move(icon.error()));
    info.icon_base64 = std::move(*icon);
    return info;
}

std::optional<std::string> read_process_image_path(std::uint32_t pid) {
    std::error_code ec;
    auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (ec || target.empty()) return std::nullopt;
    std::string path = target.string();
    // The kernel marks an executable replaced since the start.
    constexpr std::string_view deleted = " (deleted)";
    if (path.ends_with(deleted)) path.resize(path.size() - deleted.size());
    return path;
}

namespace {

// The program an Exec= (or TryExec=) line starts: its first word, without quotes.
std::string exec_program(std::string_view exec) {
    exec = std::string_view(exec).substr(0, exec.find_first_of(" \t"));
    if (exec.size() >= 2 && exec.front() == '"' && exec.back() == '"') exec = exec.substr(1, exec.size() - 2);
    return std::string(exec);
}

struct DesktopEntry {
    std::string name, exec, try_exec;
    bool hidden = false;
};

DesktopEntry read_desktop_entry(const std::filesystem::path& file) {
    DesktopEntry entry;
    std::ifstream in(file);
    std::string line;
    bool in_main_group = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.front() == '[') {
            in_main_group = line == "[Desktop Entry]";
            continue;
        }
        if (!in_main_group) continue;
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = trim(std::string_view(line).substr(0, eq));
        std::string value = trim(std::string_view(line).substr(eq + 1));
        if (key == "Name")
            entry.name = value;
        else if (key == "Exec")
            entry.exec = exec_program(value);
        else if (key == "TryExec")
            entry.try_exec = exec_program(value);
        else if (key == "NoDisplay" || key == "Hidden")
            entry.hidden = entry.hidden || value == "true";
    }
    return entry;
}

bool launches(const std::string& program, const std::filesystem::path& exe) {
    if (program.empty()) return false;
    if (program.front() == '/') {
        std::error_code ec;
        return std::filesystem::equivalent(program, exe, ec);
    }
    return program == exe.filename().string();
}

}  // namespace

std::optional<std::string> read_version_display_name(const std::string& path) {
    const std::filesystem::path exe(path);
    for (const auto& base : paths::xdg_data_dirs()) {
        std::error_code ec;
        std::filesystem::directory_iterator it(base / "applications", ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            if (it->path().extension() != ".desktop") continue;
            DesktopEntry entry = read_desktop_entry(it->path());
            if (entry.hidden || entry.name.empty()) continue;
            if (launches(entry.exec, exe) || launches(entry.try_exec, exe)) {
                std::string name = trim(to_valid_utf8(entry.name));
                if (!name.empty()) return name;
            }
        }
    }
    return std::nullopt;
}

std::expected<CurrentAppInfo, AppInfoError> read_focused_app_info(
    std::chrono::steady_clock::duration deadline) {
    AppInfoSources sources;
    sources.read_focus = [deadline] {
        return x11::read_focused_window(128, std::chrono::milliseconds(100), deadline);
    };
    sources.read_process_image_path = [](std::uint32_t pid) { return read_process_image_path(pid); };
    sources.read_version_display_name = [](const std::string& p) { return read_version_display_name(p); };
    sources.self_pid = static_cast<std::uint32_t>(::getpid());
    return read_focused_app_info(sources);
}

}  // namespace qorda::platform
