// The overlay tick's rules as a pure function: where the pill and the toast go on the monitor under
// the cursor, how the pill's size choice is animated (grow at once, shrink after 380 ms), whether the
// pointer hovers over the pill, and when the pill's click-through and the "pill_expanded" event change.
// It touches no window; the tick thread carries out the actions it returns.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

namespace qorda::overlay {

using Clock = std::chrono::steady_clock;

inline constexpr std::chrono::milliseconds kTickInterval{60};
inline constexpr std::chrono::milliseconds kShrinkDelay{380};

struct LogicalSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

inline constexpr std::array<LogicalSize, 4> kPillSizes{LogicalSize{256, 96}, LogicalSize{452, 138},
                                                       LogicalSize{600, 276}, LogicalSize{600, 360}};
inline constexpr LogicalSize kToastSize{380, 164};
inline constexpr LogicalSize kHoverZoneCollapsed{56, 14};
inline constexpr LogicalSize kHoverZoneExpanded{144, 88};

// The pill size for a stored index; an index above 3 is the dictation size.
[[nodiscard]] LogicalSize pill_size_for_index(std::uint8_t index);

// What the tick reads of the monitor under the cursor, all in physical pixels but the scale.
struct MonitorSample {
    double work_x = 0, work_y = 0, work_width = 0, work_height = 0;
    double scale = 1;
    double cursor_x = 0, cursor_y = 0;
};

struct StateBytes {
    std::uint8_t phase = 0;
    std::uint8_t hover_enabled = 0;
    std::uint8_t pill_size = 0;
};

using MonitorKey = std::array<std::int64_t, 5>;

struct OverlayTickState {
    std::optional<MonitorKey> monitor_key;
    LogicalSize current_size{256, 96};
    LogicalSize pending_size{0, 0};
    std::optional<Clock::time_point> deadline;
    bool hovered = false;
    bool expanded = false;
    std::uint8_t last_size_choice = 0;
};

struct PhysicalPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const PhysicalPoint&, const PhysicalPoint&) = default;
};

struct PillExpanded {
    bool expanded = false;
    bool hovered = false;
    friend bool operator==(const PillExpanded&, const PillExpanded&) = default;
};

// The window work of one tick, in the order the tick carries it out.
struct TickActions {
    std::optional<LogicalSize> pill_resize;      // set the pill's size (logical pixels)
    std::optional<PhysicalPoint> pill_position;  // then move it
    std::optional<PhysicalPoint> toast_position;
    std::optional<bool> pill_click_through;  // switch the pill's click-through
    std::optional<PillExpanded> emit;        // emit "pill_expanded"
    [[nodiscard]] bool touches_windows() const {
        return pill_resize || pill_position || toast_position || pill_click_through;
    }
};

// x * 1000 rounded half away from zero, saturated to 64 bits; not-a-number gives 0.
[[nodiscard]] std::int64_t monitor_key_part(double value);
// Clamped to the signed 32-bit range and truncated toward zero; not-a-number gives 0.
[[nodiscard]] std::int32_t to_physical_coordinate(double value);

[[nodiscard]] PhysicalPoint pill_position(const MonitorSample& m, LogicalSize size);
[[nodiscard]] PhysicalPoint toast_position(const MonitorSample& m);
// Whether the cursor lies in the hover zone (bounds included).
[[nodiscard]] bool cursor_in_hover_zone(const MonitorSample& m, bool expanded);

// One tick. `monitor` empty means no monitor information: nothing changes.
[[nodiscard]] TickActions plan_overlay_tick(OverlayTickState& state,
                                            const std::optional<MonitorSample>& monitor, StateBytes bytes,
                                            bool pill_exists, bool toast_exists, Clock::time_point now);

}  // namespace qorda::overlay
