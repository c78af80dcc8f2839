// The tray on the test session bus: its exported menu read and clicked with gdbus, as a tray host
// would, the icon switch and the install item, the title, and the failure without a session bus.
#include "shell/tray.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <future>
#include <regex>
#include <string>
#include <vector>

namespace qorda::shell {
namespace {

// Runs a command on another thread while the main loop answers the bus; its output.
std::string run_once_while_pumping(const std::string& command) {
    // gdbus waits for a reply from the tray, which lives in this process. Reading the pipe on this
    // thread would stop the main loop that has to send the reply, and the call would run into its
    // timeout.
    auto output = std::async(std::launch::async, [command] {
        std::string out;
        // Error output is merged in because run_while_pumping recognises a missing object by the
        // text of gdbus's error message.
        FILE* pipe = popen(("timeout 10 " + command + " 2>&1").c_str(), "r");
        if (!pipe) return out;
        std::array<char, 4096> buffer;
        size_t n;
        while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
        pclose(pipe);
        return out;
    });
    while (output.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
        while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    }
    return output.get();
}

// The indicator exports its item and menu on the bus a moment after it is built: a call that finds
// no object yet is asked again, for up to 10 s.
std::string run_while_pumping(const std::string& command) {
    std::string out;
    // The pauses alone add up to 200 × 50 ms = 10 s; the time the commands take comes on top.
    for (int attempt = 0; attempt < 200; ++attempt) {
        out = run_once_while_pumping(command);
        // These four wordings count as "not exported yet". Any other output, another error
        // included, is returned at once, so a caller's comparison shows it.
        if (out.find("UnknownMethod") == std::string::npos &&
            out.find("UnknownObject") == std::string::npos &&
            out.find("does not exist") == std::string::npos &&
            out.find("No such interface") == std::string::npos)
            return out;
        // The pause keeps running the main loop instead of sleeping through, since the export can
        // need it to make progress.
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
        while (std::chrono::steady_clock::now() < until) {
            while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
            g_usleep(2000);
        }
    }
    return out;
}

// GIO shares one session connection within a process, so its unique name also addresses the
// objects exported over it here. The name is copied before the reference is dropped.
std::string bus_name() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    std::string name = g_dbus_connection_get_unique_name(bus);
    g_object_unref(bus);
    return name;
}

std::string menu_layout() {
    // The icon's id is "main", which names the exported menu's path.
    EXPECT_EQ(tray_menu_object_path(), "/org/ayatana/NotificationItem/main/Menu");
    // In GetLayout, 0 is the root item, -1 asks for the whole depth and the empty list asks for
    // all properties. The "--" keeps gdbus from reading -1 as an option.
    return run_while_pumping("gdbus call --session --dest " + bus_name() +
                             " --object-path /org/ayatana/NotificationItem/main/Menu"
                             " --method com.canonical.dbusmenu.GetLayout -- 0 -1 '@as []'");
}

std::string item_property(const std::string& property) {
    std::string path = tray_menu_object_path();
    // The item is the parent object of its menu: cutting "/Menu" from
    // "/org/ayatana/NotificationItem/main/Menu" leaves "/org/ayatana/NotificationItem/main". The
    // path has to end in "/Menu" for this to hold.
    path.resize(path.size() - std::string("/Menu").size());
    return run_while_pumping("gdbus call --session --dest " + bus_name() + " --object-path " + path +
                             " --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem " +
                             property);
}

// The dbusmenu id of the item with this label.
int item_id(const std::string& layout, const std::string& label) {
    std::smatch m;
    // "[^}]*" keeps the match inside one item's properties, so the id cannot come from an earlier
    // item. In "(3, {'enabled': <true>, 'label': <'Quit Rarova'>" the result is 3; a label that is
    // not found gives -1. The label is used as a pattern, so it must not hold regex characters.
    std::regex item("\\((\\d+), \\{[^}]*'label': <'" + label + "'>");
    if (!std::regex_search(layout, m, item)) return -1;
    return std::stoi(m[1]);
}

bool item_enabled(const std::string& layout, const std::string& label) {
    // An item counts as enabled unless "false" stands directly before its label, because the menu
    // may leave out a property that has its default value. A label that is not in the layout
    // therefore counts as enabled too.
    std::regex disabled("'enabled': <false>, 'label': <'" + label + "'>");
    return !std::regex_search(layout, disabled);
}

void click(int id) {
    run_while_pumping("gdbus call --session --dest " + bus_name() + " --object-path " +
                      tray_menu_object_path() + " --method com.canonical.dbusmenu.Event -- " +
                      std::to_string(id) + " clicked '<0>' 0");
    // The reply to Event can arrive before the item's handler has run. Another 50 rounds of 2 ms,
    // about 100 ms, let the main loop run it before the caller looks at the results.
    for (int i = 0; i < 50; ++i) {
        while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
        g_usleep(2000);
    }
}

class TrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // GTK or a tray.
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        TrayHost host;
        host.surface_main_window = [this] { ++surfaced; };
        host.request_exit = [this](int code) { exit_codes.push_back(code); };
        host.emit_to_all = [this](std::string_view event,
                                  std::string payload) -> std::expected<void, std::string> {
            // The event is recorded before the failure is returned, so an emit that fails still
            // counts in events.
            events.push_back(std::string(event) + " " + payload);
            if (fail_emit) return std::unexpected(std::string("emit failed"));
            return {};
        };
        auto built = build_tray(std::move(host));
        ASSERT_TRUE(built) << built.error();
    }

    int surfaced = 0;
    std::vector<int> exit_codes;
    std::vector<std::string> events;
    bool fail_emit = false;
};

TEST_F(TrayTest, MenuHasItsItemsInOrderWithInstallUpdateGreyedOut) {
    std::string layout = menu_layout();
    std::regex order("'Open Dashboard'.*'Install Update'.*'type': <'separator'>.*'Quit Rarova'");
    EXPECT_TRUE(std::regex_search(layout, order)) << layout;
    EXPECT_TRUE(item_enabled(layout, "Open Dashboard"));
    EXPECT_FALSE(item_enabled(layout, "Install Update"));
    EXPECT_TRUE(item_enabled(layout, "Quit Rarova"));
    EXPECT_NE(item_property("Title").find("'Rarova'"), std::string::npos);
    EXPECT_NE(item_property("IconName").find("'rarova-tray-default'"), std::string::npos);
}

TEST_F(TrayTest, UpdateIconEnablesInstallUpdateAndDefaultGreysItAgain) {
    ASSERT_TRUE(set_menu_icon(MenuIconVariant::Update));
    // A layout is a snapshot of the menu, so it is read again after each icon change.
    EXPECT_TRUE(item_enabled(menu_layout(), "Install Update"));
    EXPECT_NE(item_property("IconName").find("'rarova-tray-update'"), std::string::npos);
    ASSERT_TRUE(set_menu_icon(MenuIconVariant::Default));
    EXPECT_FALSE(item_enabled(menu_layout(), "Install Update"));
    EXPECT_NE(item_property("IconName").find("'rarova-tray-default'"), std::string::npos);
}

TEST_F(TrayTest, MenuClicksSurfaceEmitAndQuit) {
    // Install Update starts greyed out, so the update icon is set first to make it clickable.
    ASSERT_TRUE(set_menu_icon(MenuIconVariant::Update));
    std::string layout = menu_layout();
    click(item_id(layout, "Install Update"));
    EXPECT_EQ(events, std::vector<std::string>{"tray-install-update null"});
    click(item_id(layout, "Open Dashboard"));
    EXPECT_EQ(surfaced, 1);
    EXPECT_TRUE(exit_codes.empty());
    click(item_id(layout, "Quit Rarova"));
    // Quitting only reaches the host's callback here, so the test process lives on and can check
    // the code.
    EXPECT_EQ(exit_codes, std::vector<int>{0});

    // A failed emit is only logged; unknown ids do nothing.
    fail_emit = true;
    handle_tray_menu_event("install-update");
    handle_tray_menu_event("something-else");
    // One event comes from the click and one from the failed emit; the unknown id adds none.
    EXPECT_EQ(events.size(), 2u);
    EXPECT_EQ(surfaced, 1);
}

TEST_F(TrayTest, OnlyALeftButtonReleaseOnTheIconSurfaces) {
    // Each of these four calls differs from the accepted one in a single argument: the button, the
    // button state, or the kind of event.
    handle_tray_icon_event(TrayIconEventKind::Click, MouseButton::Right, MouseButtonState::Up);
    handle_tray_icon_event(TrayIconEventKind::Click, MouseButton::Left, MouseButtonState::Down);
    handle_tray_icon_event(TrayIconEventKind::DoubleClick, MouseButton::Left, MouseButtonState::Up);
    handle_tray_icon_event(TrayIconEventKind::Enter, MouseButton::Left, MouseButtonState::Up);
    EXPECT_EQ(surfaced, 0);
    handle_tray_icon_event(TrayIconEventKind::Click, MouseButton::Left, MouseButtonState::Up);
    EXPECT_EQ(surfaced, 1);
}

TEST_F(TrayTest, TitleIsTheLabelBesideTheIcon) {
    ASSERT_TRUE(set_tray_title("Dictating"));
    EXPECT_NE(item_property("XAyatanaLabel").find("'Dictating'"), std::string::npos);
    ASSERT_TRUE(set_tray_title(std::nullopt));
    EXPECT_NE(item_property("XAyatanaLabel").find("''"), std::string::npos);
}

TEST(TrayWithoutBus, BuildingFailsAndTheCommandsFindNoTray) {
    // The address names a socket that does not exist, and the change holds for the rest of the
    // process.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qorda-no-bus", 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    auto built = build_tray({});
    ASSERT_FALSE(built);
    EXPECT_NE(built.error().find("session bus"), std::string::npos) << built.error();
    EXPECT_FALSE(tray_exists());
    auto icon = set_menu_icon(MenuIconVariant::Update);
    ASSERT_FALSE(icon);
    EXPECT_EQ(icon.error(), "Tray icon not found");
    // Without a tray, setting the title still succeeds, while setting the icon reports an error.
    EXPECT_TRUE(set_tray_title("x"));
}

}  // namespace
}  // namespace qorda::shell
