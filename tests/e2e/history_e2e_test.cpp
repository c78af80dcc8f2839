// The history page of the real program: two hotkey takes from a fresh HOME, then the page opened from
// the main window's navigation lists both, newest first, and the details dialog of the newest plays its
// recording. Pictures of the page are kept in build/test-artifacts/history/.
#include <gtest/gtest.h>  // before the X headers, whose macros clash with it

#include "support/whole_program.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qorda::testing::WholeProgram;

namespace {

const fs::path kArtifacts = fs::path(QORDA_BINARY_DIR) / "test-artifacts" / "history";

// Where a user clicks in the main window (900 x 610, the page fills it): the details button of the
// first row, and the play button of the details dialog's player. tests/pages/history.test.ts holds
// both points against the page's layout with two takes of today.
constexpr int kDetailsX = 722, kDetailsY = 226;
constexpr int kPlayX = 189, kPlayY = 128;

bool click(unsigned long window, int x, int y) {
    return qorda::testing::run_process("/usr/bin/xdotool",
                                       {"mousemove", "--window", std::to_string(window), std::to_string(x),
                                        std::to_string(y), "click", "1"},
                                       {}, std::chrono::seconds(10))
               .exit_code == 0;
}

// The window's pixels, once they differ from `before` and then hold still for longer than a dialog's
// entrance (225 ms): a dialog opened by a click has come in. Two equal looks alone are not enough: a
// busy machine can draw two equal frames in the middle of the entrance.
bool wait_changed_and_still(unsigned long window, const std::string& before) {
    std::string last;
    auto last_since = std::chrono::steady_clock::now();
    return qorda::testing::eventually(
        [&] {
            const auto image = qorda::testing::capture(window);
            const auto now = std::chrono::steady_clock::now();
            if (!image || image->rgba == before) return false;
            if (image->rgba != last) {
                last = image->rgba;
                last_since = now;
                return false;
            }
            return now - last_since >= 400ms;
        },
        20s);
}

class History : public ::testing::Test {
protected:
    void TearDown() override {
        if (!HasFailure()) return;
        std::fprintf(stderr, "--- log:\n%s\n--- output:\n%s\n--- field:\n%s\n", program.log().c_str(),
                     qorda::testing::read_text(program.output_path()).c_str(),
                     qorda::testing::read_text(program.root() / "field.err").c_str());
    }
    WholeProgram program;
};

TEST_F(History, TwoTakesAreListedNewestFirstAndTheDetailsDialogPlaysTheRecording) {
    ASSERT_TRUE(program.display_ready());
    ASSERT_TRUE(program.pulse().ready());
    program.start();
    ASSERT_TRUE(program.wait_ready()) << "never armed";
    program.field();
    ASSERT_TRUE(program.hold_field_focus()) << "the field never held the focus";

    const std::string audio = qorda::testing::go_forward_audio();
    ASSERT_TRUE(program.dictate_by_hotkey(audio, 3500ms, 1)) << "the first recording never started";
    EXPECT_EQ(program.wait_field_text(40s), "go forward ten meters ");
    ASSERT_TRUE(program.hold_field_focus());
    ASSERT_TRUE(program.dictate_by_hotkey(audio, 3500ms, 2)) << "the second recording never started";

    // Both rows completed (each is written before its words arrive and completed after the paste).
    std::vector<WholeProgram::HistoryRow> rows;
    ASSERT_TRUE(qorda::testing::eventually(
        [&] {
            rows = program.history();
            return rows.size() == 2 && !rows[0].transcript.empty() && !rows[1].transcript.empty();
        },
        60s));
    EXPECT_EQ(rows[0].transcript, "go forward ten meters");
    EXPECT_EQ(rows[1].transcript, "go forward ten meters");
    ASSERT_TRUE(rows[0].audio_path && rows[1].audio_path);

    const unsigned long main = qorda::testing::main_window(program);
    ASSERT_NE(main, 0u) << "the main window is not on screen";
    ASSERT_TRUE(qorda::testing::open_page(program, "History"))
        << "the main window did not change after the click on History";
    // The page's load, as it logs it: both rows and the count.
    EXPECT_TRUE(program.wait_log("History loaded 2 of 2 transcriptions", 20s));
    EXPECT_TRUE(qorda::testing::screenshot(kArtifacts / "history-two-takes.png", main));

    // The first row's details, then its player: the recording that plays is the newest take's.
    const auto page = qorda::testing::capture(main);
    ASSERT_TRUE(page);
    ASSERT_TRUE(click(main, kDetailsX, kDetailsY));
    ASSERT_TRUE(wait_changed_and_still(main, page->rgba))
        << "no dialog came in after the click on the details";
    // Should the click still land before the player takes it (a web process stalled for longer than
    // the wait), a player that shows nothing after a while is clicked once more (a click that did
    // start the recording logs its line all the same).
    const std::string playing = "Playing recording " + rows[0].id;
    ASSERT_TRUE(click(main, kPlayX, kPlayY));
    if (!program.wait_log(playing, 10s)) ASSERT_TRUE(click(main, kPlayX, kPlayY));
    EXPECT_TRUE(program.wait_log(playing, 20s)) << "the details dialog's player never reached playing";
    EXPECT_FALSE(program.log_has("Failed to toggle audio playback"));
    EXPECT_TRUE(qorda::testing::screenshot(kArtifacts / "history-details-playing.png", main));
}

}  // namespace
