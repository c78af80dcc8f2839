// The overlay state: initial values, the stored bytes, the latest levels.
#include "state/overlay.hpp"

#include <gtest/gtest.h>

namespace qorda {
namespace {

// Checks that a fresh state holds zeros and no levels, that a second call to set_levels replaces
// the first list instead of adding to it, and that the phase, size and hover setters store values
// that load() reads back as plain numbers.
TEST(OverlayState, StartsIdleStoresBytesAndKeepsTheLatestLevels) {
    OverlayState state;
    EXPECT_EQ(state.phase.load(), 0);
    EXPECT_EQ(state.hover_enabled.load(), 0);
    EXPECT_EQ(state.pill_size.load(), 0);
    EXPECT_TRUE(state.levels().empty());
    state.set_levels({0.5f, 0.25f});
    state.set_levels({0.75f});
    EXPECT_EQ(state.levels(), std::vector<float>{0.75f});
    state.set_pill_size(PillWindowSize::AssistantTyping);
    state.set_phase(PillPhase::Loading);
    state.set_hover_enabled(true);
    EXPECT_EQ(state.pill_size.load(), 3);
    EXPECT_EQ(state.phase.load(), 2);
    EXPECT_EQ(state.hover_enabled.load(), 1);
}

}  // namespace
}  // namespace qorda
