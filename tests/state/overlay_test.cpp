// The overlay state's literal tables: exact, case-sensitive, no trimming.
#include "state/overlay.hpp"

#include <gtest/gtest.h>

namespace qorda {
namespace {

TEST(OverlayState, LiteralsReadExactlyAndWriteBack) {
    EXPECT_EQ(parse_pill_phase("idle"), PillPhase::Idle);
    EXPECT_EQ(parse_pill_phase("recording"), PillPhase::Recording);
    EXPECT_EQ(parse_pill_phase("loading"), PillPhase::Loading);
    for (const char* bad : {"Recording", "IDLE", " idle", "idle ", ""}) EXPECT_FALSE(parse_pill_phase(bad)) << bad;
    for (std::size_t i = 0; i < kPillWindowSizeLiterals.size(); ++i) {
        auto size = parse_pill_window_size(kPillWindowSizeLiterals[i]);
        ASSERT_TRUE(size);
        EXPECT_EQ(static_cast<std::size_t>(*size), i);
        EXPECT_EQ(pill_window_size_literal(*size), kPillWindowSizeLiterals[i]);
    }
    EXPECT_FALSE(parse_pill_window_size("Dictation"));
    EXPECT_EQ(pill_phase_literal(PillPhase::Loading), "loading");
}

TEST(OverlayState, StartsIdleAndKeepsTheLatestLevels) {
    OverlayState state;
    EXPECT_EQ(state.phase.load(), 0);
    EXPECT_EQ(state.hover_enabled.load(), 0);
    EXPECT_EQ(state.pill_size.load(), 0);
    EXPECT_TRUE(state.levels().empty());
    state.set_levels({0.5f, 0.25f});
    state.set_levels({0.75f});
    EXPECT_EQ(state.levels(), std::vector<float>{0.75f});
    state.set_pill_size(PillWindowSize::AssistantTyping);
    EXPECT_EQ(state.pill_size.load(), 3);
}

}  // namespace
}  // namespace qorda
