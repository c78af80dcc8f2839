// The window, overlay, tray and inline commands through the program's own command table: argument
// reading with its exact texts, the stored overlay bytes, the events, and — on real windows under a
// private Xvfb with openbox — what the window commands do.
#include <gtest/gtest.h>

#include <map>

#include "../platform/private_display.hpp"
#include "commands/dispatcher.hpp"
#include "overlay/window_ops.hpp"
#include "platform/linux/window.hpp"
#include "platform/linux/x11_connection.hpp"
#include "runtime/main_thread.hpp"
#include "state/overlay.hpp"

// Last: Xlib's macros (Bool, None, Status) would rename what the headers above declare.
#include "../overlay/x_inspect.hpp"

namespace qorda::overlay {
namespace {

using qorda::testing::PrivateDisplay;
using qorda::testing::pump_until;
using qorda::testing::xid_of;
using qorda::testing::XInspect;

class GtkTestWindow : public commands::Window {
public:
    GtkTestWindow(std::string label, GtkWindow* w) : label_(std::move(label)), window_(w) {}
    const std::string& label() const override { return label_; }
    void* native_window() override { return window_; }
    std::expected<void, std::string> show() override {
        gtk_widget_show(GTK_WIDGET(window_));
        return {};
    }
    std::expected<void, std::string> hide() override {
        gtk_widget_hide(GTK_WIDGET(window_));
        return {};
    }
    std::expected<void, std::string> unminimize() override {
        gtk_window_deiconify(window_);
        return {};
    }
    std::expected<void, std::string> set_focus() override {
        gtk_window_present(window_);
        return {};
    }
    bool is_visible() override { return gtk_widget_get_visible(GTK_WIDGET(window_)); }

private:
    std::string label_;
    GtkWindow* window_;
};

class TestApp : public commands::AppHandle {
public:
    TestApp() { registry.manage(overlay); }
    commands::StateRegistry& states() override { return registry; }
    commands::Runtime& runtime() override { return rt; }
    std::shared_ptr<commands::Window> get_window(std::string_view label) override {
        auto it = windows.find(std::string(label));
        return it == windows.end() ? nullptr : it->second;
    }
    std::expected<void, std::string> emit(std::string_view event, std::string payload) override {
        events.push_back(std::string(event) + " " + payload);
        return {};
    }
    std::expected<void, std::string> emit_to(std::string_view, std::string_view, std::string) override {
        return {};
    }
    void request_exit(int) override {}
    void request_restart() override {}
    const std::vector<std::string>& args() const override { return args_; }

    commands::StateRegistry registry;
    commands::Runtime rt{1, 1};
    std::shared_ptr<OverlayState> overlay = std::make_shared<OverlayState>();
    std::map<std::string, std::shared_ptr<commands::Window>> windows;
    std::vector<std::string> events;
    std::vector<std::string> args_;
};

// "ok <json>" or "err <text>", answered inline as every command here is synchronous.
std::string call(const std::shared_ptr<TestApp>& app, const std::string& command,
                 const std::string& args = "{}") {
    std::string out = "unanswered";
    commands::Invocation inv;
    inv.command = command;
    inv.body = args;
    inv.window_label = "main";
    inv.app = app;
    inv.respond = [&out](commands::Answer a) { out = a ? "ok " + *a : "err " + a.error(); };
    if (!commands::dispatch_command(commands::app_command_table(), inv)) return "not handled";
    return out;
}

TEST(OverlayCommands, AnswerWithTheirTextsAndStoreTheOverlayBytes) {
    runtime::bind_main_thread();  // the window commands run inline here
    auto app = std::make_shared<TestApp>();
    struct Case {
        const char* command;
        const char* args;
        const char* answer;
    };
    const Case cases[] = {
        {"set_phase", R"({"phase":"Recording"})", "err invalid phase: Recording"},
        {"set_phase", R"({"phase":"idle "})", "err invalid phase: idle "},
        {"set_phase", R"({"phase":null})",
         "err invalid args `phase` for command `set_phase`: invalid type: null, expected a string"},
        {"set_pill_window_size", R"({"size":"Dictation"})",
         "err invalid args `size` for command `set_pill_window_size`: unknown variant `Dictation`, expected "
         "one of "
         "`dictation`, `assistant_compact`, `assistant_expanded`, `assistant_typing`"},
        {"set_pill_hover_enabled", R"({"enabled":"true"})",
         "err invalid args `enabled` for command `set_pill_hover_enabled`: invalid type: string \"true\", "
         "expected a "
         "boolean"},
        {"set_pill_hover_enabled", "{}",
         "err invalid args `enabled` for command `set_pill_hover_enabled`: command set_pill_hover_enabled "
         "missing "
         "required key enabled"},
        {"set_menu_icon", R"({"variant":"Update"})",
         "err invalid args `variant` for command `set_menu_icon`: unknown variant `Update`, expected "
         "`default` or "
         "`update`"},
        {"set_menu_icon", R"({"variant":"beta"})",
         "err invalid args `variant` for command `set_menu_icon`: unknown variant `beta`, expected `default` "
         "or "
         "`update`"},
        {"set_menu_icon", R"({"variant":"update"})", "err Tray icon not found"},
        {"set_tray_title", R"({"title":null})", "ok null"},
        {"set_tray_title", "{}", "ok null"},
        {"set_overlay_window_visible", R"({"label":"main","visible":true})",
         "err not an overlay window: main"},
        {"set_overlay_window_visible", R"({"label":"pill-overlay","visible":true})", "ok null"},
        {"set_overlay_focusable", R"({"focusable":true})", "ok null"},
        {"set_toast_overlay_click_through", R"({"clickThrough":true})", "ok null"},
        {"surface_main_window", "{}", "err main window not found"},
        {"set_window_icon", R"({"theme":"ember"})", "err main window not found"},
        {"set_titlebar_colors", R"({"caption":"#112233","text":"#fff","border":"#000000"})",
         "err main window not found"},
        {"set_pill_visibility", R"({"visibility":"anything"})", "ok null"},
        {"set_pill_visibility", R"({"visibility":3})",
         "err invalid args `visibility` for command `set_pill_visibility`: invalid type: integer `3`, "
         "expected a "
         "string"},
        {"notify_pill_style_info", R"({"count":4294967295,"name":"x"})", "ok null"},
        {"notify_pill_style_info", R"({"count":-1,"name":"x"})",
         "err invalid args `count` for command `notify_pill_style_info`: invalid value: integer `-1`, "
         "expected u32"},
        {"sync_native_pill_assistant", R"({"payload":{"a":1}})",
         "err invalid args `payload` for command `sync_native_pill_assistant`: invalid type: map, expected a "
         "string"},
        {"sync_compositor_hotkeys", R"({"bindings":[]})", "ok null"},
        {"sync_compositor_hotkeys", R"({"bindings":[{"actionName":"a"}]})",
         "err invalid args `bindings` for command `sync_compositor_hotkeys`: missing field `keys`"},
        {"restore_overlay_focus", "{}", "ok null"},
        {"check_microphone_permission", "{}",
         R"(ok {"kind":"microphone","state":"authorized","promptShown":false})"},
        {"request_microphone_permission", "{}",
         R"(ok {"kind":"microphone","state":"authorized","promptShown":false})"},
        {"check_accessibility_permission", "{}",
         R"(ok {"kind":"accessibility","state":"authorized","promptShown":false})"},
        {"request_accessibility_permission", "{}",
         R"(ok {"kind":"accessibility","state":"authorized","promptShown":false})"},
        {"supports_app_detection", "{}", "ok true"},
        {"supports_paste_keybinds", "{}", "ok true"},
        {"check_app_location_writable", "{}", "ok true"},
        {"get_hotkey_strategy", "{}", R"(ok "listener")"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(call(app, c.command, c.args), c.answer) << c.command << " " << c.args;
    // None of the refusals changed the state or sent an event.
    EXPECT_EQ(app->overlay->phase.load(), 0);
    EXPECT_EQ(app->overlay->pill_size.load(), 0);
    EXPECT_EQ(app->overlay->hover_enabled.load(), 0);
    EXPECT_TRUE(app->events.empty());

    EXPECT_EQ(call(app, "set_phase", R"({"phase":"loading"})"), "ok null");
    EXPECT_EQ(app->overlay->phase.load(), 2);
    EXPECT_EQ(app->events, std::vector<std::string>{R"(overlay_phase {"phase":"loading"})"});
    EXPECT_EQ(call(app, "set_pill_window_size", R"({"size":"assistant_expanded"})"), "ok null");
    EXPECT_EQ(app->overlay->pill_size.load(), 2);
    EXPECT_EQ(call(app, "set_pill_window_size", R"({"size":{"assistant_typing":null}})"), "ok null");
    EXPECT_EQ(app->overlay->pill_size.load(), 3);
    EXPECT_EQ(call(app, "set_pill_hover_enabled", R"({"enabled":true})"), "ok null");
    EXPECT_EQ(app->overlay->hover_enabled.load(), 1);
}

class OverlayWindowCommands : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(display_.ok());
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        runtime::bind_main_thread();  // this thread runs the loop
    }
    void TearDown() override {
        for (GtkWindow* w : made_) gtk_widget_destroy(GTK_WIDGET(w));
        platform::x11::close_thread_display();
    }
    GtkWindow* add_window(const std::string& label, bool overlay) {
        GtkWindow* w = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
        gtk_window_set_default_size(w, overlay ? 256 : 600, overlay ? 96 : 400);
        if (!overlay) gtk_window_set_titlebar(w, gtk_header_bar_new());
        made_.push_back(w);
        app_->windows[label] = std::make_shared<GtkTestWindow>(label, w);
        if (overlay) EXPECT_TRUE(configure_overlay_non_activating_on_main_thread(w));
        gtk_widget_show_all(GTK_WIDGET(w));
        if (!overlay) {
            gtk_window_present(w);
            EXPECT_TRUE(pump_until([&] { return x_.active_window() == xid_of(w); }));
        }
        EXPECT_TRUE(pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(w)); }));
        return w;
    }

    PrivateDisplay display_{"1920x1080x24", PrivateDisplay::WindowManager::Openbox};
    XInspect x_;
    std::shared_ptr<TestApp> app_ = std::make_shared<TestApp>();
    std::vector<GtkWindow*> made_;
};

TEST_F(OverlayWindowCommands, ShowHideClickThroughFocusAndFocusReturn) {
    GtkWindow* main = add_window("main", false);
    GtkWindow* pill = add_window("pill-overlay", true);
    GtkWindow* toast = add_window("toast-overlay", true);

    EXPECT_EQ(call(app_, "set_overlay_window_visible", R"({"label":"toast-overlay","visible":false})"),
              "ok null");
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(toast)));
    EXPECT_EQ(call(app_, "set_overlay_window_visible", R"({"label":"toast-overlay","visible":true})"),
              "ok null");
    EXPECT_TRUE(pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(toast)); }));
    EXPECT_EQ(x_.active_window(), xid_of(main));  // shown without taking the focus

    EXPECT_EQ(call(app_, "set_toast_overlay_click_through", R"({"clickThrough":true})"), "ok null");
    EXPECT_TRUE(pump_until([&] { return x_.input_rectangles(xid_of(toast)) == 0; }));
    EXPECT_EQ(call(app_, "set_toast_overlay_click_through", R"({"clickThrough":false})"), "ok null");
    EXPECT_TRUE(pump_until([&] { return x_.input_rectangles(xid_of(toast)) > 0; }));
    EXPECT_EQ(platform::previous_foreground_window().load(), xid_of(main));

    EXPECT_EQ(call(app_, "set_overlay_focusable", R"({"focusable":true})"), "ok null");
    EXPECT_TRUE(pump_until([&] { return x_.active_window() == xid_of(pill); }));
    EXPECT_EQ(call(app_, "restore_overlay_focus"), "ok null");
    EXPECT_TRUE(pump_until([&] { return x_.active_window() == xid_of(main); }));
    EXPECT_EQ(call(app_, "set_overlay_focusable", R"({"focusable":false})"), "ok null");
    EXPECT_TRUE(pump_until([&] { return !x_.accepts_focus(xid_of(pill)); }));
}

TEST_F(OverlayWindowCommands, MainWindowIconColoursAndSurfacing) {
    GtkWindow* main = add_window("main", false);
    add_window("other", false);
    EXPECT_EQ(call(app_, "set_window_icon", R"({"theme":"Ember"})"), "ok null");
    EXPECT_NE(gtk_window_get_icon(main), nullptr);
    EXPECT_EQ(
        call(app_, "set_titlebar_colors", R"({"caption":"##AABBCC","text":"ffffff","border":"#0000001"})"),
        "err expected #RRGGBB, got #0000001");
    EXPECT_EQ(
        call(app_, "set_titlebar_colors", R"({"caption":"##AABBCC","text":"ffffff","border":"#000000"})"),
        "ok null");

    gtk_window_iconify(main);
    ASSERT_TRUE(pump_until([&] { return x_.has_state(xid_of(main), "_NET_WM_STATE_HIDDEN"); }));
    EXPECT_EQ(call(app_, "surface_main_window"), "ok null");
    EXPECT_TRUE(pump_until([&] {
        return !x_.has_state(xid_of(main), "_NET_WM_STATE_HIDDEN") && x_.active_window() == xid_of(main);
    }));
}

}  // namespace
}  // namespace qorda::overlay
