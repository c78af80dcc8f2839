// Literal tables and the level list of the overlay state.
#include "state/overlay.hpp"

#include <utility>

namespace qorda {

std::optional<PillPhase> parse_pill_phase(std::string_view text) {
    for (std::size_t i = 0; i < kPillPhaseLiterals.size(); ++i) {
        if (text == kPillPhaseLiterals[i]) return static_cast<PillPhase>(i);
    }
    return std::nullopt;
}

std::optional<PillWindowSize> parse_pill_window_size(std::string_view text) {
    for (std::size_t i = 0; i < kPillWindowSizeLiterals.size(); ++i) {
        if (text == kPillWindowSizeLiterals[i]) return static_cast<PillWindowSize>(i);
    }
    return std::nullopt;
}

std::string_view pill_phase_literal(PillPhase phase) {
    return kPillPhaseLiterals.at(static_cast<std::size_t>(phase));
}

std::string_view pill_window_size_literal(PillWindowSize size) {
    return kPillWindowSizeLiterals.at(static_cast<std::size_t>(size));
}

void OverlayState::set_levels(std::vector<float> levels) {
    std::lock_guard lock(levels_mutex_);
    levels_ = std::move(levels);
}

std::vector<float> OverlayState::levels() const {
    std::lock_guard lock(levels_mutex_);
    return levels_;
}

}  // namespace qorda
