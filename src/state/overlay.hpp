// The overlay state the page sets through commands (phase, hover detection, pill size) and the
// overlay tick reads. The three settings are single-byte atomics written and read without a lock;
// a reader sees the old or the new value of each, with no ordering between them.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "records/desktop.hpp"

namespace qorda {

class OverlayState {
public:
    std::atomic<std::uint8_t> phase{0};          // PillPhase
    std::atomic<std::uint8_t> hover_enabled{0};  // 0 or 1
    std::atomic<std::uint8_t> pill_size{0};      // PillWindowSize

    // The recording-level emitter replaces the whole list each time; nothing reads it back but tests.
    void set_levels(std::vector<float> levels);
    [[nodiscard]] std::vector<float> levels() const;

    void set_phase(PillPhase p) { phase.store(static_cast<std::uint8_t>(p), std::memory_order_relaxed); }
    void set_hover_enabled(bool on) { hover_enabled.store(on ? 1 : 0, std::memory_order_relaxed); }
    void set_pill_size(PillWindowSize s) {
        pill_size.store(static_cast<std::uint8_t>(s), std::memory_order_relaxed);
    }

private:
    mutable std::mutex levels_mutex_;
    std::vector<float> levels_;
};

}  // namespace qorda
