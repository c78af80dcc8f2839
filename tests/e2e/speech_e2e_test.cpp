// The transcription and translation pages in the real program under Xvfb: translation turned on from
// its page lands in the stored preferences with English as the target; the local model sizes that this
// build does not ship show the server's own refusal when a download is asked for, the choice stays on
// the shipped size, and the next hotkey take is transcribed with it. Pictures of both pages are kept in
// build/test-artifacts/pages/.
#include <gtest/gtest.h>  // before the X headers, whose macros clash with it

#include "db/sqlite.hpp"
#include "support/whole_program.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qorda::testing::WholeProgram;

namespace {

const fs::path kArtifacts = fs::path(QORDA_BINARY_DIR) / "test-artifacts" / "pages";

class Speech : public ::testing::Test {
protected:
    void TearDown() override {
        if (!HasFailure()) return;
        std::fprintf(stderr, "--- log:\n%s\n--- output:\n%s\n", program.log().c_str(),
                     qorda::testing::read_text(program.output_path()).c_str());
    }

    // The stored translation switch and target ("<null>" for no target), or nothing while no row exists.
    std::optional<std::pair<std::int64_t, std::string>> stored_translation() const {
        auto db = qorda::db::Connection::open(program.data_dir() / "qorda.db", qorda::db::OpenMode::ReadOnly);
        if (!db) return std::nullopt;
        auto rows =
            db->fetch_all("SELECT translation_enabled, translation_target_language FROM user_preferences");
        if (!rows || rows->empty()) return std::nullopt;
        const auto& r = rows->front();
        return std::make_pair(
            r.optional_integer("translation_enabled").value_or(std::nullopt).value_or(-1),
            r.optional_text("translation_target_language").value_or(std::nullopt).value_or("<null>"));
    }

    // A click at a point of the main window (the web view fills it below the navigation's top).
    bool click(unsigned long window, int x, int y) const {
        return qorda::testing::run_process("/usr/bin/xdotool",
                                           {"mousemove", "--window", std::to_string(window),
                                            std::to_string(x), std::to_string(y), "click", "1"},
                                           {}, 10s)
                   .exit_code == 0;
    }

    WholeProgram program;
};

TEST_F(Speech, TranslationAndLocalModelChoicesMadeOnThePagesHoldForTheNextTake) {
    ASSERT_TRUE(program.display_ready());
    ASSERT_TRUE(program.pulse().ready());
    program.start();
    ASSERT_TRUE(program.wait_ready()) << "never armed";
    const unsigned long main = qorda::testing::main_window(program);
    ASSERT_NE(main, 0u) << "the main window is not on screen";

    // Translation: the switch of "Translate my dictation" (at the right of its row) turns it on, and
    // with no target stored the page stores English.
    // The page shows the stored preferences once the start-up loads are in.
    ASSERT_TRUE(program.wait_log("Initial data load complete", 60s));
    ASSERT_TRUE(qorda::testing::open_page(program, "Translation"));
    ASSERT_TRUE(click(main, 823, 290));
    std::optional<std::pair<std::int64_t, std::string>> translation;
    EXPECT_TRUE(qorda::testing::eventually(
        [&] { return (translation = stored_translation()) && translation->first == 1; }, 20s));
    if (!translation || translation->first != 1)
        qorda::testing::screenshot(kArtifacts / "translation-not-stored-real-window.png", main);
    ASSERT_TRUE(translation);
    EXPECT_EQ(translation->second, "en");
    std::this_thread::sleep_for(500ms);  // the switch's own transition, so the picture shows it at rest
    EXPECT_TRUE(qorda::testing::screenshot(kArtifacts / "translation-real-window.png", main));

    // Local models: the page asks the real servers for their devices and the sizes' statuses.
    ASSERT_TRUE(qorda::testing::open_page(program, "Transcription"));
    ASSERT_TRUE(program.wait_log("Local devices loaded (cpu", 90s));
    EXPECT_TRUE(program.wait_log("Local model statuses loaded (downloaded: tiny)", 60s));
    // A click on the model size select opens its menu on the press, and the release lands on the
    // entry now under the pointer, "Whisper Base (148 MB)", which is refused as not downloaded (the
    // choice stays "tiny", checked below). The select keeps the focus: Down opens the menu again.
    ASSERT_TRUE(click(main, 560, 372));
    std::this_thread::sleep_for(1000ms);
    EXPECT_TRUE(qorda::testing::screenshot(kArtifacts / "transcription-refused-real-window.png", main));
    ASSERT_EQ(qorda::testing::run_process("/usr/bin/xdotool", {"key", "Down"}, {}, 10s).exit_code, 0);
    std::this_thread::sleep_for(700ms);  // the menu's opening transition
    EXPECT_TRUE(qorda::testing::screenshot(kArtifacts / "local-models-real-window.png", main));
    // The "Download" button of "Whisper Base (148 MB)" in the menu (the page's scroll bar takes the
    // window's right edge).
    ASSERT_TRUE(click(main, 778, 363));
    EXPECT_TRUE(program.wait_log("Failed to download local model 'base'", 30s));
    EXPECT_TRUE(program.log_has("the 'base' model is not available"));
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(qorda::testing::screenshot(kArtifacts / "transcription-real-window.png", main));
    // A click beside the menu closes it.
    ASSERT_TRUE(click(main, 110, 460));

    // The choice stayed on the shipped size, and the next take is transcribed with it.
    const auto state = program.agent_api("GET", "/v1/state");
    EXPECT_EQ(state.status, 200);
    EXPECT_NE(state.body.find(R"("mode":"local","apiKeyId":null,"device":"cpu","modelSize":"tiny")"),
              std::string::npos)
        << state.body;
    program.field();
    ASSERT_TRUE(program.hold_field_focus()) << "the field never held the focus";
    ASSERT_TRUE(program.dictate_by_hotkey(qorda::testing::go_forward_audio(), 3500ms, 1))
        << "the recording never started";
    // Translating English into English is no translation: the words arrive as spoken.
    EXPECT_EQ(program.wait_field_text(60s), "go forward ten meters ");

    // Back on the translation page, the stored choice shows with its target.
    const bool reopened = qorda::testing::open_page(program, "Translation");
    if (!reopened) qorda::testing::screenshot(kArtifacts / "translation-not-reopened-real-window.png", main);
    ASSERT_TRUE(reopened);
    EXPECT_TRUE(qorda::testing::screenshot(kArtifacts / "translation-after-take-real-window.png", main));
}

}  // namespace
