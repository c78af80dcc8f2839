// Which microphones the program prefers: one ranking of the input devices, read by the microphone
// picker (`list_microphones`) and by the recorder, which tries them in order until one starts.
// Headset and Bluetooth microphones, and a default input that looks like one, go last; built-in
// microphones go first.
#pragma once

#include "platform/audio/device.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qorda::platform::audio {

inline constexpr std::string_view kUnknownDeviceName = "<unknown>";
inline constexpr std::string_view kAvoidedDefaultReason = "avoiding low-quality default device";
inline constexpr std::string_view kLowQualityReason = "potential low-quality input";
inline constexpr std::uint32_t kLowSampleRateThreshold = 16000;

struct InputCandidate {
    std::optional<std::string> name;  // as the device layer reports it; none when unreadable
    std::string label;                // trimmed, ASCII-lower-cased name, or "<unknown>"
    std::optional<std::string> reason;
    DevicePtr device;
    std::int32_t score = 0;  // lower is better
    bool is_preferred = false;
    bool is_default = false;
};

struct MicrophoneEntry {
    std::string label;
    bool is_default = false;
    bool caution = false;
};

// True when the ASCII-lower-cased (untrimmed) name contains a headset or Bluetooth keyword.
[[nodiscard]] bool is_low_quality_device_name(std::string_view name);

// The trimmed, ASCII-lower-cased form used for labels and for matching the preferred input.
[[nodiscard]] std::string device_key(std::string_view name);

// The default input first (when there is one), then the other devices that take input, in
// enumeration order, one per label. Not sorted by score.
[[nodiscard]] std::vector<InputCandidate> rank_input_devices(
    const DeviceList& devices, const std::optional<std::string>& default_output_name,
    const std::optional<std::string>& preferred_input);

// Preferred first, then by ascending score; equal keys keep the list order.
void sort_in_trying_order(std::vector<InputCandidate>& candidates);

// The name of the default output device, none when there is none or it has no readable name.
[[nodiscard]] std::optional<std::string> default_output_name(const DeviceList& devices);

// The picker's list: one entry per ranked device, the default first, then by label ignoring ASCII case.
[[nodiscard]] std::vector<MicrophoneEntry> list_microphones(Host& host);

}  // namespace qorda::platform::audio
