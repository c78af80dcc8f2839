// The keyboard-shortcuts and microphone dialogs of the real program under Xvfb: a new dictation hotkey
// captured in the dialog from the hardware-like keyboard starts and ends a take while the old one no
// longer does; the microphone dialog records the test daemon's microphone and shows its level. Pictures
// in build/test-artifacts/shortcuts/.
#include <gtest/gtest.h>  // before the X headers, whose macros clash with it

#include "db/sqlite.hpp"
#include "support/whole_program.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qorda::testing::WholeProgram;

namespace {

const fs::path kArtifacts = fs::path(QORDA_BINARY_DIR) / "test-artifacts" / "shortcuts";

// The stored hotkeys: action name and keys (the JSON list as stored).
std::vector<std::pair<std::string, std::string>> stored_hotkeys(const WholeProgram& program) {
    std::vector<std::pair<std::string, std::string>> out;
    auto db = qorda::db::Connection::open(program.data_dir() / "qorda.db", qorda::db::OpenMode::ReadOnly);
    if (!db) return out;
    auto rows = db->fetch_all("SELECT action_name, keys FROM hotkeys ORDER BY action_name");
    if (!rows) return out;
    for (const auto& r : *rows)
        out.emplace_back(r.text("action_name").value_or(""), r.text("keys").value_or(""));
    return out;
}

// What the main window shows in a band of rows, to see a dialog open or a level move.
std::string band(unsigned long window, unsigned top, unsigned bottom) {
    std::string out;
    if (auto image = qorda::testing::capture(window); image && image->height > bottom)
        for (unsigned y = top; y < bottom; ++y)
            out.append(reinterpret_cast<const char*>(image->pixel(0, y)), image->width * 4);
    return out;
}

// Moves the mouse over (x, y) of the main window, and lets what the hover changes settle.
bool hover(unsigned long window, int x, int y) {
    const bool moved = qorda::testing::run_process("/usr/bin/xdotool",
                                                   {"mousemove", "--window", std::to_string(window),
                                                    std::to_string(x), std::to_string(y)},
                                                   {}, std::chrono::seconds(10))
                           .exit_code == 0;
    std::this_thread::sleep_for(400ms);  // the hover's own transition
    return moved;
}

// Clicks the main window at (x, y), as a user's mouse does.
bool click_at(unsigned long window, int x, int y) {
    return hover(window, x, y) &&
           qorda::testing::run_process("/usr/bin/xdotool", {"click", "1"}, {}, std::chrono::seconds(10))
                   .exit_code == 0;
}

// Clicks at (x, y) and waits until the window shows something else.
bool click_and_see_change(unsigned long window, int x, int y) {
    if (!hover(window, x, y)) return false;
    const std::string before = band(window, 0, 600);
    return click_at(window, x, y) &&
           qorda::testing::eventually([&] { return band(window, 0, 600) != before; }, 20s);
}

// Waits until the window shows the same thing twice in a row, 300 ms apart: its transitions have ended.
bool settles(unsigned long window) {
    std::string last = band(window, 0, 600);
    return qorda::testing::eventually(
        [&] {
            std::this_thread::sleep_for(300ms);
            std::string now = band(window, 0, 600);
            const bool same = now == last;
            last = std::move(now);
            return same;
        },
        20s);
}

// Where the settings page's rows that open the dialogs stand in the main window: the microphone row
// second and the hotkey shortcuts row fourth of the general section, 49 px apart.
constexpr int kMicrophoneRowY = 270;
constexpr int kShortcutsRowY = 368;

// Where the microphone dialog's parts stand in the 900 x 610 window (as the page rig draws it).
constexpr int kMicrophoneSelectY = 194;
constexpr int kRecordX = 413, kRecordButtonY = 477;
constexpr unsigned kWaveTop = 348;

// Opens a dialog of the settings page by a click on its row at `y`, and waits until the window changed.
bool open_settings_row(const WholeProgram& program, int y) {
    const unsigned long main = qorda::testing::main_window(program);
    if (main == 0 || !qorda::testing::open_page(program, "Settings")) return false;
    const std::string before = band(main, 0, 600);
    if (!click_at(main, 560, y)) return false;
    const bool changed = qorda::testing::eventually([&] { return band(main, 0, 600) != before; }, 20s);
    // The dialog's own entrance, so what comes next meets it at rest.
    std::this_thread::sleep_for(500ms);
    return changed;
}

class Shortcuts : public ::testing::Test {
protected:
    void TearDown() override {
        if (!HasFailure()) return;
        std::fprintf(stderr, "--- log:\n%s\n--- output:\n%s\n--- field:\n%s\n", program.log().c_str(),
                     qorda::testing::read_text(program.output_path()).c_str(),
                     qorda::testing::read_text(program.root() / "field.err").c_str());
    }
    WholeProgram program{{.mic_description = "TestMicrophone"}};
};

TEST_F(Shortcuts, AHotkeySetInTheDialogDictatesAndTheOldOneNoLonger) {
    ASSERT_TRUE(program.display_ready());
    ASSERT_TRUE(program.pulse().ready());
    program.start();
    ASSERT_TRUE(program.wait_ready()) << "never armed";
    ASSERT_TRUE(qorda::testing::eventually([&] { return qorda::testing::main_window(program) != 0; }, 30s));
    const unsigned long main = qorda::testing::main_window(program);

    ASSERT_TRUE(open_settings_row(program, kShortcutsRowY)) << "the shortcuts dialog did not open";
    EXPECT_TRUE(qorda::testing::screenshot(kArtifacts / "shortcuts-dialog.png", main));
    // Tab reaches the dictation hotkey's field first; its focus starts the capture. Ctrl, Alt and D
    // go down one after another, and letting go of D ends the capture.
    ASSERT_TRUE(WholeProgram::keys({"Tab", "@300", "+ControlLeft", "@150", "+Alt", "@150", "+KeyD", "@300",
                                    "-KeyD", "@150", "-Alt", "-ControlLeft"}));
    std::vector<std::pair<std::string, std::string>> hotkeys;
    ASSERT_TRUE(qorda::testing::eventually(
        [&] {
            hotkeys = stored_hotkeys(program);
            return hotkeys.size() == 1 && hotkeys[0].second == R"(["ControlLeft","Alt","KeyD"])";
        },
        20s))
        << (hotkeys.empty() ? "no hotkey stored" : hotkeys[0].second);
    EXPECT_EQ(hotkeys[0].first, "dictate");
    EXPECT_TRUE(qorda::testing::screenshot(kArtifacts / "shortcuts-dialog-new-hotkey.png", main));
    ASSERT_TRUE(WholeProgram::keys({"Escape"}));

    // The new combination dictates into the focused field.
    program.field();
    ASSERT_TRUE(program.hold_field_focus()) << "the field never held the focus";
    const std::string audio = qorda::testing::go_forward_audio();
    ASSERT_TRUE(program.wait_takes_closed(0));
    ASSERT_TRUE(WholeProgram::keys({"+ControlLeft", "+Alt", "+KeyD"}));
    const bool fed = program.feed_take(audio, 3500ms, 1);
    WholeProgram::keys({"-KeyD", "-Alt", "-ControlLeft"});
    ASSERT_TRUE(fed) << "Ctrl+Alt+D started no recording";
    EXPECT_EQ(program.wait_field_text(40s), "go forward ten meters ");

    // The old one no longer does: after Ctrl+Space, the next take by Ctrl+Alt+D is the second
    // recording of the run, and its words are the only ones added.
    ASSERT_TRUE(program.wait_takes_closed(1));
    program.clear_field();
    ASSERT_TRUE(WholeProgram::keys({"+ControlLeft", "+Space", "@800", "-Space", "-ControlLeft"}));
    ASSERT_TRUE(WholeProgram::keys({"+ControlLeft", "+Alt", "+KeyD"}));
    const bool fed_again = program.feed_take(audio, 3500ms, 2);
    WholeProgram::keys({"-KeyD", "-Alt", "-ControlLeft"});
    ASSERT_TRUE(fed_again);
    EXPECT_EQ(program.wait_field_text(40s), "go forward ten meters ");
    EXPECT_EQ(program.log_count("Starting recording"), 2u);
}

TEST_F(Shortcuts, TheMicrophoneDialogRecordsTheChosenMicrophoneAndShowsItsLevel) {
    ASSERT_TRUE(program.display_ready());
    ASSERT_TRUE(program.pulse().ready());
    program.start();
    ASSERT_TRUE(program.wait_ready()) << "never armed";
    ASSERT_TRUE(qorda::testing::eventually([&] { return qorda::testing::main_window(program) != 0; }, 30s));
    const unsigned long main = qorda::testing::main_window(program);
    ASSERT_TRUE(open_settings_row(program, kMicrophoneRowY)) << "the microphone dialog did not open";

    // The select lists the daemon's microphone after "Automatic": open it, step down to it, take it.
    ASSERT_TRUE(click_and_see_change(main, 450, kMicrophoneSelectY)) << "the select did not open";
    EXPECT_TRUE(qorda::testing::screenshot(kArtifacts / "microphone-list.png", main));
    const std::string open_list = band(main, 0, 600);
    ASSERT_TRUE(WholeProgram::keys({"DownArrow", "@150", "Return"}));
    ASSERT_TRUE(qorda::testing::eventually([&] { return band(main, 0, 600) != open_list; }, 20s));

    // A test of it: the recorder opens that device, and the level moves while the pipe carries speech.
    ASSERT_TRUE(click_at(main, kRecordX, kRecordButtonY));
    ASSERT_TRUE(program.wait_log("using preferred input device 'TestMicrophone'", 20s));
    const std::string at_rest = band(main, kWaveTop, kWaveTop + 96);
    std::thread feeder([&] { program.play(qorda::testing::go_forward_audio(), 3000ms); });
    std::string first;
    const bool moved = qorda::testing::eventually(
        [&] {
            const std::string now = band(main, kWaveTop, kWaveTop + 96);
            if (first.empty() && now != at_rest) first = now;
            return !first.empty() && now != first;
        },
        10s);
    EXPECT_TRUE(qorda::testing::screenshot(kArtifacts / "microphone-level.png", main));
    feeder.join();
    EXPECT_TRUE(moved) << "the level stood still while the microphone heard speech";
    EXPECT_TRUE(click_and_see_change(main, kRecordX, kRecordButtonY)) << "Finish changed nothing";
    EXPECT_TRUE(settles(main));
    EXPECT_TRUE(qorda::testing::screenshot(kArtifacts / "microphone-recorded.png", main));
    const std::string recorded = band(main, 500, 600);

    // A test while the pipe carries nothing: no audio heard.
    ASSERT_TRUE(click_at(main, kRecordX, kRecordButtonY));
    ASSERT_TRUE(program.wait_log("using preferred input device 'TestMicrophone'", 20s, 2));
    // A user's moment of silence before Finish.
    std::this_thread::sleep_for(800ms);
    EXPECT_TRUE(click_and_see_change(main, kRecordX, kRecordButtonY)) << "Finish changed nothing";
    EXPECT_TRUE(settles(main));
    EXPECT_TRUE(qorda::testing::screenshot(kArtifacts / "microphone-silence.png", main));
    // The message under the buttons ("We didn't detect any audio. ...") where the recorded test had none.
    EXPECT_NE(band(main, 500, 600), recorded);
}

}  // namespace
