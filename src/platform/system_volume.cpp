// Volume reads and writes through pactl on the default sink.
#include "platform/system_volume.hpp"

#include "platform/child_process.hpp"
#include "utils/text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace qorda::platform {
namespace {

constexpr std::chrono::seconds kDeadline{3};

std::expected<RunResult, std::string> run_pactl(std::vector<std::string> args) {
    SpawnOptions spawn;
    spawn.argv = {"pactl"};
    spawn.argv.insert(spawn.argv.end(), args.begin(), args.end());
    // A stable, untranslated output to read.
    spawn.set_env = {{"LC_ALL", "C"}};
    RunOptions run;
    run.deadline = kDeadline;
    run.max_output_bytes = 64 * 1024;
    auto result = run_child(spawn, run);
    if (!result) return std::unexpected(result.error());
    if (result->timed_out) return std::unexpected(std::string("the sound server did not answer in time"));
    if (!result->status.success()) {
        std::string why = to_valid_utf8(result->stderr_data);
        while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
        if (why.empty()) why = result->status.text();
        return std::unexpected("the sound server refused: " + why);
    }
    return result;
}

}  // namespace

int volume_percent(double volume) {
    if (std::isnan(volume)) return 0;
    double scaled = std::round(volume * 100.0);  // std::round rounds halves away from zero
    if (scaled >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (scaled <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(scaled);
}

std::expected<double, std::string> parse_volume_output(std::string_view output) {
    auto percent = output.find('%');
    if (percent == std::string_view::npos) {
        bool blank = output.find_first_not_of(" \t\r\n") == std::string_view::npos;
        return std::unexpected(
            std::string(blank ? "cannot parse float from empty string" : "invalid float literal"));
    }
    std::size_t start = percent;
    while (start > 0 && output[start - 1] >= '0' && output[start - 1] <= '9') --start;
    double value = 0;
    auto [end, ec] = std::from_chars(output.data() + start, output.data() + percent, value);
    if (ec != std::errc() || end != output.data() + percent)
        return std::unexpected(std::string("invalid float literal"));
    return value / 100.0;
}

std::expected<double, std::string> get_system_volume() {
    auto result = run_pactl({"get-sink-volume", "@DEFAULT_SINK@"});
    if (!result) return std::unexpected("Failed to read the system volume: " + result.error());
    return parse_volume_output(result->stdout_data);
}

std::expected<void, std::string> set_system_volume(double volume) {
    // pactl reads a leading "-" as "lower by": a negative volume sets silence.
    int percent = std::max(0, volume_percent(volume));
    auto result = run_pactl({"set-sink-volume", "@DEFAULT_SINK@", std::to_string(percent) + "%"});
    if (!result) return std::unexpected("Failed to set the system volume: " + result.error());
    return {};
}

}  // namespace qorda::platform
