// The real keyboard child and the real paste under a private display with openbox: hotkeys pressed
// on a hardware-like keyboard, a focused GTK text field, and the clipboard.
#include <gtest/gtest.h>  // before the X headers, whose macros clash with it

#include "platform/clipboard.hpp"
#include "platform/text_insertion.hpp"
#include "private_display.hpp"
#include "support/hardware_keys.hpp"
#include "support/process.hpp"
#include "support/session.hpp"

#include <thread>

namespace fs = std::filesystem;
using qorda::testing::keep_focus;
using qorda::testing::Session;
using qorda::testing::TempDir;

namespace {

const fs::path kProbe = fs::path(QORDA_BINARY_DIR) / "qorda-probe";
const fs::path kField = fs::path(QORDA_BINARY_DIR) / "tests" / "qorda-test-textfield";

class Desktop : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(display_.ok());
        // The clipboard's own threads keep their connections until the process ends, after the
        // private display has gone: those threads end quietly, the main one fails the test.
        XSetIOErrorHandler([](Display*) -> int {
            if (getpid() == gettid()) std::_Exit(1);
            pthread_exit(nullptr);
        });
    }
    void TearDown() override {
        if (HasFailure())
            std::fprintf(stderr, "--- probe:\n%s\n--- field:\n%s\n",
                         qorda::testing::read_text(dir_ / "probe.err").c_str(),
                         qorda::testing::read_text(dir_ / "field.err").c_str());
    }

    // The text field, focused, with this window class.
    std::unique_ptr<Session> open_field(const std::string& wm_class = "Qorda-test") {
        auto field = std::make_unique<Session>(kField, std::vector<std::string>{wm_class},
                                               std::map<std::string, std::optional<std::string>>{},
                                               dir_ / "field.err");
        EXPECT_TRUE(field->wait_for([](const std::string& l) { return l == R"({"ready":true})"; }))
            << "field never focused";
        EXPECT_TRUE(keep_focus(*field)) << "field lost the focus";
        return field;
    }

    std::unique_ptr<Session> open_probe() {
        fs::create_directories(dir_.path() / "home");
        return std::make_unique<Session>(kProbe, std::vector<std::string>{},
                                         std::map<std::string, std::optional<std::string>>{
                                             {"HOME", (dir_ / "home").string()},
                                             {"XDG_DATA_HOME", (dir_ / "home/.local/share").string()},
                                             {"QORDA_DEBUG_KEYS", "1"}},
                                         dir_ / "probe.err");
    }

    static std::string call(Session& probe, const std::string& request) {
        probe.send(request);
        return probe.wait_for([](const std::string& l) { return !l.starts_with(R"({"event")"); })
            .value_or("<none>");
    }

    static std::string field_text(Session& field) {
        field.send("text");
        auto line = field.wait_for([](const std::string& l) { return l.starts_with(R"({"text":)"); },
                                   std::chrono::seconds(5));
        return line ? line->substr(9, line->size() - 11) : "<none>";
    }

    // Polls until the field's text equals `want`; the last text read.
    static std::string wait_field_text(Session& field, const std::string& want) {
        std::string text;
        for (int i = 0; i < 200; ++i) {
            text = field_text(field);
            if (text == want || text == "<none>") break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return text;
    }

    // Waits until the child says it has set its grabs for `combos` combinations.
    bool wait_grabs(std::size_t combos) {
        const std::string want = "[keys] Grabs set for " + std::to_string(combos) + " combinations";
        for (int i = 0; i < 400; ++i) {
            if (qorda::testing::read_text(dir_ / "probe.err").find(want) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }

    static std::string clipboard_when(const std::string& want) {
        std::string got;
        for (int i = 0; i < 200; ++i) {
            got = qorda::platform::clipboard::read_text().value_or("<none>");
            if (got == want) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return got;
    }

    qorda::testing::PrivateDisplay display_{"1280x800x24",
                                            qorda::testing::PrivateDisplay::WindowManager::Openbox};
    TempDir dir_;
};

const char* kHeldBoth = R"({"event":"keys_held","payload":{"keys":["ControlLeft","Space"]}})";
const char* kHeldA = R"({"event":"keys_held","payload":{"keys":["KeyA"]}})";

bool field_got(const Session& field, const std::string& key) {
    for (const auto& l : field.lines())
        if (l.find(R"({"key":")" + key + "\"") != std::string::npos) return true;
    return false;
}

// What the field printed, for a failure's report.
std::string field_lines(const Session& field) {
    std::string all;
    for (const auto& l : field.lines()) all += l + "\n";
    return all;
}

// Ctrl+Space, then (once the listener has seen every key up) A.
void press_ctrl_space_then_a(Session& probe, Session& field) {
    ASSERT_TRUE(keep_focus(field)) << "field lost the focus";
    qorda::testing::HardwareKeyboard keys;
    ASSERT_TRUE(keys.ok());
    for (const char* step : {"+ControlLeft", "+Space", "-Space", "-ControlLeft"})
        ASSERT_TRUE(keys.key(step + 1, step[0] == '+'));
    ASSERT_TRUE(probe.wait_for(
        [](const std::string& l) { return l == R"({"event":"keys_held","payload":{"keys":[]}})"; }));
    ASSERT_TRUE(keys.press("KeyA") && keys.release("KeyA"));
}

}  // namespace

TEST_F(Desktop, HeldCombinationIsReportedAndSwallowed) {
    auto field = open_field();
    auto probe = open_probe();
    EXPECT_EQ(call(*probe, R"({"cmd":"start_key_listener","args":{}})"), R"({"ok":null})");
    EXPECT_EQ(call(*probe, R"({"cmd":"sync_hotkey_combos","args":{"combos":[["ControlLeft","Space"]]}})"),
              R"({"ok":null})");
    ASSERT_TRUE(wait_grabs(1));
    press_ctrl_space_then_a(*probe, *field);
    EXPECT_NE(std::find(probe->lines().begin(), probe->lines().end(), kHeldBoth), probe->lines().end());
    EXPECT_TRUE(probe->wait_for([](const std::string& l) { return l == kHeldA; }));
    // The field saw Control and the A after the chord, never the space.
    ASSERT_TRUE(field->wait_for([](const std::string& l) { return l.starts_with(R"({"key":"a")"); }))
        << field_lines(*field);
    EXPECT_TRUE(field_got(*field, "Control_L"));
    EXPECT_FALSE(field_got(*field, "space"));
    EXPECT_EQ(call(*probe, R"({"cmd":"stop_key_listener","args":{}})"), R"({"ok":null})");
}

TEST_F(Desktop, WithoutCombinationTheKeysReachTheField) {
    auto field = open_field();
    auto probe = open_probe();
    EXPECT_EQ(call(*probe, R"({"cmd":"start_key_listener","args":{}})"), R"({"ok":null})");
    ASSERT_TRUE(wait_grabs(0));
    press_ctrl_space_then_a(*probe, *field);
    EXPECT_NE(std::find(probe->lines().begin(), probe->lines().end(), kHeldBoth), probe->lines().end());
    ASSERT_TRUE(field->wait_for([](const std::string& l) { return l.starts_with(R"({"key":"a")"); }))
        << field_lines(*field);
    EXPECT_TRUE(field_got(*field, "space"));
}

TEST_F(Desktop, PasteFillsTheFieldAndGivesTheClipboardBack) {
    auto field = open_field();
    auto probe = open_probe();
    EXPECT_EQ(call(*probe, R"({"cmd":"start_key_listener","args":{}})"), R"({"ok":null})");
    ASSERT_TRUE(wait_grabs(0));
    ASSERT_TRUE(qorda::platform::clipboard::write_text("before"));
    EXPECT_EQ(call(*probe, R"({"cmd":"paste","args":{"text":"hello"}})"), R"({"ok":null})");
    EXPECT_EQ(wait_field_text(*field, "hello"), "hello");
    EXPECT_EQ(clipboard_when("before"), "before");
    // The paste keys were ours: none of them became a held key.
    EXPECT_EQ(call(*probe, R"({"cmd":"stop_key_listener","args":{}})"), R"({"ok":null})");
    for (const auto& l : probe->lines())
        if (l.starts_with(R"({"event":"keys_held")"))
            EXPECT_EQ(l, R"({"event":"keys_held","payload":{"keys":[]}})");
    EXPECT_NE(qorda::testing::read_text(dir_ / "probe.err")
                  .find("Ignoring injected event (scan_code=0): Press KeyV"),
              std::string::npos);
}

TEST_F(Desktop, ModifiersStillHeldAreReleasedBeforeThePaste) {
    auto field = open_field();
    auto probe = open_probe();
    qorda::testing::HardwareKeyboard keys;
    ASSERT_TRUE(keys.ok());
    // The user still holds two modifiers of their own when the text comes: neither may join the paste.
    ASSERT_TRUE(keys.press("ShiftLeft") && keys.press("ControlRight"));
    EXPECT_EQ(call(*probe, R"({"cmd":"paste","args":{"text":"hello"}})"), R"({"ok":null})");
    EXPECT_EQ(wait_field_text(*field, "hello"), "hello");
    const auto& lines = field->lines();
    const auto v = std::find_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.starts_with(R"({"key":"v")"); });
    ASSERT_NE(v, lines.end()) << field_lines(*field);
    EXPECT_EQ(*v, R"({"key":"v","ctrl":true,"shift":false})");
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    char down[32];
    XQueryKeymap(d, down);
    XCloseDisplay(d);
    for (unsigned kc :
         {*qorda::testing::hardware_keycode("ShiftLeft"), *qorda::testing::hardware_keycode("ControlRight")})
        EXPECT_EQ(down[kc / 8] & (1 << (kc % 8)), 0) << "keycode " << kc << " is still down";
    (void)keys.release("ShiftLeft");
    (void)keys.release("ControlRight");
}

TEST_F(Desktop, LongTextArrivesWholeAndOverlappingPastesKeepTheClipboard) {
    auto field = open_field();
    auto probe = open_probe();
    ASSERT_TRUE(qorda::platform::clipboard::write_text("before"));
    std::string text;
    for (int i = 0; text.size() < 2000; ++i) text += "word" + std::to_string(i % 7) + " ";
    text.resize(2000);
    EXPECT_EQ(call(*probe, R"({"cmd":"paste","args":{"text":")" + text + R"("}})"), R"({"ok":null})");
    // A second paste within the first one's restore delay.
    EXPECT_EQ(call(*probe, R"({"cmd":"paste","args":{"text":"!"}})"), R"({"ok":null})");
    EXPECT_EQ(wait_field_text(*field, text + "!"), text + "!");
    EXPECT_EQ(clipboard_when("before"), "before");
    EXPECT_NE(qorda::testing::read_text(dir_ / "probe.err").find("pasting in 5 chunks"), std::string::npos);
}

TEST_F(Desktop, TerminalWindowsGetCtrlShiftV) {
    auto field = open_field("kitty");
    auto probe = open_probe();
    EXPECT_EQ(call(*probe, R"({"cmd":"paste","args":{"text":"ls"}})"), R"({"ok":null})");
    auto v = field->wait_for([](const std::string& l) { return l.starts_with(R"({"key":"v")"); });
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, R"({"key":"v","ctrl":true,"shift":true})");
}

TEST_F(Desktop, TypingFallbackTypesEveryCharacterWhole) {
    auto field = open_field();
    auto& backend = qorda::platform::input::system_insertion_backend();
    const std::u32string text = U"a\u00e9\u20ac\U0001F600 z";
    // On a thread of its own, as on the blocking pool: its X connection closes with it.
    std::thread([&] {
        for (char32_t c : text) backend.type_character(c);
    }).join();
    EXPECT_EQ(wait_field_text(*field, "a\u00e9\u20ac\U0001F600 z"), "a\u00e9\u20ac\U0001F600 z");
}
