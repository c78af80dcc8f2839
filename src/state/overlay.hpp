// The overlay state the page sets through commands (phase, hover detection, pill size) and the
// overlay tick reads. The three settings are single-byte atomics written and read without a lock;
// a reader sees the old or the new value of each, with no ordering between them.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace qorda {

enum class PillPhase : std::uint8_t { Idle = 0, Recording = 1, Loading = 2 };

enum class PillWindowSize : std::uint8_t {
    Dictation = 0,
    AssistantCompact = 1,
    AssistantExpanded = 2,
    AssistantTyping = 3,
};

inline constexpr std::array<std::string_view, 3> kPillPhaseLiterals{"idle", "recording", "loading"};
inline constexpr std::array<std::string_view, 4> kPillWindowSizeLiterals{
    "dictation", "assistant_compact", "assistant_expanded", "assistant_typing"};

// Exact, case-sensitive comparison with the literals; no trimming.
[[nodiscard]] std::optional<PillPhase> parse_pill_phase(std::string_view text);
[[nodiscard]] std::optional<PillWindowSize> parse_pill_window_size(std::string_view text);
[[nodiscard]] std::string_view pill_phase_literal(PillPhase phase);
[[nodiscard]] std::string_view pill_window_size_literal(PillWindowSize size);

class OverlayState {
public:
    std::atomic<std::uint8_t> phase{0};
    std::atomic<std::uint8_t> hover_enabled{0};
    std::atomic<std::uint8_t> pill_size{0};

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
