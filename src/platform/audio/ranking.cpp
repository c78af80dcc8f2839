// Device ranking and the microphone list.
#include "platform/audio/ranking.hpp"

#include "utils/text.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <set>

namespace qorda::platform::audio {
namespace {

constexpr std::array<std::string_view, 9> kLowQualityKeywords{
    "airpods", "beats", "bluetooth", "earbud", "hands-free", "headset", "hfp", "hsp", "sony wh-"};
constexpr std::array<std::string_view, 9> kBuiltInKeywords{
    "built-in", "builtin", "macbook", "mac mini", "imac", "mac studio", "dmic", "internal mic", "int mic"};

template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& words) {
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view w) { return text.find(w) != std::string_view::npos; });
}

std::optional<std::string> read_name(const Device& device) {
    auto name = device.name();
    if (!name) return std::nullopt;
    return *name;
}

}  // namespace

bool is_low_quality_device_name(std::string_view name) {
    return contains_any(ascii_lowercase(name), kLowQualityKeywords);
}

std::string device_key(std::string_view name) { return ascii_lowercase(trim_white_space(name)); }

std::optional<std::string> default_output_name(const DeviceList& devices) {
    if (!devices.default_output) return std::nullopt;
    return read_name(*devices.default_output);
}

std::vector<InputCandidate> rank_input_devices(const DeviceList& devices,
                                               const std::optional<std::string>& output_name,
                                               const std::optional<std::string>& preferred_input) {
    std::optional<std::string> preferred_key;
    if (preferred_input) preferred_key = device_key(*preferred_input);
    std::set<std::string> seen;
    std::vector<InputCandidate> out;

    if (devices.default_input) {
        const Device& device = *devices.default_input;
        InputCandidate c;
        c.device = devices.default_input;
        c.name = read_name(device);
        c.label = c.name ? device_key(*c.name) : std::string(kUnknownDeviceName);
        c.is_preferred = preferred_key && c.name && device_key(*c.name) == *preferred_key;
        // The second read is the quality test's own; a device whose name fails here is not low quality.
        const auto quality_name = read_name(device);
        const bool input_low = quality_name && is_low_quality_device_name(*quality_name);
        bool avoided = output_name && input_low && is_low_quality_device_name(*output_name);
        if (!avoided) {
            auto config = device.default_input_config();
            avoided = config && config->sample_rate <= kLowSampleRateThreshold;
        }
        c.score = c.is_preferred ? 0 : (avoided ? 300 : 5);
        if (avoided) c.reason = std::string(kAvoidedDefaultReason);
        c.is_default = true;
        seen.insert(c.label);
        out.push_back(std::move(c));
    }

    if (!devices.devices) return out;
    for (const DevicePtr& device : *devices.devices) {
        auto configs = device->supported_input_config_count();
        if (!configs || *configs == 0) continue;
        InputCandidate c;
        c.device = device;
        c.name = read_name(*device);
        c.label = c.name ? device_key(*c.name) : std::string(kUnknownDeviceName);
        if (seen.contains(c.label)) continue;
        if (preferred_key && c.name && device_key(*c.name) == *preferred_key) {
            c.is_preferred = true;
            c.score = 0;
            if (is_low_quality_device_name(*c.name)) c.reason = std::string(kLowQualityReason);
        } else if (!c.name) {
            c.score = 100;
        } else {
            const std::string lower = ascii_lowercase(*c.name);
            if (contains_any(lower, kBuiltInKeywords)) {
                c.score = 0;
            } else if (contains_any(lower, kLowQualityKeywords)) {
                c.score = 250;
                c.reason = std::string(kLowQualityReason);
            } else if (lower.find("microphone") != std::string::npos ||
                       lower.find(" mic") != std::string::npos || lower.ends_with("mic")) {
                c.score = 10;
            } else {
                c.score = 100;
            }
        }
        seen.insert(c.label);
        out.push_back(std::move(c));
    }
    return out;
}

void sort_in_trying_order(std::vector<InputCandidate>& candidates) {
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const InputCandidate& a, const InputCandidate& b) {
                         if (a.is_preferred != b.is_preferred) return a.is_preferred;
                         return a.score < b.score;
                     });
}

std::vector<MicrophoneEntry> list_microphones(Host& host) {
    const DeviceList devices = host.list_devices();
    const auto candidates = rank_input_devices(devices, default_output_name(devices), std::nullopt);
    // Folded by label; first-seen order is kept so the stable sort below has a defined input.
    std::map<std::string, std::size_t> index;
    std::vector<MicrophoneEntry> entries;
    for (const InputCandidate& c : candidates) {
        auto [it, added] = index.try_emplace(c.label, entries.size());
        if (added) entries.push_back({});
        MicrophoneEntry& e = entries[it->second];
        e.label = c.name ? std::string(trim_white_space(*c.name)) : std::string(kUnknownDeviceName);
        if (c.reason) e.caution = true;
        if (c.is_default) e.is_default = true;
    }
    std::stable_sort(entries.begin(), entries.end(), [](const MicrophoneEntry& a, const MicrophoneEntry& b) {
        if (a.is_default != b.is_default) return a.is_default;
        return ascii_lowercase(a.label) < ascii_lowercase(b.label);
    });
    return entries;
}

}  // namespace qorda::platform::audio
