// The whole dictation as a user lives it: the real program from a fresh HOME, Ctrl+Space held on a
// hardware-like keyboard while the microphone hears "go forward ten meters", the words pasted into
// the focused field, the user's clipboard given back, the take stored with its recording.
#include <gtest/gtest.h>  // before the X headers, whose macros clash with it

#include "support/whole_program.hpp"
#include "utils/wav.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qorda::testing::WholeProgram;

namespace {

const fs::path kArtifacts = fs::path(QORDA_BINARY_DIR) / "test-artifacts" / "dictation";

class Dictation : public ::testing::Test {
protected:
    void TearDown() override {
        if (!HasFailure()) return;
        std::fprintf(stderr, "--- log:\n%s\n--- output:\n%s\n--- field:\n%s\n", program.log().c_str(),
                     qorda::testing::read_text(program.output_path()).c_str(),
                     qorda::testing::read_text(program.root() / "field.err").c_str());
    }
    WholeProgram program;
};

TEST_F(Dictation, HotkeyTakeFromAFreshHomeIsPastedStoredAndGivesTheClipboardBack) {
    ASSERT_TRUE(program.pulse().ready());
    program.start();
    ASSERT_TRUE(program.wait_ready()) << "never armed";
    program.field();
    ASSERT_TRUE(qorda::platform::clipboard::write_text("before"));

    const std::string audio = qorda::testing::go_forward_audio();
    bool shot = false;
    ASSERT_TRUE(program.dictate_by_hotkey(audio, 3500ms, 1, [&] {
        std::this_thread::sleep_for(1500ms);
        shot = qorda::testing::screenshot(kArtifacts / "pill-recording.png", program.window_of_size(256, 96));
    })) << "the recording never started";
    EXPECT_TRUE(shot);
    // The local server's words; the paste ends with a space, so the next take does not run on.
    EXPECT_EQ(program.wait_field_text(15s), "go forward ten meters ");
    EXPECT_TRUE(program.log_has("Starting recording (mic=default)"));

    // The user's clipboard comes back once the paste is done.
    std::string clipboard;
    EXPECT_TRUE(qorda::testing::eventually(
        [&] { return (clipboard = qorda::platform::clipboard::read_text().value_or("<none>")) == "before"; },
        10s))
        << clipboard;

    // One history row with the transcript and a WAV as long as the recording.
    std::vector<WholeProgram::HistoryRow> rows;
    ASSERT_TRUE(qorda::testing::eventually([&] { return !(rows = program.history()).empty(); }, 10s));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].transcript, "go forward ten meters");
    ASSERT_TRUE(rows[0].audio_path);
    const fs::path wav = *rows[0].audio_path;
    EXPECT_EQ(wav.parent_path(), program.data_dir() / "transcription-audio");
    auto decoded = qorda::wav::load_wav_samples(wav);
    ASSERT_TRUE(decoded) << wav;
    const double seconds = static_cast<double>(decoded->samples.size()) / decoded->sample_rate;
    // 3.5 s were fed once the microphone was open; the stop may lose or add a chunk of 100 ms.
    EXPECT_NEAR(seconds, 3.5, 0.35);
    EXPECT_NEAR(static_cast<double>(rows[0].audio_duration_ms), seconds * 1000, 2);

    // The pill: recording, then loading, then idle.
    EXPECT_TRUE(qorda::testing::eventually([&] { return program.phases().size() >= 3; }, 10s));
    EXPECT_EQ(program.phases(), (std::vector<std::string>{"recording", "loading", "idle"}));
}

}  // namespace
