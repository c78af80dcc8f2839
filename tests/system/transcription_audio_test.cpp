// Recordings of the history: naming, saving, durations, and the delete that stays inside the
// managed directory even through symbolic links.
#include "system/transcription_audio.hpp"

#include "../support/process.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace qorda::testing;
namespace sys = qorda::system;

// A data directory of the test's own.
struct DataHome {
    TempDir root;
    // The variable holds for the whole process, so each test that touches the disk makes its own
    // `DataHome` before the first call into the code under test.
    DataHome() { setenv("XDG_DATA_HOME", root.path().c_str(), 1); }
    std::filesystem::path managed() const {
        return root.path() / "com.qorda.desktop" / "transcription-audio";
    }
};

TEST(TranscriptionAudio, FileNamesKeepOnlySafeCharacters) {
    // Unsafe characters are dropped, not replaced: "abc/../x" loses its slashes and dots and
    // becomes "abcx". Both bytes of the accented letter go. If nothing is left, a fixed name takes
    // over.
    const std::pair<const char*, const char*> cases[] = {
        {"abc/../x", "abcx.wav"},       {"", "transcription.wav"},  {"!!!", "transcription.wav"},
        {"9f1c-AB_7", "9f1c-AB_7.wav"}, {"..\\..\\etc", "etc.wav"}, {"caf\xc3\xa9", "caf.wav"},
    };
    for (const auto& [id, name] : cases) EXPECT_EQ(sys::transcription_audio_file_name(id), name) << id;
}

TEST(TranscriptionAudio, SaveWritesTheFileAndItsDuration) {
    DataHome home;
    auto saved = sys::save_transcription_audio("t-1", std::vector<float>(16000, 0.1f), 16000);
    ASSERT_TRUE(saved) << saved.error().text;
    EXPECT_EQ(saved->file_path, (home.managed() / "t-1.wav").string());
    EXPECT_EQ(saved->duration_ms, 1000);
    // A 44-byte WAV header and 16000 samples of 2 bytes each: 44 + 32000 = 32044.
    EXPECT_EQ(std::filesystem::file_size(saved->file_path), 32044u);

    auto one = sys::save_transcription_audio("t-2", std::vector<float>{0.1f}, 16000);
    ASSERT_TRUE(one);
    // One sample at 16000 Hz lasts 0.0625 ms, which rounds to 0; the file is saved all the same.
    EXPECT_EQ(one->duration_ms, 0);
    EXPECT_EQ(sys::audio_duration_ms(8, 16000), 1);  // 0.5 ms rounds away from zero
}

TEST(TranscriptionAudio, SavingTheSameIdTwiceKeepsOnlyTheSecond) {
    DataHome home;
    ASSERT_TRUE(sys::save_transcription_audio("x", std::vector<float>(10, 0.5f), 16000));
    // Shorter than the first and at another rate, so any remains of the first recording would show
    // in the sample count or the rate.
    ASSERT_TRUE(sys::save_transcription_audio("x", std::vector<float>(3, -0.5f), 8000));
    auto back = qorda::wav::load_wav_samples(home.managed() / "x.wav");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->samples.size(), 3u);
    EXPECT_EQ(back->sample_rate, 8000u);
    // A single entry in the folder also means that saving leaves no temporary file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.managed()), {}), 1);
}

TEST(TranscriptionAudio, SaveRefusals) {
    DataHome home;
    // Both arguments are wrong here; the error shows that the empty buffer is checked before the
    // rate.
    auto empty = sys::save_transcription_audio("a", {}, 0);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().text, "Cannot persist empty audio buffer");
    EXPECT_EQ(empty.error().kind, qorda::IoErrorKind::InvalidInput);
    auto no_rate = sys::save_transcription_audio("a", std::vector<float>{0.1f}, 0);
    ASSERT_FALSE(no_rate);
    EXPECT_EQ(no_rate.error().text, "Audio sample rate must be greater than zero");
    EXPECT_FALSE(std::filesystem::exists(home.managed() / "a.wav"));
}

TEST(TranscriptionAudio, ContainmentIsTextual) {
    // No such files need to exist, since only the text of the path is judged. Dot segments are
    // resolved and a backslash counts as a separator. Whole components are compared, so "/d/mx" is
    // not inside "/d/m", and a relative path is not inside an absolute one.
    const struct {
        const char* path;
        bool inside;
    } cases[] = {
        {"/d/m/a.wav", true},     {"/d/m/./sub//a.wav", true}, {"/d/m\\a.wav", true},
        {"/d/m/../x.wav", false}, {"/d/m/sub/../../x", false}, {"/d/m\\..\\x", false},
        {"/d/mx/a.wav", false},   {"/d/a.wav", false},         {"d/m/a.wav", false},
    };
    for (const auto& c : cases) EXPECT_EQ(sys::path_is_inside(c.path, "/d/m"), c.inside) << c.path;
}

TEST(TranscriptionAudio, DeleteInsideRemovesAndRepeatsSucceed) {
    DataHome home;
    auto saved = sys::save_transcription_audio("gone", std::vector<float>{0.1f}, 16000);
    ASSERT_TRUE(saved);
    ASSERT_TRUE(sys::delete_managed_audio_file(saved->file_path));
    EXPECT_FALSE(std::filesystem::exists(saved->file_path));
    // A file that is already gone counts as deleted, even when its folder does not exist, so a
    // caller can repeat a delete without handling an error.
    EXPECT_TRUE(sys::delete_managed_audio_file(saved->file_path));
    EXPECT_TRUE(sys::delete_managed_audio_file(home.managed() / "no-such-folder" / "x.wav"));
}

TEST(TranscriptionAudio, DeleteRefusesPathsOutside) {
    DataHome home;
    ASSERT_TRUE(sys::resolve_transcription_audio_dir());
    const auto victim = home.root / "victim.wav";
    write_text(victim, "keep me");
    // The victim exists, so the refusal cannot come from a missing file. The other two paths start
    // inside the managed directory and climb out of it with "..".
    const std::filesystem::path outside_cases[] = {victim, home.managed() / ".." / "victim.wav",
                                                   home.managed() / "a" / ".." / ".." / "victim.wav"};
    for (const auto& p : outside_cases) {
        auto r = sys::delete_managed_audio_file(p);
        ASSERT_FALSE(r) << p;
        EXPECT_EQ(r.error().text, "Refusing to delete audio outside of managed directory");
        EXPECT_EQ(r.error().kind, qorda::IoErrorKind::PermissionDenied);
    }
    EXPECT_EQ(read_text(victim), "keep me");
}

TEST(TranscriptionAudio, DeleteThroughASymlinkedFolderLeadingOutsideIsRefused) {
    DataHome home;
    // This call also creates the managed directory, which must be there before a link can be
    // placed in it.
    ASSERT_TRUE(sys::resolve_transcription_audio_dir());
    const auto outside = home.root / "elsewhere";
    std::filesystem::create_directories(outside);
    write_text(outside / "victim.wav", "keep me");
    std::filesystem::create_directory_symlink(outside, home.managed() / "link");
    // By its text this path is inside the managed directory; only resolving the folder "link"
    // shows that it leads elsewhere. The textual check alone would let the delete through.
    auto r = sys::delete_managed_audio_file(home.managed() / "link" / "victim.wav");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "Refusing to delete audio outside of managed directory");
    EXPECT_EQ(read_text(outside / "victim.wav"), "keep me");

    // A symbolic link that is itself the recording is removed, not followed.
    std::filesystem::create_symlink(outside / "victim.wav", home.managed() / "alias.wav");
    // Only the folder part of the path is resolved, not its last component. Resolving that as well
    // would lead to the victim outside and turn this into a refusal.
    ASSERT_TRUE(sys::delete_managed_audio_file(home.managed() / "alias.wav"));
    EXPECT_FALSE(std::filesystem::is_symlink(home.managed() / "alias.wav"));
    EXPECT_EQ(read_text(outside / "victim.wav"), "keep me");
}

}  // namespace
