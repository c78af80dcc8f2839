// The window operations on real windows under a private Xvfb with openbox: the non-activating
// overlay style, show without focus, click-through as an empty input shape with the foreground window
// recorded, restoring that focus, surfacing, title-bar colours, and calls from another thread.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "../platform/private_display.hpp"
#include "overlay/window_ops.hpp"
#include "platform/linux/window.hpp"
#include "platform/linux/x11_connection.hpp"
#include "runtime/main_thread.hpp"
#include "x_inspect.hpp"

namespace qorda::overlay {
namespace {

using qorda::testing::PrivateDisplay;
using qorda::testing::pump_until;
using qorda::testing::xid_of;
using qorda::testing::XInspect;

// Red goes in the lowest byte and blue in the third, so "#112233" gives 0x332211. Leading '#'
// signs are optional and may repeat, but exactly six hex digits must follow.
TEST(ParseHexColor, PacksRedLowBlueHighAndRejectsWithTheTextAsGiven) {
    struct Case {
        const char* text;
        // Empty means the text must be rejected.
        std::optional<std::uint32_t> value;
    };
    // The two-byte character followed by 1234 makes six bytes after the '#', so a check of length
    // alone would accept it; the digits have to be checked too. That literal is split because a \x
    // escape takes in every hex digit after it, and "\xa91234" would be read as one oversized
    // escape.
    const Case cases[] = {
        {"#112233", 0x332211},
        {"112233", 0x332211},
        {"##112233", 0x332211},
        {"#AbCdEf", 0xEFCDAB},
        {"#fff", std::nullopt},
        {"#12345g", std::nullopt},
        {"#12345", std::nullopt},
        {"#1234567", std::nullopt},
        {"", std::nullopt},
        {"#", std::nullopt},
        {"#12 345", std::nullopt},
        {"#\xc3\xa9"
         "1234",
         std::nullopt},
    };
    for (const Case& c : cases) {
        auto parsed = parse_hex_color(c.text);
        if (c.value) {
            ASSERT_TRUE(parsed) << c.text;
            EXPECT_EQ(*parsed, *c.value) << c.text;
        } else {
            ASSERT_FALSE(parsed) << c.text;
            // The message quotes the input before any '#' is stripped, so the caller sees exactly
            // what was passed in.
            EXPECT_EQ(parsed.error(), std::string("expected #RRGGBB, got ") + c.text);
        }
    }
}

class WindowOps : public ::testing::Test {
protected:
    // Binding makes this the GTK main thread: operations called from here run inside the call,
    // while those from another thread wait until a test pumps the loop.
    void SetUp() override {
        ASSERT_TRUE(display_.ok());
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        runtime::bind_main_thread();  // this thread runs the loop
    }

    // The window is neither shown nor realised yet, so a test can set its style before the window
    // manager first sees it. The list keeps it for TearDown to destroy.
    GtkWindow* new_window(int width, int height) {
        GtkWindow* w = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
        gtk_window_set_default_size(w, width, height);
        windows_.push_back(w);
        return w;
    }

    void TearDown() override {
        for (GtkWindow* w : windows_) gtk_widget_destroy(GTK_WIDGET(w));
        // Before the private server goes: closing a connection to a dead server ends the process.
        platform::x11::close_thread_display();
    }

    // A normal window that the window manager has made active.
    GtkWindow* active_normal_window() {
        GtkWindow* w = new_window(300, 200);
        gtk_widget_show_all(GTK_WIDGET(w));
        gtk_window_present(w);
        // Activation is the window manager's decision and arrives later, so the helper returns
        // only once it is reported or the wait has run out. Callers rely on this window being the
        // foreground one.
        EXPECT_TRUE(pump_until([&] { return x_.active_window() == xid_of(w); }));
        return w;
    }

    // Constructed before the inspector and destroyed after it, so the inspector never outlives the
    // server it talks to.
    PrivateDisplay display_{"1920x1080x24", PrivateDisplay::WindowManager::Openbox};
    XInspect x_;
    std::vector<GtkWindow*> windows_;
};

TEST_F(WindowOps, OverlayStyleShowsAboveWithoutTakingTheFocus) {
    GtkWindow* normal = active_normal_window();
    GtkWindow* overlay = new_window(256, 96);
    gtk_window_set_decorated(overlay, FALSE);
    ASSERT_TRUE(configure_overlay_non_activating_on_main_thread(overlay));
    ASSERT_TRUE(configure_overlay_non_activating_on_main_thread(overlay));  // a second time changes nothing
    ASSERT_TRUE(show_overlay_on_main_thread(overlay));
    Window xid = xid_of(overlay);
    ASSERT_TRUE(pump_until([&] { return x_.has_state(xid, "_NET_WM_STATE_ABOVE"); }));
    EXPECT_TRUE(x_.has_state(xid, "_NET_WM_STATE_SKIP_TASKBAR"));
    EXPECT_TRUE(x_.has_state(xid, "_NET_WM_STATE_SKIP_PAGER"));
    EXPECT_FALSE(x_.accepts_focus(xid));
    auto types = x_.atom_list(xid, "_NET_WM_WINDOW_TYPE");
    // front() on an empty list is undefined, so the test has to stop here if the property is
    // missing.
    ASSERT_FALSE(types.empty());
    // The property lists types in order of preference, so the first entry is the one a window
    // manager tries first.
    EXPECT_EQ(types.front(), "_NET_WM_WINDOW_TYPE_UTILITY");
    // Taking the focus by mistake would show up only after the window manager had reacted, so the
    // check waits before reading the active window.
    qorda::testing::pump_for(std::chrono::milliseconds(200));
    EXPECT_EQ(x_.active_window(), xid_of(normal));

    ASSERT_TRUE(hide_overlay_on_main_thread(overlay));
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(overlay)));
    ASSERT_TRUE(show_overlay_on_main_thread(overlay));
    // Hiding must leave the window able to be shown again with the same call.
    EXPECT_TRUE(gtk_widget_get_mapped(GTK_WIDGET(overlay)));
}

TEST_F(WindowOps, ClickThroughEmptiesTheInputShapeAndRecordsTheForegroundWindow) {
    GtkWindow* overlay = new_window(256, 96);
    ASSERT_TRUE(configure_overlay_non_activating_on_main_thread(overlay));
    ASSERT_TRUE(show_overlay_on_main_thread(overlay));
    ASSERT_TRUE(set_overlay_click_through_on_main_thread(overlay, true));
    Window xid = xid_of(overlay);
    // The shape is read back from the server, so the test checks what X will really do with the
    // pointer and not just the flag kept on the client side.
    ASSERT_TRUE(pump_until([&] { return x_.input_rectangles(xid) == 0; }));
    EXPECT_TRUE(overlay_is_click_through(overlay));
    // Still click-through after a hide and show.
    ASSERT_TRUE(hide_overlay_on_main_thread(overlay));
    ASSERT_TRUE(show_overlay_on_main_thread(overlay));
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(overlay)); }));
    // Showing the window again must not bring back the default shape, which covers the whole
    // window and would catch clicks.
    EXPECT_EQ(x_.input_rectangles(xid_of(overlay)), 0);

    GtkWindow* first = active_normal_window();
    // Making the overlay clickable is the moment it could take the focus, so the window active
    // just before is stored for restore_overlay_focus.
    ASSERT_TRUE(set_overlay_click_through_on_main_thread(overlay, false));
    EXPECT_EQ(platform::previous_foreground_window().load(), xid_of(first));
    ASSERT_TRUE(pump_until([&] { return x_.input_rectangles(xid) > 0; }));
    EXPECT_FALSE(overlay_is_click_through(overlay));

    // Turning it off again changes no shape but records the foreground window again.
    GtkWindow* second = active_normal_window();
    // The overlay is already clickable, so the record must not depend on the state changing. If it
    // did, a later restore would bring back first instead of second.
    ASSERT_TRUE(set_overlay_click_through_on_main_thread(overlay, false));
    EXPECT_EQ(platform::previous_foreground_window().load(), xid_of(second));
    // Turning it on leaves the record alone.
    ASSERT_TRUE(set_overlay_click_through_on_main_thread(overlay, true));
    EXPECT_EQ(platform::previous_foreground_window().load(), xid_of(second));

    // Restoring the focus brings the recorded window back, every time it is asked.
    gtk_window_present(first);
    // Restoring has to start from a different active window, or the check after it would pass
    // without anything having happened.
    ASSERT_TRUE(pump_until([&] { return x_.active_window() == xid_of(first); }));
    restore_overlay_focus();
    EXPECT_TRUE(pump_until([&] { return x_.active_window() == xid_of(second); }));
    gtk_window_present(first);
    ASSERT_TRUE(pump_until([&] { return x_.active_window() == xid_of(first); }));
    // Asking a second time shows that restoring does not use up the record.
    restore_overlay_focus();
    EXPECT_TRUE(pump_until([&] { return x_.active_window() == xid_of(second); }));
}

TEST_F(WindowOps, FocusableOverlayTakesTheFocusAndBackToNonActivating) {
    active_normal_window();
    GtkWindow* overlay = new_window(256, 96);
    ASSERT_TRUE(configure_overlay_non_activating_on_main_thread(overlay));
    ASSERT_TRUE(show_overlay_on_main_thread(overlay));
    // This call also activates the overlay, so no separate present is needed.
    ASSERT_TRUE(set_overlay_focusable_on_main_thread(overlay, true));
    Window xid = xid_of(overlay);
    EXPECT_TRUE(pump_until([&] { return x_.accepts_focus(xid) && x_.active_window() == xid; }));
    ASSERT_TRUE(set_overlay_focusable_on_main_thread(overlay, false));
    // Only the focus hint is checked on the way back; the test says nothing about which window is
    // active afterwards.
    EXPECT_TRUE(pump_until([&] { return !x_.accepts_focus(xid); }));
}

TEST_F(WindowOps, SurfaceRestoresAMinimisedWindowAndFocusesIt) {
    GtkWindow* main_window = active_normal_window();
    // A second window takes the focus, so the final check cannot pass just because main_window was
    // still active.
    GtkWindow* other = active_normal_window();
    gtk_window_iconify(main_window);
    // Iconifying is asynchronous as well. Surfacing too early would find a window that is not
    // minimised yet.
    ASSERT_TRUE(pump_until([&] { return x_.has_state(xid_of(main_window), "_NET_WM_STATE_HIDDEN"); }));
    ASSERT_TRUE(surface_window_on_main_thread(main_window));
    EXPECT_TRUE(pump_until([&] {
        return !x_.has_state(xid_of(main_window), "_NET_WM_STATE_HIDDEN") &&
               x_.active_window() == xid_of(main_window);
    }));
    // Bringing the window forward must not leave it pinned above the others.
    EXPECT_FALSE(x_.has_state(xid_of(main_window), "_NET_WM_STATE_ABOVE"));
    (void)other;
}

TEST_F(WindowOps, TitlebarColoursStyleTheHeaderBarOnlyWhenAllThreeParse) {
    GtkWindow* w = new_window(400, 300);
    GtkWidget* bar = gtk_header_bar_new();
    gtk_window_set_titlebar(w, bar);
    gtk_widget_show_all(GTK_WIDGET(w));
    // gtk_style_context_get hands back an allocated copy of the colour that the caller must free,
    // so the value is copied out before gdk_rgba_free.
    auto background = [&] {
        GdkRGBA* color = nullptr;
        GtkStyleContext* ctx = gtk_widget_get_style_context(bar);
        gtk_style_context_get(ctx, gtk_style_context_get_state(ctx), "background-color", &color, nullptr);
        GdkRGBA c = *color;
        gdk_rgba_free(color);
        return c;
    };
    // Three accepted spellings in one call: with '#', without it, and with two.
    ASSERT_TRUE(apply_titlebar_colors_on_main_thread(w, "#112233", "ffffff", "##445566"));
    GdkRGBA c = background();
    // One step of an 8-bit channel is about 0.0039, so a tolerance of 0.001 still catches a value
    // that is off by one.
    EXPECT_NEAR(c.red, 0x11 / 255.0, 1e-3);
    EXPECT_NEAR(c.green, 0x22 / 255.0, 1e-3);
    EXPECT_NEAR(c.blue, 0x33 / 255.0, 1e-3);

    // The first colour is valid and the other two are not. All three have to parse before anything
    // is applied, and the error names the first bad one, "#fff", not "#12345g".
    auto bad = apply_titlebar_colors_on_main_thread(w, "#aabbcc", "#fff", "#12345g");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "expected #RRGGBB, got #fff");
    c = background();
    EXPECT_NEAR(c.red, 0x11 / 255.0, 1e-3);  // nothing applied

    // A later valid call replaces the earlier style, and upper-case digits are accepted.
    ASSERT_TRUE(apply_titlebar_colors_on_main_thread(w, "#AABBCC", "#000000", "#000000"));
    EXPECT_NEAR(background().red, 0xaa / 255.0, 1e-3);
}

TEST_F(WindowOps, WindowIconIsEmberOnlyForTheExactTheme) {
    GtkWindow* w = new_window(400, 300);
    // A pixel of the icon's background: ember is orange, the default a dark slate.
    auto red_at_edge = [&] {
        // GTK keeps ownership of the returned icon, so there is nothing to release here.
        GdkPixbuf* icon = gtk_window_get_icon(w);
        EXPECT_EQ(gdk_pixbuf_get_width(icon), 256);
        EXPECT_EQ(gdk_pixbuf_get_height(icon), 256);
        // Row 128, column 20. Rows can carry padding, so the row offset uses the rowstride and not
        // width times channels. The first byte of a pixel is red.
        const guchar* p = gdk_pixbuf_get_pixels(icon) + 128 * gdk_pixbuf_get_rowstride(icon) +
                          20 * gdk_pixbuf_get_n_channels(icon);
        return int(p[0]);
    };
    ASSERT_TRUE(set_window_icon_for_theme(w, "ember"));
    EXPECT_EQ(red_at_edge(), 0xe4);
    // The name is matched exactly: a capital letter or a trailing space is enough to get the
    // default icon.
    for (const char* other : {"Ember", "", "default", "ember "}) {
        ASSERT_TRUE(set_window_icon_for_theme(w, other));
        EXPECT_EQ(red_at_edge(), 0x1f) << other;
    }
}

TEST_F(WindowOps, TheWindowManagersFrameOfAClickThroughOverlayLetsThePointerThrough) {
    // A normal window beneath an undecorated overlay that openbox frames.
    GtkWindow* normal = active_normal_window();
    GtkWindow* overlay = new_window(256, 96);
    gtk_window_set_decorated(overlay, FALSE);
    ASSERT_TRUE(configure_overlay_non_activating_on_main_thread(overlay));
    ASSERT_TRUE(show_overlay_on_main_thread(overlay));
    // With its corner at (100, 100) and a size of 256x96, the overlay has its centre at (228,
    // 148), where the pointer is sent below. The normal window, 600x400 from the origin, covers
    // that point too.
    gtk_window_move(overlay, 100, 100);
    gtk_window_move(normal, 0, 0);
    gtk_window_resize(normal, 600, 400);
    ASSERT_TRUE(pump_until([&] { return x_.has_state(xid_of(overlay), "_NET_WM_STATE_ABOVE"); }));
    ASSERT_TRUE(set_overlay_click_through_on_main_thread(overlay, true));
    auto under_pointer = [&] {
        // Window manager and GTK work must be handled before the frame's shape is refreshed, and
        // the pointer is queried only after that.
        qorda::testing::pump_for(std::chrono::milliseconds(50));
        refresh_overlay_frame_input(overlay);  // as the tick does once the overlays are placed
        std::string out;
        // A separate process asks the server which window is under the pointer, so the answer does
        // not rest on GTK's own view.
        if (FILE* p = popen("xdotool mousemove 228 148 sleep 0.1 getmouselocation --shell", "r")) {
            char buf[256];
            while (fgets(buf, sizeof buf, p)) out += buf;
            pclose(p);
        }
        auto at = out.find("WINDOW=");
        // Skips the seven characters of "WINDOW="; stoul stops at the end of the number. Without a
        // match the result is 0, which is no window's id, so the comparison fails and the wait
        // tries again.
        return at == std::string::npos ? 0ul : std::stoul(out.substr(at + 7));
    };
    // The window under the pointer is named by the window manager's frame around it.
    auto frame_of = [](unsigned long w) {
        Display* d = XOpenDisplay(nullptr);
        // Climbs from parent to parent and stops at the window directly below the root, which is
        // the frame. A window without a frame is returned unchanged.
        for (;;) {
            Window root = 0, parent = 0, *children = nullptr;
            unsigned n = 0;
            if (!XQueryTree(d, w, &root, &parent, &children, &n)) break;
            // Xlib allocates the child list whether or not it is wanted, so it has to be freed on
            // each step.
            if (children) XFree(children);
            if (parent == root || parent == 0) break;
            w = parent;
        }
        XCloseDisplay(d);
        return w;
    };
    const unsigned long normal_frame = frame_of(xid_of(normal)), overlay_frame = frame_of(xid_of(overlay));
    // Without a frame the rest of the test would prove nothing about frames, so it stops here.
    ASSERT_NE(overlay_frame, xid_of(overlay)) << "openbox frames the overlay";
    // The frame is a window of its own with its own input shape. Emptying the overlay's shape
    // alone would leave the frame catching the pointer.
    EXPECT_TRUE(pump_until([&] { return under_pointer() == normal_frame; }))
        << "the pointer over the click-through overlay lands on " << under_pointer();
    ASSERT_TRUE(set_overlay_click_through_on_main_thread(overlay, false));
    // Switching back must give the frame its input again, or the overlay would stay out of the
    // pointer's reach.
    EXPECT_TRUE(pump_until([&] { return under_pointer() == overlay_frame; }));
}

TEST_F(WindowOps, CallerOnAnotherThreadWaitsForTheMainLoop) {
    GtkWindow* overlay = new_window(256, 96);
    // launch::async forces a real second thread. A deferred call would run on this thread inside
    // get() and never cross to the main loop.
    auto result = std::async(std::launch::async, [&] { return show_overlay_on_main_thread(overlay); });
    // Nothing runs until the main loop does.
    EXPECT_EQ(result.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    // A wait of zero seconds only polls. Blocking on the future here would deadlock, because the
    // task needs this thread to run the loop.
    ASSERT_TRUE(
        pump_until([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_TRUE(result.get());
    EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(overlay)));
}

TEST_F(WindowOps, TasksDroppedAtShutdownAnswerTheirOwnTextAndLaterPostsAreRefused) {
    GtkWindow* overlay = new_window(256, 96);
    // Two different operations, so that each can be seen to answer with its own message when its
    // task is dropped.
    auto hidden = std::async(std::launch::async, [&] { return hide_overlay_on_main_thread(overlay); });
    auto surfaced = std::async(std::launch::async, [&] { return surface_window_on_main_thread(overlay); });
    // Both tasks queued, none run: then the loop ends.
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         runtime::queued_main_thread_tasks() < 2 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Closing before both are queued would turn a dropped task into a refused post, which has a
    // different error text.
    ASSERT_EQ(runtime::queued_main_thread_tasks(), 2u) << "the two tasks were never queued";
    // Dropping the queued tasks has to release the threads waiting on them, otherwise both callers
    // would hang at shutdown.
    runtime::close_main_thread();
    ASSERT_EQ(hidden.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    ASSERT_EQ(surfaced.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(hidden.get().error(), "failed to hide overlay on main thread");
    EXPECT_EQ(surfaced.get().error(), "failed to surface window on main thread");
    // Posted after the close, so it never enters the queue and gets the general error, not the
    // text of the operation.
    auto late = std::async(std::launch::async,
                           [&] { return set_overlay_click_through_on_main_thread(overlay, true); });
    EXPECT_EQ(late.get().error(), "runtime error: failed to send message to the webview");
    // On the main thread the task still runs inside the call.
    EXPECT_TRUE(show_overlay_on_main_thread(overlay));
}

}  // namespace
}  // namespace qorda::overlay
