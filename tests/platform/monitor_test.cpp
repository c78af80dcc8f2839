// The monitor queries against a private Xvfb: pointer position, the work area the window manager
// publishes (a bottom dock shrinks it), and the scale from Xft.dpi, read afresh on every call; and
// the overlay tick's watch, which asks the server nothing until it reports a change or a move.
#include <gtest/gtest.h>

#include <string_view>
#include <thread>

#include "platform/linux/monitor.hpp"
#include "platform/linux/window.hpp"
#include "platform/linux/x11_connection.hpp"
#include "private_display.hpp"

// After gtest: Xlib's macros (None, Bool) would clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

namespace qorda::platform {
namespace {

using testing::PrivateDisplay;

void warp_pointer(int x, int y) {
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, x, y);
    XSync(d, False);
    XCloseDisplay(d);
}

TEST(MonitorQuery, ReportsTheMonitorTheCursorAndTheScale) {
    PrivateDisplay display("1920x1080x24");
    ASSERT_TRUE(display.ok());
    warp_pointer(300, 700);
    auto info = get_monitor_at_cursor();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->x, 0);
    EXPECT_EQ(info->y, 0);
    EXPECT_EQ(info->width, 1920);
    EXPECT_EQ(info->height, 1080);
    EXPECT_EQ(info->visible_width, 1920);  // no window manager: the whole monitor
    EXPECT_EQ(info->visible_height, 1080);
    EXPECT_EQ(info->scale_factor, 1.0);
    EXPECT_EQ(info->cursor_x, 300);
    EXPECT_EQ(info->cursor_y, 700);
    ScreenInsets insets = get_screen_visible_area();
    EXPECT_EQ(insets.top_inset, 0);
    EXPECT_EQ(insets.bottom_inset, 0);

    // A 150 % desktop; the value is read on each call, on the same connection.
    ASSERT_EQ(PrivateDisplay::run("echo Xft.dpi: 144 | xrdb -merge"), 0);
    info = get_monitor_at_cursor();
    ASSERT_TRUE(info);
    EXPECT_DOUBLE_EQ(info->scale_factor, 1.5);
    ASSERT_EQ(PrivateDisplay::run("echo Xft.dpi: nonsense | xrdb -merge"), 0);
    EXPECT_EQ(get_monitor_at_cursor()->scale_factor, 1.0);

    auto primary = get_primary_monitor();
    ASSERT_TRUE(primary);
    EXPECT_EQ(primary->width, 1920);
    x11::close_thread_display();
}

TEST(MonitorQuery, WorkAreaLeavesOutABottomDock) {
    PrivateDisplay display("1920x1080x24", PrivateDisplay::WindowManager::Openbox);
    ASSERT_TRUE(display.ok());
    // A 40-pixel dock along the bottom edge, as a panel would reserve it.
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    Window dock = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 1040, 1920, 40, 0, 0, 0);
    Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
    Atom dock_type = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(d, dock, type, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&dock_type),
                    1);
    long strut[12] = {0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 0, 1919};
    XChangeProperty(d, dock, XInternAtom(d, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(strut), 12);
    XMapWindow(d, dock);
    XSync(d, False);
    warp_pointer(960, 500);

    std::optional<MonitorInfo> info;
    for (int i = 0; i < 200; ++i) {
        info = get_monitor_at_cursor();
        if (info && info->visible_height == 1040) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_TRUE(info);
    EXPECT_EQ(info->visible_x, 0);
    EXPECT_EQ(info->visible_y, 0);
    EXPECT_EQ(info->visible_width, 1920);
    EXPECT_EQ(info->visible_height, 1040);
    ScreenInsets insets = get_screen_visible_area();
    EXPECT_EQ(insets.bottom_inset, 40);
    EXPECT_EQ(insets.top_inset, 0);
    EXPECT_EQ(insets.left_inset, 0);
    EXPECT_EQ(insets.right_inset, 0);
    XCloseDisplay(d);
    x11::close_thread_display();
}

// Polls the watch (bounded) until the monitor it reports satisfies `done`.
template <class F>
std::optional<MonitorInfo> watch_until(MonitorWatch& watch, F done) {
    std::optional<MonitorInfo> info;
    for (int i = 0; i < 400; ++i) {
        info = watch.monitor_at_cursor();
        if (info && done(*info)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return info;
}

TEST(MonitorWatch, AsksNothingUntilThePointerMovesOrTheMonitorsTheWorkAreaOrTheScaleChange) {
    PrivateDisplay display("1920x1080x24");
    ASSERT_TRUE(display.ok());
    warp_pointer(1500, 700);
    MonitorWatch watch;
    auto info = watch.monitor_at_cursor();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->width, 1920);
    EXPECT_EQ(info->visible_height, 1080);
    EXPECT_EQ(info->scale_factor, 1.0);
    EXPECT_EQ(info->cursor_x, 1500);

    // Nothing changed: once the watch hears of moves, a call makes no request at all.
    Display* own = x11::thread_display();
    for (int i = 0; i < 400; ++i) {
        const unsigned long before = XNextRequest(own);
        ASSERT_TRUE(watch.monitor_at_cursor());
        if (XNextRequest(own) == before) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    const unsigned long before = XNextRequest(own);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(watch.monitor_at_cursor()->cursor_x, 1500);
    EXPECT_EQ(XNextRequest(own), before);

    // Every way another client moves the pointer reaches the watch: warps, core and XInput2 (which
    // make no device motion), and device motion (XTest's, as a real mouse's).
    Display* mover = XOpenDisplay(nullptr);
    ASSERT_NE(mover, nullptr);
    const Window root = DefaultRootWindow(mover);
    int pointer_device = 0, xi_major = 2, xi_minor = 0;
    ASSERT_EQ(XIQueryVersion(mover, &xi_major, &xi_minor), Success);
    int devices = 0;
    XIDeviceInfo* masters = XIQueryDevice(mover, XIAllMasterDevices, &devices);
    for (int i = 0; i < devices; ++i)
        if (masters[i].use == XIMasterPointer) pointer_device = masters[i].deviceid;
    XIFreeDeviceInfo(masters);
    ASSERT_GT(pointer_device, 0);
    const struct {
        const char* how;
        int x, y;
    } moves[] = {{"core warp", 1600, 710}, {"XInput2 warp", 1700, 720}, {"XTest motion", 1800, 730}};
    for (const auto& move : moves) {
        SCOPED_TRACE(move.how);
        if (std::string_view(move.how) == "core warp")
            XWarpPointer(mover, None, root, 0, 0, 0, 0, move.x, move.y);
        if (std::string_view(move.how) == "XInput2 warp")
            XIWarpPointer(mover, pointer_device, None, root, 0, 0, 0, 0, move.x, move.y);
        if (std::string_view(move.how) == "XTest motion") XTestFakeMotionEvent(mover, 0, move.x, move.y, 0);
        XSync(mover, False);
        info = watch_until(watch, [&](const MonitorInfo& m) { return m.cursor_x == move.x; });
        ASSERT_TRUE(info);
        EXPECT_EQ(info->cursor_x, move.x);
        EXPECT_EQ(info->cursor_y, move.y);
    }
    XCloseDisplay(mover);

    // A watch that ends at once, before its recording may have started, ends cleanly.
    {
        MonitorWatch brief;
        EXPECT_TRUE(brief.monitor_at_cursor());
    }

    // Each change reaches the watch through the server's own notifications.
    ASSERT_EQ(PrivateDisplay::run("echo Xft.dpi: 144 | xrdb -merge"), 0);
    info = watch_until(watch, [](const MonitorInfo& m) { return m.scale_factor == 1.5; });
    ASSERT_TRUE(info);
    EXPECT_DOUBLE_EQ(info->scale_factor, 1.5);

    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    long area[4] = {0, 0, 1920, 1000};
    XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_WORKAREA", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(area), 4);
    XSync(d, False);
    XCloseDisplay(d);
    info = watch_until(watch, [](const MonitorInfo& m) { return m.visible_height == 1000; });
    ASSERT_TRUE(info);
    EXPECT_EQ(info->visible_height, 1000);

    // Two side-by-side monitors: the pointer at x 1600 is on the right one.
    ASSERT_EQ(PrivateDisplay::run("xrandr --setmonitor left 960/254x1080/286+0+0 none && "
                                  "xrandr --setmonitor right 960/254x1080/286+960+0 none"),
              0);
    info = watch_until(watch, [](const MonitorInfo& m) { return m.x == 960; });
    ASSERT_TRUE(info);
    EXPECT_EQ(info->x, 960);
    EXPECT_EQ(info->width, 960);
    EXPECT_EQ(info->visible_x, 960);
    EXPECT_EQ(info->visible_width, 960);
    x11::close_thread_display();
}

TEST(MonitorQuery, NoDisplayGivesNothingAndZeroInsets) {
    // A query from a thread whose first connection attempt finds no server.
    setenv("DISPLAY", ":65000", 1);
    std::thread([] {
        EXPECT_FALSE(get_monitor_at_cursor());
        ScreenInsets insets = get_screen_visible_area();
        EXPECT_EQ(insets.bottom_inset, 0);
        EXPECT_EQ(foreground_window(), 0u);
    }).join();
}

}  // namespace
}  // namespace qorda::platform
