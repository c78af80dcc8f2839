// The overlay tick's rules against the worked numbers: placement, hover zones, the size animation
// with its delayed shrink, and when click-through and "pill_expanded" change.
#include "overlay/layout.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

namespace qorda::overlay {

// gtest finds these overloads by argument-dependent lookup, so they must sit in the same namespace
// as the types and not in the unnamed namespace below. With them a failed comparison prints "(832,
// 936)" or "256x96".
void PrintTo(const PhysicalPoint& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }
void PrintTo(const LogicalSize& s, std::ostream* os) { *os << s.width << "x" << s.height; }
void PrintTo(const PillExpanded& e, std::ostream* os) {
    *os << "{expanded " << e.expanded << ", hovered " << e.hovered << "}";
}

namespace {

using namespace std::chrono_literals;

// Leaving out the cursor puts it at (-1, -1), which suits the placement cases because the expected
// positions do not depend on it.
MonitorSample work_area(double x, double y, double w, double h, double scale, double cx = -1,
                        double cy = -1) {
    return MonitorSample{x, y, w, h, scale, cx, cy};
}

// All three bytes are zero: phase idle, hover detection off, dictation size. The brace order
// elsewhere is the same: phase, hover, size.
constexpr StateBytes kIdle{};

TEST(OverlayPlacement, PillAndToastAtBottomCentreOfWorkArea) {
    struct Case {
        MonitorSample m;
        LogicalSize size;
        PhysicalPoint pill;
        PhysicalPoint toast;
    };
    // Sizes and margins scale with the monitor before centring. At scale 1.5 the 256x96 pill is
    // 384x144 pixels, so x = (2560 - 384) / 2 = 1088 and y = 1400 - 144 - 12 = 1244, the bottom
    // gap being 8 logical pixels. The toast keeps a gap of 112 and ignores the pill's size, which
    // is why the first and last rows expect the same toast point.
    const Case cases[] = {
        {work_area(0, 0, 1920, 1040, 1), kPillSizes[0], {832, 936}, {770, 764}},
        {work_area(0, 0, 2560, 1400, 1.5), kPillSizes[0], {1088, 1244}, {995, 986}},
        // A second monitor to the left of the primary one.
        {work_area(-1280, 0, 1280, 1024, 1), kPillSizes[2], {-940, 740}, {-830, 748}},
        {work_area(0, 0, 1920, 1040, 1), kPillSizes[3], {660, 672}, {770, 764}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pill_position(c.m, c.size), c.pill) << c.m.work_x << " " << c.size.width;
        EXPECT_EQ(toast_position(c.m), c.toast) << c.m.work_x;
    }
}

TEST(OverlayPlacement, CoordinatesClampTruncateAndMapNanToZero) {
    EXPECT_EQ(to_physical_coordinate(1.9), 1);
    EXPECT_EQ(to_physical_coordinate(-1.9), -1);
    // A double outside the range of the integer type has no defined conversion in C++, so the
    // limits have to be applied before the cast; NaN needs its own answer for the same reason.
    EXPECT_EQ(to_physical_coordinate(1e12), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(to_physical_coordinate(-1e12), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(to_physical_coordinate(std::nan("")), 0);
    EXPECT_EQ(monitor_key_part(1.0005), 1001);  // halves away from zero
    EXPECT_EQ(monitor_key_part(-1.0005), -1001);
    // Key parts hold thousandths in 64 bits, so 1.5 becomes 1500 and a fractional scale stays
    // distinct from its neighbours when keys are compared.
    EXPECT_EQ(monitor_key_part(1.5), 1500);
    EXPECT_EQ(monitor_key_part(1e300), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(monitor_key_part(-1e300), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(monitor_key_part(std::nan("")), 0);
}

TEST(OverlayHover, ZoneBoundsIncludedCollapsedAndExpanded) {
    struct Case {
        double cx, cy;
        bool expanded;
        bool hovered;
    };
    // On this monitor the collapsed zone spans x 932 to 988 and y 1018 to 1032, and the expanded
    // one x 888 to 1032 and y 944 to 1032. Both are centred on 960 and end 8 pixels above the work
    // area's bottom. The rows test points on the edges and one pixel outside them; (900, 950)
    // changes its answer with the expanded flag alone.
    const Case cases[] = {
        {960, 1025, false, true},  {931, 1025, false, false}, {960, 1017, false, false},
        {932, 1018, false, true},  {988, 1032, false, true},  {989, 1032, false, false},
        {960, 1033, false, false}, {900, 950, false, false},  {900, 950, true, true},
        {888, 944, true, true},    {1032, 1032, true, true},  {887, 1000, true, false},
        {960, 943, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cursor_in_hover_zone(work_area(0, 0, 1920, 1040, 1, c.cx, c.cy), c.expanded), c.hovered)
            << c.cx << "," << c.cy << " expanded=" << c.expanded;
    }
}

// Drives the tick state through a sequence of ticks, like the tick thread does.
struct Ticker {
    // Carried from one tick to the next, so a test's expectations depend on all the ticks made
    // before them.
    OverlayTickState state;
    // The cursor starts at (0, 0), outside both hover zones, so no test hovers until it moves the
    // cursor.
    MonitorSample monitor = work_area(0, 0, 1920, 1040, 1, 0, 0);
    // Simulated time: it moves only inside tick(), which lets the delay tests run without
    // sleeping.
    Clock::time_point now = Clock::time_point{} + 1h;
    bool pill_exists = true;
    bool toast_exists = true;

    TickActions tick(StateBytes bytes) {
        // Time advances before planning, so after the call now is the moment that tick saw.
        now += kTickInterval;
        return plan_overlay_tick(state, monitor, bytes, pill_exists, toast_exists, now);
    }
};

// Takes the raw byte rather than an enum value, so that a test can pass an index outside the size
// table.
StateBytes size_choice(std::uint8_t size) { return StateBytes{0, 0, size}; }

TEST(OverlayTick, FirstTickPlacesBothOverlaysThenIdleTicksDoNothing) {
    Ticker t;
    TickActions first = t.tick(kIdle);
    // EXPECT_FALSE on an action asks whether one was planned at all. That differs from comparing
    // pill_click_through with false, which asks for a planned switch to clickable.
    EXPECT_FALSE(first.pill_resize);
    EXPECT_EQ(first.pill_position, (PhysicalPoint{832, 936}));
    EXPECT_EQ(first.toast_position, (PhysicalPoint{770, 764}));
    EXPECT_FALSE(first.pill_click_through);
    EXPECT_FALSE(first.emit);
    for (int i = 0; i < 5; ++i) {
        TickActions idle = t.tick(kIdle);
        EXPECT_FALSE(idle.touches_windows());
        EXPECT_FALSE(idle.emit);
    }
    // Moving within the monitor changes nothing; another work area moves both.
    t.monitor.cursor_x = 400;
    EXPECT_FALSE(t.tick(kIdle).touches_windows());
    t.monitor = work_area(1920, 0, 2560, 1400, 1.5, 2000, 10);
    TickActions moved = t.tick(kIdle);
    // Origin and scale both changed: x = 1920 + (2560 - 384) / 2 = 3008, while y matches the 1.5
    // scale case of the placement test.
    EXPECT_EQ(moved.pill_position, (PhysicalPoint{1920 + 1088, 1244}));
    EXPECT_EQ(moved.toast_position, (PhysicalPoint{1920 + 995, 986}));
}

TEST(OverlayTick, NoMonitorInformationChangesNothing) {
    Ticker t;
    OverlayTickState before = t.state;
    // The new size choice must not be recorded on a tick without a monitor, or the state would
    // claim a choice that was never acted on.
    TickActions a = plan_overlay_tick(t.state, std::nullopt, size_choice(2), true, true, t.now);
    EXPECT_FALSE(a.touches_windows());
    EXPECT_FALSE(a.emit);
    EXPECT_FALSE(t.state.monitor_key);
    EXPECT_EQ(t.state.last_size_choice, before.last_size_choice);
}

TEST(OverlayTick, GrowsAtOnceShrinksAfterDelayAndSameSizeCancelsShrink) {
    Ticker t;
    (void)t.tick(kIdle);
    TickActions grow = t.tick(size_choice(2));
    EXPECT_EQ(grow.pill_resize, (LogicalSize{600, 276}));
    // Resizing moves the pill too, as it stays centred on its bottom gap: (1920 - 600) / 2 = 660
    // and 1040 - 276 - 8 = 756.
    EXPECT_EQ(grow.pill_position, (PhysicalPoint{660, 756}));
    EXPECT_EQ(grow.pill_click_through, false);
    EXPECT_EQ(grow.emit, (PillExpanded{true, false}));

    // Back to dictation: nothing for 380 ms, then the shrink.
    const Clock::time_point chosen = t.now + kTickInterval;
    TickActions shrink_chosen = t.tick(size_choice(0));
    EXPECT_FALSE(shrink_chosen.pill_resize);
    EXPECT_EQ(shrink_chosen.pill_click_through, true);  // the size byte no longer keeps it expanded
    int ticks_waited = 0;
    TickActions a;
    while (!(a = t.tick(size_choice(0))).pill_resize) ++ticks_waited;
    // The shrink lands on the first tick at or after the deadline, so it is never early and less
    // than one interval late. Six ticks wait and the seventh resizes.
    EXPECT_GE(t.now - chosen, kShrinkDelay);
    EXPECT_LT(t.now - chosen, kShrinkDelay + kTickInterval);
    EXPECT_EQ(ticks_waited, 6);
    EXPECT_EQ(a.pill_resize, (LogicalSize{256, 96}));
    EXPECT_EQ(a.pill_position, (PhysicalPoint{832, 936}));

    // Expanded, back to dictation, and expanded again before the deadline: no resize at all.
    (void)t.tick(size_choice(2));
    (void)t.tick(size_choice(0));
    TickActions again = t.tick(size_choice(2));
    EXPECT_FALSE(again.pill_resize);
    EXPECT_FALSE(t.state.deadline);
    // Ten more ticks run well past the seven a shrink needs, so a deadline that had survived would
    // show up here as a resize.
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(t.tick(size_choice(2)).pill_resize);
    EXPECT_EQ(t.state.current_size, (LogicalSize{600, 276}));
}

TEST(OverlayTick, HeightOnlyShrinkWaitsAndAnyGrowthAppliesAtOnce) {
    Ticker t;
    (void)t.tick(kIdle);
    EXPECT_EQ(t.tick(size_choice(3)).pill_resize, (LogicalSize{600, 360}));
    EXPECT_FALSE(t.tick(size_choice(2)).pill_resize);  // width stays, height shrinks: waits
    EXPECT_TRUE(t.state.deadline);

    Ticker u;
    (void)u.tick(kIdle);
    EXPECT_EQ(u.tick(size_choice(1)).pill_resize, (LogicalSize{452, 138}));
    // A shrink is delayed but growth is not, even on the tick straight after another resize.
    EXPECT_EQ(u.tick(size_choice(2)).pill_resize, (LogicalSize{600, 276}));

    // A stored index above 3 is the dictation size, but the raw byte still keeps the pill expanded.
    Ticker v;
    (void)v.tick(kIdle);
    // Two readings of one byte: 7 falls back to 256x96, which is already the current size, while
    // any non-zero value counts as expanded.
    TickActions odd = v.tick(size_choice(7));
    EXPECT_FALSE(odd.pill_resize);
    EXPECT_EQ(odd.pill_click_through, false);
}

TEST(OverlayTick, PhaseExpandsAndIdleCollapsesWithOneEventEach) {
    Ticker t;
    (void)t.tick(kIdle);
    TickActions rec = t.tick(StateBytes{1, 0, 0});
    EXPECT_EQ(rec.pill_click_through, false);
    EXPECT_EQ(rec.emit, (PillExpanded{true, false}));
    // The event follows a change in the expanded and hovered pair, not the state itself, so
    // repeating the same bytes stays silent.
    EXPECT_FALSE(t.tick(StateBytes{1, 0, 0}).emit);
    EXPECT_FALSE(t.tick(StateBytes{2, 0, 0}).emit);  // loading keeps it expanded
    TickActions idle = t.tick(kIdle);
    EXPECT_EQ(idle.pill_click_through, true);
    EXPECT_EQ(idle.emit, (PillExpanded{false, false}));
}

TEST(OverlayTick, HoverExpandsUsesLargerZoneAndSwitchingDetectionOffCollapses) {
    Ticker t;
    t.monitor.cursor_x = 960;
    t.monitor.cursor_y = 1025;
    (void)t.tick(kIdle);  // detection off: not hovered
    TickActions hover = t.tick(StateBytes{0, 1, 0});
    EXPECT_EQ(hover.emit, (PillExpanded{true, true}));
    EXPECT_EQ(hover.pill_click_through, false);
    // Expanded now: the larger zone keeps (900, 950) hovering.
    t.monitor.cursor_x = 900;
    t.monitor.cursor_y = 950;
    // The zone is chosen from the state the previous tick left. (900, 950) lies outside the
    // collapsed zone, so testing it against that one would collapse the pill while the cursor is
    // still over it.
    EXPECT_FALSE(t.tick(StateBytes{0, 1, 0}).emit);
    // The cursor has not moved; clearing the hover byte is enough to collapse.
    TickActions off = t.tick(kIdle);
    EXPECT_EQ(off.emit, (PillExpanded{false, false}));
    EXPECT_EQ(off.pill_click_through, true);
}

TEST(OverlayTick, WhileRecordingHoverChangesStillEmit) {
    Ticker t;
    (void)t.tick(StateBytes{1, 1, 0});
    t.monitor.cursor_x = 960;
    t.monitor.cursor_y = 1000;
    TickActions in = t.tick(StateBytes{1, 1, 0});
    // The phase already holds the pill expanded, so click-through has nothing to change, but
    // hovered flips and the event carries both flags.
    EXPECT_FALSE(in.pill_click_through);
    EXPECT_EQ(in.emit, (PillExpanded{true, true}));
    t.monitor.cursor_x = 10;
    TickActions out = t.tick(StateBytes{1, 1, 0});
    EXPECT_FALSE(out.pill_click_through);
    EXPECT_EQ(out.emit, (PillExpanded{true, false}));
}

TEST(OverlayTick, MissingWindowsSkipTheirWork) {
    Ticker t;
    t.pill_exists = false;
    TickActions a = t.tick(StateBytes{1, 0, 2});
    EXPECT_FALSE(a.pill_resize);
    EXPECT_FALSE(a.pill_position);
    EXPECT_TRUE(a.toast_position);
    EXPECT_FALSE(a.pill_click_through);
    EXPECT_FALSE(a.emit);
    // Size state advances without a window, so no resize is planned for the pill if it appears
    // later at this choice.
    EXPECT_EQ(t.state.current_size, (LogicalSize{600, 276}));  // the animation still runs

    Ticker u;
    u.toast_exists = false;
    TickActions b = u.tick(kIdle);
    EXPECT_TRUE(b.pill_position);
    EXPECT_FALSE(b.toast_position);
}

}  // namespace
}  // namespace qorda::overlay
