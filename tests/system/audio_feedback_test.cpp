// The feedback sounds on the stand-in device layer: the embedded clips' formats, the worker that
// plays queued clips in turn, the one-shot threads before set-up and without an output, and the
// second set-up. (Each test case runs in a process of its own, so the once-set slot starts empty.)
#include "system/audio_feedback.hpp"

#include "platform/audio/stand_in.hpp"
#include "utils/wav.hpp"

#include "../support/captured_log.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace qorda;
using qorda::AudioClip;
using namespace std::chrono_literals;
namespace audio = qorda::platform::audio;

// Checks the feedback clips at two levels. The embedded WAV bytes are parsed and decoded directly,
// then the player is driven through a StandInHost whose played() list shows what reached the
// output. Each worker test installs its host first and only then calls init_audio_feedback or
// plays a clip. Playing happens on other threads, so the tests poll the host or the captured log
// through wait_for before they look at results.
std::vector<std::string> chunk_ids(std::span<const std::uint8_t> wav) {
    std::vector<std::string> ids;
    // The walk starts at 12, past the RIFF tag, the size and the WAVE tag. The condition keeps the
    // 8-byte chunk header inside the buffer before it is read.
    for (std::size_t at = 12; at + 8 <= wav.size();) {
        ids.emplace_back(reinterpret_cast<const char*>(wav.data() + at), 4);
        // Chunk lengths are little-endian and do not count the 8 header bytes. A 16-byte chunk at
        // 12 therefore puts the next header at 12 + 8 + 16 = 36.
        const std::uint32_t len =
            wav[at + 4] | (wav[at + 5] << 8) | (wav[at + 6] << 16) | (wav[at + 7] << 24);
        at += 8 + len;
    }
    return ids;
}

// Polls every 5 ms and returns as soon as the condition holds, so the limit only costs time when a
// test is failing. The condition is tested before the deadline, and the steady clock keeps
// wall-clock changes out of it.
bool wait_for(const std::function<bool()>& done, std::chrono::seconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST(FeedbackClips, EachClipHasItsFormatSizeAndChunks) {
    struct Case {
        AudioClip clip;
        std::size_t bytes;
        wav::SampleKind kind;
        std::uint16_t channels;
        std::uint32_t rate;
        double seconds;
        std::vector<std::string> chunks;
    };
    const std::vector<Case> cases{
        {AudioClip::StartRecording,
         26668,
         wav::SampleKind::Float,
         1,
         44100,
         0.151,
         {"fmt ", "fact", "PEAK", "data"}},
        {AudioClip::StopRecording,
         30800,
         wav::SampleKind::Float,
         1,
         44100,
         0.174,
         {"fmt ", "fact", "PEAK", "data"}},
        {AudioClip::AlertLinux, 148538, wav::SampleKind::Int, 2, 48000, 0.773, {"fmt ", "LIST", "data"}},
        {AudioClip::AlertMacos, 148538, wav::SampleKind::Int, 2, 48000, 0.773, {"fmt ", "LIST", "data"}},
        {AudioClip::AlertWindows10, 473228, wav::SampleKind::Int, 2, 44100, 2.682, {"fmt ", "LIST", "data"}},
        {AudioClip::AlertWindows11, 405074, wav::SampleKind::Int, 2, 48000, 2.109, {"fmt ", "LIST", "data"}},
    };
    for (const auto& c : cases) {
        const auto bytes = system::audio_clip_bytes(c.clip);
        EXPECT_EQ(bytes.size(), c.bytes);
        auto view = wav::parse_wav(bytes);
        ASSERT_TRUE(view) << view.error().text;
        EXPECT_EQ(view->format.kind, c.kind);
        EXPECT_EQ(view->format.channels, c.channels);
        EXPECT_EQ(view->format.sample_rate, c.rate);
        // Data bytes over block_align gives frames, and frames over the rate gives seconds. For
        // StartRecording that is 26588 / 4 / 44100 = 0.1507, within the 0.0005 tolerance of 0.151.
        // The cast comes first so that no division truncates.
        const double seconds = static_cast<double>(view->data.size()) / view->format.block_align / c.rate;
        EXPECT_NEAR(seconds, c.seconds, 0.0005);
        EXPECT_EQ(chunk_ids(bytes), c.chunks);
        // Not silence, and never clipped.
        auto decoded = wav::decode_wav(bytes);
        ASSERT_TRUE(decoded);
        float peak = 0;
        for (float s : decoded->samples) peak = std::max(peak, std::fabs(s));
        EXPECT_GT(peak, 0.1f);
        EXPECT_LT(peak, 1.0f);
    }
    // Comparing pointers, not contents, shows that both names share one embedded array.
    EXPECT_EQ(system::audio_clip_bytes(AudioClip::AlertLinux).data(),
              system::audio_clip_bytes(AudioClip::AlertMacos).data());
}

TEST(FeedbackWorker, QueuedClipsPlayInTurnOnThePrewarmedOutput) {
    qorda::testing::CapturedLog captured;
    auto host = std::make_shared<audio::StandInHost>();
    // Gives each playback a length, so that a second clip started too early would show up in the
    // started and ended times.
    host->set_playback_time(150ms);
    system::set_audio_feedback_host(host);
    system::init_audio_feedback();
    system::play_audio_clip(AudioClip::StartRecording);
    system::play_audio_clip(AudioClip::AlertWindows11);
    ASSERT_TRUE(wait_for([&] { return host->played().size() == 2; }));
    const auto played = host->played();
    EXPECT_EQ(played[0].data.format, audio::SampleFormat::F32);
    EXPECT_EQ(played[0].data.sample_rate, 44100u);
    EXPECT_EQ(played[0].data.channels, 1);
    // The output gets the samples without the WAV headers: 6647 * 4 = 26588 bytes, 80 fewer than
    // the 26668 of the whole clip.
    EXPECT_EQ(played[0].data.bytes.size(), 6647u * 4);
    EXPECT_EQ(played[1].data.format, audio::SampleFormat::I16);
    EXPECT_EQ(played[1].data.sample_rate, 48000u);
    EXPECT_EQ(played[1].data.channels, 2);
    EXPECT_GE(played[1].started, played[0].ended);  // never overlapping, never cut short
    EXPECT_TRUE(captured.has("[INFO][desktop_lib::system::audio_feedback] Pre-warmed audio output stream"));
}

TEST(FeedbackWorker, AClipBeforeSetUpPlaysOnAThreadOfItsOwn) {
    auto host = std::make_shared<audio::StandInHost>();
    system::set_audio_feedback_host(host);
    // No set-up has run, so no worker can take the clip and the send reports false.
    // play_audio_clip must still get it played.
    EXPECT_FALSE(system::send_to_audio_feedback(system::audio_clip_bytes(AudioClip::StopRecording)));
    system::play_audio_clip(AudioClip::StopRecording);
    ASSERT_TRUE(wait_for([&] { return host->played().size() == 1; }));
    EXPECT_EQ(host->played()[0].data.bytes.size(), 7680u * 4);
}

TEST(FeedbackWorker, ASecondSetUpWarnsAndKeepsTheFirstWorker) {
    qorda::testing::CapturedLog captured;
    auto host = std::make_shared<audio::StandInHost>();
    system::set_audio_feedback_host(host);
    system::init_audio_feedback();
    system::init_audio_feedback();
    EXPECT_TRUE(captured.has("[WARN][desktop_lib::system::audio_feedback] Audio sender already initialized"));
    // A true result shows that the worker from the first set-up still takes clips after the
    // refused second one.
    EXPECT_TRUE(system::send_to_audio_feedback(system::audio_clip_bytes(AudioClip::AlertLinux)));
    ASSERT_TRUE(wait_for([&] { return host->played().size() == 1; }));
}

TEST(FeedbackWorker, WithoutAnOutputEachClipTriesAgainOnItsOwnThread) {
    qorda::testing::CapturedLog captured;
    auto host = std::make_shared<audio::StandInHost>();
    // The error is in place before set-up, so the worker's own attempt to open the output is the
    // first to fail.
    host->set_output_error("no default output device");
    system::set_audio_feedback_host(host);
    system::init_audio_feedback();
    ASSERT_TRUE(
        wait_for([&] { return captured.has("Failed to create audio output: no default output device"); }));
    system::play_audio_clip(AudioClip::StartRecording);
    // This message comes from the clip's own attempt and differs from the worker's set-up failure
    // above, so the two cannot be confused.
    ASSERT_TRUE(wait_for([&] {
        return captured.has(
            "[ERROR][desktop_lib::system::audio_feedback] Failed to open default audio output stream");
    }));
    EXPECT_TRUE(host->played().empty());
    host->set_output_error(std::nullopt);  // a device appears
    // Plays without another init_audio_feedback, which shows that the earlier failures are not
    // remembered.
    system::play_audio_clip(AudioClip::StartRecording);
    ASSERT_TRUE(wait_for([&] { return host->played().size() == 1; }));
}

}  // namespace
