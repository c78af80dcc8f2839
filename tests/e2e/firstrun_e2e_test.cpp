// A first run in the real program: from a fresh HOME the main window is opened at the welcome page (the
// route no control leads to), and the onboarding is walked with the mouse and the keyboard to the
// tutorial, whose first practice dictation by the hotkey fills the practice field; Finish turns start at
// log-on on and shows the home page. A picture of every step is kept in build/test-artifacts/firstrun/.
#include <gtest/gtest.h>  // before the X headers, whose macros clash with it

#include "support/whole_program.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qorda::testing::WholeProgram;

namespace {

const fs::path kArtifacts = fs::path(QORDA_BINARY_DIR) / "test-artifacts" / "firstrun";

class FirstRun : public ::testing::Test {
protected:
    void TearDown() override {
        if (!HasFailure()) return;
        std::fprintf(stderr, "--- log:\n%s\n--- output:\n%s\n", program.log().c_str(),
                     qorda::testing::read_text(program.output_path()).c_str());
    }

    unsigned long main() const { return qorda::testing::main_window(program); }

    // The pixels of a region of the main window, to see it change.
    std::string region(unsigned x0, unsigned y0, unsigned x1, unsigned y1) const {
        std::string out;
        if (auto image = qorda::testing::capture(main()); image && image->width >= x1 && image->height >= y1)
            for (unsigned y = y0; y < y1; ++y)
                out.append(reinterpret_cast<const char*>(image->pixel(x0, y)), (x1 - x0) * 4);
        return out;
    }
    // The heading of an onboarding page, left column.
    std::string heading() const { return region(20, 200, 440, 420); }

    bool xdotool(const std::vector<std::string>& args) const {
        return qorda::testing::run_process("/usr/bin/xdotool", args, {}, 10s).exit_code == 0;
    }
    bool click(int x, int y) const {
        return xdotool({"mousemove", "--window", std::to_string(main()), std::to_string(x), std::to_string(y),
                        "click", "1"});
    }
    bool key(const std::string& name) const { return xdotool({"key", "--clearmodifiers", name}); }
    bool type(const std::string& text) const { return xdotool({"type", "--delay", "40", text}); }

    // Acts, then waits until the heading has changed and the page has come to rest.
    bool step(const std::function<bool()>& act, const std::string& picture) {
        const std::string before = heading();
        if (before.empty() || !act()) return false;
        const bool changed = qorda::testing::eventually(
            [&] {
                const std::string now = heading();
                return !now.empty() && now != before;
            },
            20s);
        // At rest: the same twice in a row. The transcription page's local form fills in after the page
        // is shown (the local server's devices and models), and the column's content is centred, so
        // its heading moves until then; the next step compares against the page at rest.
        std::string last = heading();
        qorda::testing::eventually(
            [&] {
                std::this_thread::sleep_for(500ms);
                std::string now = heading();
                const bool same = now == last;
                last = std::move(now);
                return same;
            },
            30s);
        std::this_thread::sleep_for(300ms);
        shoot(picture);
        return changed;
    }
    void shoot(const std::string& picture) {
        EXPECT_TRUE(qorda::testing::screenshot(kArtifacts / (picture + ".png"), main()));
    }

    WholeProgram program;
};

TEST_F(FirstRun, OnboardingIsWalkedToTheTutorialWhosePracticeDictationFillsTheField) {
    ASSERT_TRUE(program.display_ready());
    program.set_env("QORDA_MAIN_WINDOW_PATH", "/welcome");
    program.start();
    ASSERT_TRUE(program.wait_ready()) << "never armed";
    ASSERT_TRUE(qorda::testing::eventually([&] { return main() != 0; }, 30s))
        << "the main window is not on screen";
    std::this_thread::sleep_for(1500ms);
    shoot("0-welcome");

    // The welcome page by the keyboard: its first control is "Get started".
    ASSERT_TRUE(click(450, 30));
    ASSERT_TRUE(step([&] { return key("Tab") && key("Return"); }, "1-transcription")) << "Get started";
    // "Continue" sits at the foot of the left column.
    ASSERT_TRUE(step([&] { return click(400, 576); }, "2-post-processing"));
    ASSERT_TRUE(step([&] { return click(400, 576); }, "3-details"));
    // The name field has the focus.
    ASSERT_TRUE(type("Ann Lee"));
    ASSERT_TRUE(step([&] { return click(400, 576); }, "4-keybindings"));
    ASSERT_TRUE(step([&] { return click(400, 576); }, "5-mic-check")) << "It works";
    ASSERT_TRUE(program.wait_log("input device '", 20s)) << "the microphone test never opened the microphone";
    ASSERT_TRUE(step([&] { return click(785, 401); }, "6-tutorial")) << "Looks good";

    // The practice field of the chat mock-up, then one take by the hotkey.
    const std::string empty_field = region(500, 338, 858, 374);
    ASSERT_TRUE(qorda::testing::eventually([&] { return click(679, 356); }, 10s));
    std::this_thread::sleep_for(500ms);
    shoot("7-field-focused");
    // The microphone test opened the microphone too: this take's opening is the next one.
    const std::size_t take = program.log_count("Starting recording") + 1;
    const std::size_t opened = program.log_count("input device '") + 1;
    ASSERT_TRUE(WholeProgram::keys({"+ControlLeft", "+Space"}));
    const bool recording =
        program.wait_log("Starting recording", 20s, take) && program.wait_log("input device '", 20s, opened);
    const bool fed =
        recording && program.play(std::string(500 * 32, '\0') + qorda::testing::go_forward_audio(), 3500ms);
    WholeProgram::keys({"-Space", "-ControlLeft"});
    ASSERT_TRUE(fed) << "the take never started recording";
    ASSERT_TRUE(qorda::testing::eventually(
        [&] {
            const auto rows = program.history();
            return !rows.empty() && !rows.front().transcript.empty();
        },
        60s))
        << "no history row";
    EXPECT_EQ(program.history().front().transcript.find("go forward"), 0u)
        << program.history().front().transcript;
    ASSERT_TRUE(qorda::testing::eventually([&] { return region(500, 338, 858, 374) != empty_field; }, 20s))
        << "the practice field stayed empty";
    std::this_thread::sleep_for(800ms);
    shoot("8-practice-dictated");

    // "Continue" is on with text in the field: the e-mail step, typed by the keyboard; then Finish.
    ASSERT_TRUE(step([&] { return click(400, 576); }, "9-email"));
    ASSERT_TRUE(type("Thanks for yesterday."));
    std::this_thread::sleep_for(300ms);
    const fs::path autostart = program.root() / "config" / "autostart" / "Rarova.desktop";
    ASSERT_TRUE(click(400, 576)) << "Finish";
    EXPECT_TRUE(qorda::testing::eventually([&] { return fs::exists(autostart); }, 20s))
        << "start at log-on is off";
    // The home page, in the dashboard with its navigation.
    EXPECT_TRUE(qorda::testing::eventually([&] { return program.log_has("Finished onboarding"); }, 20s));
    std::this_thread::sleep_for(1500ms);
    shoot("10-home");
    EXPECT_TRUE(qorda::testing::open_page(program, "History"));
}

}  // namespace
