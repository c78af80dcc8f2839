// The level list of the overlay state.
#include "state/overlay.hpp"

#include <utility>

namespace qorda {

void OverlayState::set_levels(std::vector<float> levels) {
    std::lock_guard lock(levels_mutex_);
    levels_ = std::move(levels);
}

std::vector<float> OverlayState::levels() const {
    std::lock_guard lock(levels_mutex_);
    return levels_;
}

}  // namespace qorda
