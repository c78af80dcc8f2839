// The playback volume of the default output, as a number from 0 to 1. The sound server is asked
// through its own command-line client (pactl, served by PulseAudio and PipeWire alike), run
// directly with a deadline, never through a shell.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace qorda::platform {

// The volume of the default sink's first channel: its printed percentage divided by 100.
[[nodiscard]] std::expected<double, std::string> get_system_volume();
// Sets the default sink to `volume` x 100 percent, rounded half away from zero.
[[nodiscard]] std::expected<void, std::string> set_system_volume(double volume);

// The percentage a volume is set to: rounded half away from zero, limited to the signed 32-bit
// range, 0 for a value that is not a number.
[[nodiscard]] int volume_percent(double volume);
// The first "<n>%" of pactl's "Volume: front-left: 32768 /  50% / -18.06 dB, ..." line, / 100.
[[nodiscard]] std::expected<double, std::string> parse_volume_output(std::string_view output);

}  // namespace qorda::platform
