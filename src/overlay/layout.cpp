// The overlay tick's placement, size-animation and hover rules.
#include "overlay/layout.hpp"

#include <cmath>
#include <limits>

namespace qorda::overlay {

LogicalSize pill_size_for_index(std::uint8_t index) { return kPillSizes[index > 3 ? 0 : index]; }

std::int64_t monitor_key_part(double value) {
    double scaled = std::round(value * 1000.0);  // halves away from zero
    if (std::isnan(scaled)) return 0;
    // 2^63 is exactly representable; anything at or beyond it saturates.
    constexpr double kLimit = 9223372036854775808.0;
    if (scaled >= kLimit) return std::numeric_limits<std::int64_t>::max();
    if (scaled < -kLimit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(scaled);
}

std::int32_t to_physical_coordinate(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);  // truncates toward zero
}

PhysicalPoint pill_position(const MonitorSample& m, LogicalSize size) {
    const double s = m.scale;
    double x = (m.work_x / s + (m.work_width / s - size.width) * 0.5) * s;
    double y = (m.work_y / s + m.work_height / s - size.height - 8) * s;
    return {to_physical_coordinate(x), to_physical_coordinate(y)};
}

PhysicalPoint toast_position(const MonitorSample& m) {
    const double s = m.scale;
    double x = (m.work_x / s + (m.work_width / s - kToastSize.width) * 0.5) * s;
    double y = (m.work_y / s + m.work_height / s - kToastSize.height - 112) * s;
    return {to_physical_coordinate(x), to_physical_coordinate(y)};
}

bool cursor_in_hover_zone(const MonitorSample& m, bool expanded) {
    const LogicalSize zone = expanded ? kHoverZoneExpanded : kHoverZoneCollapsed;
    const double s = m.scale;
    double left = m.work_x + (m.work_width - zone.width * s) * 0.5;
    double top = m.work_y + m.work_height - zone.height * s - 8 * s;
    return left <= m.cursor_x && m.cursor_x <= left + zone.width * s && top <= m.cursor_y &&
           m.cursor_y <= top + zone.height * s;
}

TickActions plan_overlay_tick(OverlayTickState& state, const std::optional<MonitorSample>& monitor,
                              StateBytes bytes, bool pill_exists, bool toast_exists, Clock::time_point now) {
    TickActions actions;
    if (!monitor) return actions;
    const MonitorSample& m = *monitor;

    const std::uint8_t k = bytes.pill_size > 3 ? 0 : bytes.pill_size;
    const std::uint8_t p = state.last_size_choice;
    state.last_size_choice = k;

    MonitorKey key{monitor_key_part(m.work_x), monitor_key_part(m.work_y), monitor_key_part(m.work_width),
                   monitor_key_part(m.work_height), monitor_key_part(m.scale)};
    bool monitor_changed = false;
    if (!state.monitor_key || *state.monitor_key != key) {
        state.monitor_key = key;
        monitor_changed = true;
    }

    bool resized = false;
    const LogicalSize target = pill_size_for_index(k);
    const LogicalSize current = state.current_size;
    if (k == p) {
        if (state.deadline && now >= *state.deadline) {
            state.current_size = state.pending_size;
            state.deadline.reset();
            resized = true;
        }
    } else if (target.width > current.width || target.height > current.height) {
        state.current_size = target;
        state.deadline.reset();
        resized = true;
    } else if (target == current) {
        state.deadline.reset();
    } else {
        state.pending_size = target;
        state.deadline = now + kShrinkDelay;
    }

    if (pill_exists && (resized || monitor_changed)) {
        if (resized) actions.pill_resize = state.current_size;
        actions.pill_position = pill_position(m, state.current_size);
    }
    if (monitor_changed && toast_exists) actions.toast_position = toast_position(m);
    if (!pill_exists) return actions;

    const bool hovered = bytes.hover_enabled != 0 && cursor_in_hover_zone(m, state.expanded);
    const bool hover_changed = hovered != state.hovered;
    state.hovered = hovered;

    const bool expanded = bytes.phase != 0 || hovered || bytes.pill_size != 0;
    if (expanded != state.expanded) {
        actions.pill_click_through = !expanded;
        state.expanded = expanded;
        actions.emit = PillExpanded{expanded, hovered};
    } else if (hover_changed) {
        actions.emit = PillExpanded{expanded, hovered};
    }
    return actions;
}

}  // namespace qorda::overlay
