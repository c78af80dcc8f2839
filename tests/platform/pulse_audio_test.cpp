// The PulseAudio device layer against a test daemon of its own: the virtual microphone listed by
// its description with its sample spec, monitors skipped, capture of exactly what the microphone
// was fed, playback that reaches the null sink, and the texts when no server runs.
#include "platform/audio/device.hpp"
#include "platform/audio/ranking.hpp"

#include "../support/pulse_daemon.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

using namespace qorda::platform::audio;
using namespace qorda::testing;
using namespace std::chrono_literals;

// The recording comes back as raw bytes. The capture test counts two bytes to a sample, so the
// size has to be even for its sample count and its byte comparison to agree.
std::string goforward() { return read_text("/usr/share/pocketsphinx/test/data/goforward.raw"); }

// Only a view of the string's memory: the string must outlive every use of the span.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(PulseAudioLayer, ListsTheVirtualMicrophoneByDescriptionAndSkipsMonitors) {
    PulseDaemon daemon;
    ASSERT_TRUE(daemon.ready());
    daemon.use_in_this_process();
    auto host = default_host();
    EXPECT_EQ(host->name(), "PulseAudio");
    const DeviceList list = host->list_devices();
    ASSERT_TRUE(list.devices) << list.devices.error();
    ASSERT_TRUE(list.default_input);
    EXPECT_EQ(*list.default_input->name(), "Virtual Microphone");
    auto config = list.default_input->default_input_config();
    ASSERT_TRUE(config);
    EXPECT_EQ(config->sample_rate, 16000u);
    EXPECT_EQ(config->channels, 1);
    EXPECT_EQ(config->format, SampleFormat::I16);
    ASSERT_TRUE(list.default_output);
    EXPECT_EQ(*list.default_output->name(), "Null Output");
    // An output answers the question about input configurations with zero, not with an error.
    EXPECT_EQ(*list.default_output->supported_input_config_count(), 0u);
    // PulseAudio gives each sink a monitor source, by default described as "Monitor of" and the
    // sink's description, so the null sink alone would put one in this list if monitors were kept.
    for (const auto& d : *list.devices)
        EXPECT_EQ(d->name()->find("Monitor of"), std::string::npos) << *d->name();

    const auto mics = list_microphones(*host);
    ASSERT_EQ(mics.size(), 1u);
    EXPECT_EQ(mics[0].label, "Virtual Microphone");
    EXPECT_TRUE(mics[0].is_default);
    EXPECT_TRUE(mics[0].caution);  // 16 kHz default input
}

TEST(PulseAudioLayer, CapturesExactlyWhatTheMicrophoneWasFed) {
    PulseDaemon daemon;
    ASSERT_TRUE(daemon.ready());
    daemon.use_in_this_process();
    auto host = default_host();
    const DeviceList list = host->list_devices();
    ASSERT_TRUE(list.default_input);

    // These are declared before the stream and so destroyed after it, because the callback holds
    // references to them. The mutex guards the samples, which the callback may append from another
    // thread.
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::int16_t> got;
    // The microphone's own default configuration (16 kHz, mono, 16-bit) is used, so the samples
    // can be compared byte for byte with what was fed.
    auto stream = host->build_input_stream(
        list.default_input, *list.default_input->default_input_config(),
        [&](const InputBlock& block) {
            // This matches the I16 configuration asked for above; std::get throws if the block
            // holds another sample type.
            const auto& s = std::get<std::span<const std::int16_t>>(block);
            std::lock_guard lock(m);
            got.insert(got.end(), s.begin(), s.end());
            cv.notify_all();
        },
        [](const std::string&) {});
    ASSERT_TRUE(stream) << stream.error();
    // Capture starts before the feed, since the comparison below includes the very first sample.
    ASSERT_TRUE((*stream)->play());
    const std::string audio = goforward();
    ASSERT_TRUE(daemon.feed(bytes_of(audio)));
    {
        std::unique_lock lock(m);
        // Waiting releases the lock, so the callback can go on appending. The result is not looked
        // at: after a timeout the size check below fails and shows how many samples came.
        cv.wait_for(lock, 60s, [&] { return got.size() >= audio.size() / 2; });
    }
    ASSERT_TRUE((*stream)->pause());
    (*stream)->close();
    std::lock_guard lock(m);
    // Equal, not "at least": added silence or a repeated block fails here just as a lost one does.
    ASSERT_EQ(got.size(), audio.size() / 2);
    EXPECT_EQ(std::memcmp(got.data(), audio.data(), audio.size()), 0);
}

TEST(PulseAudioLayer, PlaysOnTheDefaultOutput) {
    PulseDaemon daemon;
    ASSERT_TRUE(daemon.ready());
    daemon.use_in_this_process();
    auto output = default_host()->open_default_output();
    ASSERT_TRUE(output) << output.error();
    // The recorder must be running before the tone starts, or the beginning would be missing from
    // the measured span.
    PulseDaemon::MonitorRecording recording(daemon, 16000);
    ASSERT_TRUE(recording.wait_recording()) << "parec never recorded: " << recording.log();
    // 0.5 s of a 440 Hz tone, stereo 16-bit at 48 kHz.
    std::vector<std::int16_t> tone;
    // 24000 frames at 48000 per second make 0.5 s. Each value goes in twice, for left and right,
    // which gives 48000 samples or 96000 bytes.
    for (int i = 0; i < 24000; ++i) {
        const auto v = static_cast<std::int16_t>(12000 * std::sin(2 * 3.14159265358979 * 440 * i / 48000.0));
        tone.push_back(v);
        tone.push_back(v);
    }
    auto sink = (*output)->create_sink();
    ASSERT_TRUE(sink);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(
        (*sink)->play_to_end({SampleFormat::I16,
                              48000,
                              2,
                              {reinterpret_cast<const std::uint8_t*>(tone.data()), tone.size() * 2}}));
    // Finished playing means the whole sound went through the sink's clock.
    const auto took = std::chrono::steady_clock::now() - started;
    // A call that merely queued the sound would return far sooner than its 500 ms; the 100 ms of
    // slack keeps the check from being exact about timing.
    EXPECT_GE(took, 400ms);
    // Gives the last samples time to reach the recorder before it is stopped.
    std::this_thread::sleep_for(200ms);
    const auto samples = recording.stop();
    const auto [first, last] = audible_span(samples);
    ASSERT_GT(last, first) << "the monitor heard nothing; parec: " << recording.log();
    // The whole sound was heard; on a busy machine the null sink may stall, which only adds gaps.
    const double heard = static_cast<double>(last - first) / 16000.0;
    // At 16000 samples per second the 0.5 s tone spans about 8000 samples. The bounds accept 7200
    // to 16000, measured from first to last, so gaps in between lengthen the span.
    EXPECT_GE(heard, 0.45);
    EXPECT_LE(heard, 1.0);
}

TEST(PulseAudioLayer, WithoutAServerEveryOperationFailsWithItsText) {
    TempDir nowhere;
    // The path lies in a new temporary directory where no socket exists. The variable is set
    // before the host is made and removed at the end, because it holds for the whole process.
    setenv("PULSE_SERVER", ("unix:" + (nowhere / "none").string()).c_str(), 1);
    auto host = default_host();
    const DeviceList list = host->list_devices();
    ASSERT_FALSE(list.devices);
    EXPECT_EQ(list.devices.error(), "Connection refused");
    EXPECT_FALSE(list.default_input);
    auto output = host->open_default_output();
    ASSERT_FALSE(output);
    EXPECT_EQ(output.error(), "Connection refused");
    // The microphone list has no error to report: without a server it is simply empty.
    EXPECT_TRUE(list_microphones(*host).empty());
    unsetenv("PULSE_SERVER");
}

}  // namespace
