// The desktop queries through the probe, against real parts: a private X server with openbox, a
// GTK 3 "Notes" window on an accessibility bus this test starts, setxkbmap, and a PulseAudio
// daemon of its own. Also the rules that need no desktop: layouts to languages, pactl's output.
#include "platform/accessibility.hpp"
#include "platform/child_process.hpp"
#include "platform/foreground_window.hpp"
#include "platform/keyboard_language.hpp"
#include "platform/system_volume.hpp"
#include "utils/base64.hpp"

#include "../support/probe_session.hpp"
#include "../support/process.hpp"
#include "private_display.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

using namespace std::chrono_literals;
using qorda::platform::Child;
using qorda::platform::SpawnOptions;
using qorda::testing::PrivateDisplay;
using qorda::testing::ProbeEnv;
using qorda::testing::ProbeSession;
using qorda::testing::TempDir;

namespace {

std::string request(const std::string& cmd, const std::string& args = "{}") {
    return "{\"cmd\":\"" + cmd + "\",\"args\":" + args + "}";
}

std::unique_ptr<Child> start(std::vector<std::string> argv,
                             std::vector<std::pair<std::string, std::string>> env = {},
                             std::vector<std::string> unset = {}) {
    SpawnOptions o;
    o.argv = std::move(argv);
    o.set_env = std::move(env);
    o.unset_env = std::move(unset);
    o.stdin_mode = qorda::platform::ChildStdio::Pipe;
    o.stdout_mode = qorda::platform::ChildStdio::Pipe;
    o.stderr_mode = qorda::platform::ChildStdio::Null;
    auto child = Child::spawn(o);
    EXPECT_TRUE(child.has_value()) << (child ? "" : child.error());
    return child ? std::move(*child) : nullptr;
}

bool wait_for_line(int fd, const std::string& want, std::chrono::seconds limit) {
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char c;
        if (read(fd, &c, 1) != 1) return false;
        got += c;
        if (got.find(want) != std::string::npos) return true;
    }
    return false;
}

int run(const std::string& command) { return std::system(command.c_str()); }

// ---- rules ------------------------------------------------------------------------------------

TEST(KeyboardLanguage, LayoutsMapToTheirLanguage) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"us", "en"}, {"gb", "en"}, {"de", "de"}, {"ch", "de"},         {"fr", "fr"},       {"br", "pt"},
        {"ua", "uk"}, {"se", "sv"}, {"jp", "ja"}, {"xx", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& [layout, language] : cases)
        EXPECT_EQ(qorda::platform::layout_language(layout), language) << layout;
}

TEST(SystemVolume, PercentagesAndTheClientsOutput) {
    using qorda::platform::parse_volume_output;
    using qorda::platform::volume_percent;
    EXPECT_EQ(volume_percent(0.245), 25);  // halves away from zero
    EXPECT_EQ(volume_percent(0.355), 36);
    EXPECT_EQ(volume_percent(0.5), 50);
    EXPECT_EQ(volume_percent(-0.005), -1);
    EXPECT_EQ(volume_percent(std::nan("")), 0);
    EXPECT_EQ(volume_percent(1e12), 2147483647);
    EXPECT_EQ(*parse_volume_output(
                  "Volume: front-left: 16384 /  25% / -36.12 dB,   front-right: 16384 /  25% / -36.12 dB\n"),
              0.25);
    EXPECT_EQ(*parse_volume_output("Volume: mono: 65536 / 100% / 0.00 dB"), 1.0);
    EXPECT_EQ(parse_volume_output("").error(), "cannot parse float from empty string");
    EXPECT_EQ(parse_volume_output("Volume: n/a").error(), "invalid float literal");
}

// ---- keyboard language --------------------------------------------------------------------------

TEST(KeyboardLanguage, FollowsTheActiveLayout) {
    PrivateDisplay display;
    ASSERT_FALSE(display.name().empty());
    ASSERT_EQ(run("setxkbmap -display " + display.name() + " us"), 0);
    ProbeSession probe(ProbeEnv{{"DISPLAY", display.name()}});
    EXPECT_EQ(probe.call(request("get_keyboard_language")), R"({"ok":"en"})");
    ASSERT_EQ(run("setxkbmap -display " + display.name() + " de"), 0);
    EXPECT_EQ(probe.call(request("get_keyboard_language")), R"({"ok":"de"})");
    ASSERT_EQ(run("setxkbmap -display " + display.name() + " us,fr -option ''"), 0);
    EXPECT_EQ(probe.call(request("get_keyboard_language")), R"({"ok":"en"})");
}

// ---- volume -------------------------------------------------------------------------------------

TEST(SystemVolume, SetsAndReadsTheDefaultSink) {
    TempDir dir;
    auto daemon =
        start({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
               "--use-pid-file=no", "-L",
               "module-native-protocol-unix socket=" + (dir / "native").string() + " auth-anonymous=1", "-L",
               "module-null-sink sink_name=qorda_test"},
              {{"HOME", dir.path().string()}, {"XDG_RUNTIME_DIR", dir.path().string()}});
    ASSERT_TRUE(daemon);
    const std::string server = "unix:" + (dir / "native").string();
    for (int i = 0; i < 200 && run("PULSE_SERVER=" + server + " pactl info >/dev/null 2>&1") != 0; ++i)
        std::this_thread::sleep_for(50ms);
    ProbeSession probe(ProbeEnv{{"PULSE_SERVER", server}});
    EXPECT_EQ(probe.call(request("set_system_volume", R"({"volume":0.245})")), R"({"ok":null})");
    EXPECT_EQ(probe.call(request("get_system_volume")), R"({"ok":0.25})");
    EXPECT_EQ(probe.call(request("set_system_volume", R"({"volume":1})")), R"({"ok":null})");
    EXPECT_EQ(probe.call(request("get_system_volume")), R"({"ok":1.0})");
    (void)daemon->kill();
    (void)daemon->wait();
}

TEST(SystemVolume, WithoutASoundServerBothFailClearly) {
    ProbeSession probe(ProbeEnv{{"PULSE_SERVER", "unix:/nonexistent/qorda-test-socket"}});
    auto start_time = std::chrono::steady_clock::now();
    std::string get = probe.call(request("get_system_volume"));
    std::string set = probe.call(request("set_system_volume", R"({"volume":0.5})"));
    EXPECT_LT(std::chrono::steady_clock::now() - start_time, 20s);
    EXPECT_EQ(get.rfind(R"({"err":"Failed to read the system volume: the sound server refused: )", 0), 0u)
        << get;
    EXPECT_EQ(set.rfind(R"({"err":"Failed to set the system volume: the sound server refused: )", 0), 0u)
        << set;
}

// ---- the accessibility bus and the focused window -------------------------------------------------

// The accessibility bus, started by the test on its own session bus (the test runs under
// dbus-run-session) and ended with its whole process group.
class AccessibilityBus {
public:
    AccessibilityBus() {
        launcher_ = start({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"});
        for (int i = 0; i < 200; ++i) {
            if (run("gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus --method "
                    "org.a11y.Bus.GetAddress >/dev/null 2>&1") == 0) {
                ready_ = true;
                break;
            }
            std::this_thread::sleep_for(50ms);
        }
    }
    ~AccessibilityBus() {
        if (launcher_) {
            (void)launcher_->kill();
            (void)launcher_->wait();
        }
    }
    [[nodiscard]] bool ready() const { return ready_; }

private:
    std::unique_ptr<Child> launcher_;
    bool ready_ = false;
};

std::unique_ptr<Child> start_notes(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv{
        (std::filesystem::path(QORDA_BINARY_DIR) / "tests" / "notes_window").string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    auto notes = start(argv, {{"GTK_A11Y", "atspi"}}, {"NO_AT_BRIDGE"});
    if (notes) {
        auto out = notes->take_stdout();
        EXPECT_TRUE(wait_for_line(out.get(), "ready", 30s));
    }
    return notes;
}

// Asks until the answer matches (the window registers with the bus a moment after it maps).
std::string ask_until(ProbeSession& probe, const std::string& cmd, const std::string& want,
                      int attempts = 100) {
    std::string answer;
    for (int i = 0; i < attempts; ++i) {
        answer = probe.call(request(cmd));
        if (answer.find(want) != std::string::npos) return answer;
        std::this_thread::sleep_for(100ms);
    }
    return answer;
}

TEST(AccessibilityQueries, ReadTheFocusedFieldOfARealGtkWindow) {
    PrivateDisplay display("1280x800x24", PrivateDisplay::WindowManager::Openbox);
    ASSERT_FALSE(display.name().empty());
    AccessibilityBus bus;
    ASSERT_TRUE(bus.ready());
    auto notes = start_notes();
    ASSERT_TRUE(notes);
    ProbeSession probe(ProbeEnv{{"DISPLAY", display.name()}});

    // "héllo 👋 world", "world" selected: the caret after it at 9 + 5 UTF-16 units.
    std::string field = ask_until(probe, "get_text_field_info", "textContent\":\"h");
    EXPECT_EQ(field, R"({"ok":{"cursorPosition":9,"selectionLength":5,"textContent":"héllo 👋 world"}})");
    EXPECT_EQ(probe.call(request("get_selected_text")), R"({"ok":"world"})");

    std::string context = probe.call(request("get_screen_context"));
    EXPECT_NE(context.find("Draft message"), std::string::npos) << context;
    EXPECT_NE(context.find("\\n[Window: Notes]\"}}"), std::string::npos) << context;
    EXPECT_EQ(context.find("hunter2"), std::string::npos) << context;
}

TEST(AccessibilityQueries, ABusThatStartsLaterIsFoundAfterQueriesWithoutOne) {
    PrivateDisplay display("1280x800x24", PrivateDisplay::WindowManager::Openbox);
    ASSERT_FALSE(display.name().empty());
    ProbeSession probe(ProbeEnv{{"DISPLAY", display.name()}});
    // No bus yet: each query answers empty, the ones right after the first without looking again.
    const std::string empty = R"({"ok":{"cursorPosition":null,"selectionLength":null,"textContent":null}})";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(probe.call(request("get_text_field_info")), empty);
    EXPECT_EQ(probe.call(request("get_screen_context")), R"({"ok":{"screenContext":null}})");

    AccessibilityBus bus;
    ASSERT_TRUE(bus.ready());
    auto notes = start_notes();
    ASSERT_TRUE(notes);
    // Past the recheck time, so up to 30 s of asking.
    const std::string field = ask_until(probe, "get_text_field_info", "textContent\":\"h", 300);
    EXPECT_EQ(field, R"({"ok":{"cursorPosition":9,"selectionLength":5,"textContent":"héllo 👋 world"}})");
}

TEST(AccessibilityQueries, APasswordFieldIsNeverRead) {
    PrivateDisplay display("1280x800x24", PrivateDisplay::WindowManager::Openbox);
    AccessibilityBus bus;
    ASSERT_TRUE(bus.ready());
    auto notes = start_notes({"--focus-password"});
    ASSERT_TRUE(notes);
    ProbeSession probe(ProbeEnv{{"DISPLAY", display.name()}});
    // Wait until the bus knows the window, then ask about the focused password field.
    (void)ask_until(probe, "get_screen_context", "[Window: Notes]");
    EXPECT_EQ(probe.call(request("get_text_field_info")),
              R"({"ok":{"cursorPosition":null,"selectionLength":null,"textContent":null}})");
    EXPECT_EQ(probe.call(request("get_selected_text")), R"({"ok":null})");
    std::string context = probe.call(request("get_screen_context"));
    EXPECT_EQ(context.find("hunter2"), std::string::npos) << context;
}

TEST(CurrentAppInfo, DescribesTheFocusedWindowsProgram) {
    PrivateDisplay display("1280x800x24", PrivateDisplay::WindowManager::Openbox);
    AccessibilityBus bus;
    auto notes = start_notes();
    ASSERT_TRUE(notes);
    ProbeSession probe(ProbeEnv{{"DISPLAY", display.name()}});
    std::string answer = ask_until(probe, "get_current_app_info", "notes_window");
    ASSERT_EQ(answer.rfind(R"({"ok":{"appId":"notes_window","appName":"notes_window","iconBase64":")", 0), 0u)
        << answer;
    EXPECT_NE(answer.find(R"(","isSelf":false}})"), std::string::npos);
    auto start_icon = answer.find("iconBase64\":\"") + 13;
    auto png = qorda::base64::decode(answer.substr(start_icon, answer.find('"', start_icon) - start_icon));
    ASSERT_TRUE(png.has_value());
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    ASSERT_TRUE(
        gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png->data()), png->size(), nullptr));
    ASSERT_TRUE(gdk_pixbuf_loader_close(loader, nullptr));
    GdkPixbuf* image = gdk_pixbuf_loader_get_pixbuf(loader);
    EXPECT_EQ(gdk_pixbuf_get_width(image), 128);
    EXPECT_EQ(gdk_pixbuf_get_height(image), 128);
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(image));
    // The window's own red icon, enlarged.
    const guchar* px = gdk_pixbuf_get_pixels(image) + 64 * gdk_pixbuf_get_rowstride(image) + 64 * 4;
    EXPECT_EQ(px[0], 0xc8);
    EXPECT_EQ(px[1], 0x0a);
    EXPECT_EQ(px[2], 0x14);
    g_object_unref(loader);

    // What the remote receiver records of where its text went. Asked on a thread of its own, whose
    // X connection closes with it, before the private display goes.
    std::thread([] {
        auto foreground = qorda::platform::read_foreground_window_info();
        EXPECT_EQ(foreground.class_name, "Notes_window");
        EXPECT_EQ(foreground.title, "Notes");
        EXPECT_TRUE(qorda::platform::a11y::check_focused_element_editable());
    }).join();
}

TEST(CurrentAppInfo, WithNothingFocusedTheReadEndsUnavailable) {
    PrivateDisplay display;  // no window manager and no window
    ProbeSession probe(ProbeEnv{{"DISPLAY", display.name()}});
    EXPECT_EQ(probe.call(request("get_current_app_info")),
              R"({"err":"Focused window information unavailable"})");
    ProbeSession no_display(ProbeEnv{{"DISPLAY", ":0.987"}});
    EXPECT_EQ(no_display.call(request("get_current_app_info")),
              R"({"err":"Failed to observe focused window: no display available"})");
}

// ---- a bus that never answers -------------------------------------------------------------------

int thread_count(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    return -1;
}

TEST(AccessibilityQueries, AStalledBusCostsEachQueryItsDeadlineAndNoThreads) {
    TempDir dir;
    // A socket that takes connections and never says a word.
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = (dir / "stalled").string();
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 128), 0);

    ProbeSession probe(ProbeEnv{{"AT_SPI_BUS_ADDRESS", "unix:path=" + path}});
    // One query first, so the threads every later one shares exist.
    std::string first = probe.call(request("get_text_field_info"), 10s);
    EXPECT_EQ(first, R"({"ok":{"cursorPosition":null,"selectionLength":null,"textContent":null}})");
    int baseline = thread_count(probe.pid());

    auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 50; ++i) probe.send(request(i % 2 ? "get_text_field_info" : "get_selected_text"));
    for (int i = 0; i < 50; ++i) EXPECT_NE(probe.next_answer(20s), "");
    // Fifty queries side by side, each bounded by about 2 s, on a pool of a few threads.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
    EXPECT_EQ(thread_count(probe.pid()), baseline);
    close(listener);
}

}  // namespace
