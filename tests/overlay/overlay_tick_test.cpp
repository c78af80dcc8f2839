// The overlays and their tick on real windows: a private Xvfb at 1920x1080 with openbox and a 40-pixel
// bottom dock (a 1920x1040 work area), a host that builds plain windows and records the events.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "../platform/private_display.hpp"
#include "overlay/overlay.hpp"
#include "overlay/window_ops.hpp"
#include "platform/linux/monitor.hpp"
#include "platform/linux/x11_connection.hpp"
#include "runtime/main_thread.hpp"
#include "x_inspect.hpp"

namespace qorda::overlay {
namespace {

using namespace std::chrono_literals;
using qorda::testing::PrivateDisplay;
using qorda::testing::pump_for;
using qorda::testing::pump_until;
using qorda::testing::xid_of;
using qorda::testing::XInspect;

// Stands in for the application: it builds bare GTK windows and keeps what the overlay code asked
// for, so tests can compare specs and events. Events arrive from the tick thread while the test
// thread reads them, hence the lock around that vector.
class TestHost : public OverlayHost {
public:
    GtkWindow* find_window(std::string_view label) override {
        // The map's default comparator takes only std::string, so the view has to be copied into
        // one for the lookup.
        auto it = windows.find(std::string(label));
        return it == windows.end() ? nullptr : it->second;
    }
    std::expected<GtkWindow*, std::string> build_overlay_window(const OverlayWindowSpec& spec) override {
        // Recorded before the failure check, so specs counts attempts to build, including failed
        // ones.
        specs.push_back(spec);
        if (fail_builds) return std::unexpected(std::string("window creation failed"));
        GtkWindow* w = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
        gtk_window_set_title(w, spec.label.c_str());
        // The map holds the pointer that TearDown destroys. The window is not shown here; that is
        // left to the show operation.
        windows[spec.label] = w;
        return w;
    }
    std::expected<void, std::string> emit_to_all(std::string_view event, std::string payload) override {
        std::lock_guard lock(mutex);
        events.push_back(std::string(event) + " " + payload);
        return {};
    }
    std::vector<std::string> take_events() {
        std::lock_guard lock(mutex);
        // Leaves the vector empty, so the next check sees only events sent after this call.
        return std::exchange(events, {});
    }
    size_t event_count() {
        std::lock_guard lock(mutex);
        return events.size();
    }

    std::map<std::string, GtkWindow*> windows;
    std::vector<OverlayWindowSpec> specs;
    bool fail_builds = false;
    std::mutex mutex;
    std::vector<std::string> events;
};

class OverlayTick : public ::testing::Test {
protected:
    // The private display is a member and so already exists when gtk_init_check connects to it.
    // The dock comes last because its wait reads the monitor and runs the loop.
    void SetUp() override {
        ASSERT_TRUE(display_.ok());
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        runtime::bind_main_thread();  // this thread runs the loop
        add_bottom_dock();
    }
    // The order matters: the tick uses the host's windows, so it stops before they are destroyed,
    // and the X connections close while the private server, a member destroyed after TearDown, is
    // still alive.
    void TearDown() override {
        stop_tick();
        for (auto& [label, w] : host_.windows) gtk_widget_destroy(GTK_WIDGET(w));
        platform::x11::close_thread_display();
        // Null when SetUp failed before adding the dock, since gtest runs TearDown even then.
        if (dock_display_) XCloseDisplay(dock_display_);
    }

    void add_bottom_dock() {
        // The dock gets its own connection because X destroys a client's windows when its
        // connection closes. It must therefore stay open for the whole test, or the work area
        // would grow back to 1080.
        dock_display_ = XOpenDisplay(nullptr);
        Display* d = dock_display_;
        Window dock = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 1040, 1920, 40, 0, 0, 0);
        Atom dock_type = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False);
        XChangeProperty(d, dock, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&dock_type), 1);
        // The fourth value reserves 40 pixels at the bottom, and the last two give the range it
        // covers, x 0 to 1919 inclusive. Xlib takes format 32 data as an array of long, even where
        // long is 64 bits wide.
        long strut[12] = {0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 0, 1919};
        XChangeProperty(d, dock, XInternAtom(d, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<unsigned char*>(strut), 12);
        // Mapped only after the type and strut are set, so the window manager finds both when it
        // first handles the window.
        XMapWindow(d, dock);
        XSync(d, False);
        // The window manager applies the strut in its own time. Without this wait the first tick
        // could place the overlays against a height of 1080 instead of 1040.
        ASSERT_TRUE(pump_until([] {
            auto m = platform::get_monitor_at_cursor();
            return m && m->visible_height == 1040;
        }));
    }

    // What the set-up step does: create, show without activation, click-through on, start the tick.
    void set_up_overlays() {
        ASSERT_TRUE(create_overlay_windows(host_));
        for (auto label : {kPillLabel, kToastLabel}) {
            GtkWindow* w = host_.find_window(label);
            ASSERT_TRUE(show_overlay_on_main_thread(w));
            ASSERT_TRUE(set_overlay_click_through_on_main_thread(w, true));
        }
        // Only the tick loop runs on this thread. The test thread stays the GTK main thread and
        // has to keep pumping for the tick's window work to happen.
        tick_ = std::jthread([this](std::stop_token stop) {
            run_overlay_tick_loop(host_, state_, stop);
            // Set after the loop has returned, so stop_tick knows that a join will no longer have
            // to wait for main-loop work.
            tick_done_ = true;
        });
    }
    // The jthread destructor would also request a stop and join, but without pumping, and a tick
    // waiting for the main loop could then never finish. Tests that start no tick leave by the
    // first line.
    void stop_tick() {
        if (!tick_.joinable()) return;
        tick_.request_stop();
        // The tick may be waiting for the main loop: keep it running until the thread is out.
        pump_until([&] { return tick_done_.load(); });
        tick_.join();
    }

    bool window_at(std::string_view label, int x, int y, unsigned w, unsigned h) {
        Window xid = xid_of(host_.find_window(label));
        // Saved on every poll, so a timeout reports the last geometry seen and not just that the
        // match failed.
        last_geometry_ = fmt::format("{} at {},{} size {}x{}", label, x_.root_position(xid).first,
                                     x_.root_position(xid).second, x_.size(xid).first, x_.size(xid).second);
        return x_.root_position(xid) == std::pair{x, y} && x_.size(xid) == std::pair{w, h};
    }
    std::string last_geometry_;

    // Declared first so that it is constructed before the members that use the display and
    // destroyed after them.
    PrivateDisplay display_{"1920x1080x24", PrivateDisplay::WindowManager::Openbox};
    XInspect x_;
    Display* dock_display_ = nullptr;
    TestHost host_;
    OverlayState state_;
    std::jthread tick_;
    std::atomic<bool> tick_done_{false};
};

TEST_F(OverlayTick, OverlaysSitAtTheBottomCentreAboveAndClickThroughWithoutFocus) {
    set_up_overlays();
    ASSERT_EQ(host_.specs.size(), 2u);
    EXPECT_EQ(host_.specs[0].url, "index.html?pill-overlay=1");
    EXPECT_EQ(host_.specs[1].url, "index.html?toast-overlay=1");
    // Created on the primary monitor in logical pixels, before the first tick moves them.
    EXPECT_EQ(host_.specs[0].x, 832);
    EXPECT_EQ(host_.specs[0].y, 810);
    EXPECT_EQ(host_.specs[1].x, 770);
    // Lower than the 764 expected below by 40 pixels, the height of the dock: the first tick moves
    // the toast up into the work area.
    EXPECT_EQ(host_.specs[1].y, 804);

    EXPECT_TRUE(pump_until([&] {
        return window_at(kPillLabel, 832, 936, 256, 96) && window_at(kToastLabel, 770, 764, 380, 164);
    })) << last_geometry_;
    for (auto label : {kPillLabel, kToastLabel}) {
        Window xid = xid_of(host_.find_window(label));
        EXPECT_TRUE(x_.has_state(xid, "_NET_WM_STATE_ABOVE")) << label;
        EXPECT_TRUE(x_.has_state(xid, "_NET_WM_STATE_SKIP_TASKBAR")) << label;
        EXPECT_FALSE(x_.accepts_focus(xid)) << label;
        // No input rectangles means an empty input shape, so X sends pointer events to whatever
        // lies beneath.
        EXPECT_EQ(x_.input_rectangles(xid), 0) << label;
        EXPECT_NE(x_.active_window(), xid) << label;
    }
    pump_for(300ms);
    EXPECT_EQ(host_.event_count(), 0u);  // idle ticks emit nothing
}

TEST_F(OverlayTick, RecordingExpandsThePillOnceAndIdleReverses) {
    set_up_overlays();
    Window pill = xid_of(host_.find_window(kPillLabel));
    ASSERT_TRUE(pump_until([&] { return window_at(kPillLabel, 832, 936, 256, 96); })) << last_geometry_;
    state_.set_phase(PillPhase::Recording);
    ASSERT_TRUE(pump_until([&] { return host_.event_count() > 0; }));
    // The event and the new input shape are separate effects, so each gets its own wait instead of
    // relying on their order.
    EXPECT_TRUE(pump_until([&] { return x_.input_rectangles(pill) > 0; }));
    // Leaves time for several more ticks. The comparison below is with the whole list, so a
    // repeated event would fail it.
    pump_for(300ms);
    EXPECT_EQ(host_.take_events(),
              std::vector<std::string>{R"(pill_expanded {"expanded":true,"hovered":false})"});

    state_.set_phase(PillPhase::Idle);
    ASSERT_TRUE(pump_until([&] { return host_.event_count() > 0; }));
    EXPECT_TRUE(pump_until([&] { return x_.input_rectangles(pill) == 0; }));
    pump_for(200ms);
    EXPECT_EQ(host_.take_events(),
              std::vector<std::string>{R"(pill_expanded {"expanded":false,"hovered":false})"});
}

TEST_F(OverlayTick, SizeGrowsAtOnceShrinksAfterTheDelayAndTheSameSizeCancelsTheShrink) {
    set_up_overlays();
    ASSERT_TRUE(pump_until([&] { return window_at(kPillLabel, 832, 936, 256, 96); })) << last_geometry_;
    state_.set_pill_size(PillWindowSize::AssistantExpanded);
    ASSERT_TRUE(pump_until([&] { return window_at(kPillLabel, 660, 756, 600, 276); }, 1s));

    state_.set_pill_size(PillWindowSize::Dictation);
    auto chosen = std::chrono::steady_clock::now();
    // Shorter than the 380 ms shrink delay, so the large size must still be in place.
    pump_for(250ms);
    EXPECT_TRUE(window_at(kPillLabel, 660, 756, 600, 276));  // still waiting
    ASSERT_TRUE(pump_until([&] { return window_at(kPillLabel, 832, 936, 256, 96); })) << last_geometry_;
    EXPECT_GE(std::chrono::steady_clock::now() - chosen, kShrinkDelay);

    state_.set_pill_size(PillWindowSize::AssistantExpanded);
    ASSERT_TRUE(pump_until([&] { return window_at(kPillLabel, 660, 756, 600, 276); }, 1s));
    state_.set_pill_size(PillWindowSize::Dictation);
    pump_for(150ms);
    state_.set_pill_size(PillWindowSize::AssistantExpanded);
    // Together with the 150 ms before it this passes the delay, so a shrink that had not been
    // cancelled would already be visible.
    pump_for(700ms);
    EXPECT_TRUE(window_at(kPillLabel, 660, 756, 600, 276));
}

TEST_F(OverlayTick, HoverOverThePillMakesItClickable) {
    state_.set_hover_enabled(true);
    set_up_overlays();
    Window pill = xid_of(host_.find_window(kPillLabel));
    ASSERT_TRUE(pump_until([&] { return window_at(kPillLabel, 832, 936, 256, 96); })) << last_geometry_;
    // With the root window as destination the coordinates are absolute. (960, 1025) lies inside
    // the collapsed hover zone, x 932 to 988 and y 1018 to 1032.
    XWarpPointer(x_.display(), None, DefaultRootWindow(x_.display()), 0, 0, 0, 0, 960, 1025);
    // The warp would otherwise stay in this connection's output buffer, which pumping the GTK loop
    // does not flush.
    XSync(x_.display(), False);
    ASSERT_TRUE(pump_until([&] { return host_.event_count() > 0; }));
    EXPECT_TRUE(pump_until([&] { return x_.input_rectangles(pill) > 0; }));
    EXPECT_EQ(host_.take_events(),
              std::vector<std::string>{R"(pill_expanded {"expanded":true,"hovered":true})"});
    // The pointer stays over the pill, so the collapse comes from the setting alone.
    state_.set_hover_enabled(false);
    ASSERT_TRUE(pump_until([&] { return host_.event_count() > 0; }));
    EXPECT_EQ(host_.take_events(),
              std::vector<std::string>{R"(pill_expanded {"expanded":false,"hovered":false})"});
}

TEST_F(OverlayTick, CreationIsIdempotentAndABuildFailureIsReturned) {
    ASSERT_TRUE(create_pill_overlay(host_));
    ASSERT_TRUE(create_pill_overlay(host_));
    // The second call found the existing pill and never asked the host to build another.
    EXPECT_EQ(host_.specs.size(), 1u);
    host_.fail_builds = true;
    auto toast = create_toast_overlay(host_);
    ASSERT_FALSE(toast);
    EXPECT_EQ(toast.error(), "window creation failed");
    // A failed build must leave nothing registered under its label, nor disturb the pill created
    // earlier.
    EXPECT_EQ(overlay_window(kToastLabel), nullptr);
    EXPECT_NE(overlay_window(kPillLabel), nullptr);
}

}  // namespace
}  // namespace qorda::overlay
