// The capture rules on the stand-in device layer: device ranking and the microphone list, the
// loudest-channel mix-down and format conversion, level bands and the pacing of levels and
// chunks, and the recorder's device choice, errors and log lines.
#include "platform/audio/ranking.hpp"
#include "platform/audio/recorder.hpp"
#include "platform/audio/stand_in.hpp"

#include "../support/captured_log.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace qorda::platform::audio;
using qorda::testing::CapturedLog;
using namespace std::chrono_literals;

DevicePtr named(std::string name, std::uint32_t rate = 48000, SampleFormat format = SampleFormat::F32,
                std::uint16_t channels = 1) {
    return StandInHost::device({.name = std::move(name), .config = StreamConfig{channels, rate, format}});
}

struct Expected {
    std::string label;
    std::int32_t score;
    std::optional<std::string> reason;
    bool preferred = false;
};

// ---- Ranking ------------------------------------------------------------------------------------

TEST(InputRanking, TheRulesAsOneTable) {
    const std::string lq(kLowQualityReason), avoided(kAvoidedDefaultReason);
    struct Case {
        const char* what;
        std::vector<DevicePtr> devices;
        std::optional<std::size_t> default_input;
        std::optional<std::string> output_name;
        std::optional<std::string> preferred;
        std::vector<Expected> expected;  // list order
    };
    const std::vector<Case> cases{
        {"headset keyword before the microphone words",
         {named("  Headset Microphone (Bose) ")},
         {},
         {},
         {},
         {{"headset microphone (bose)", 250, lq}}},
        {"built-in keywords first",
         {named("MacBook Pro Microphone"), named("Internal Mic"), named("Bluetooth built-in mic")},
         {},
         {},
         {},
         {{"macbook pro microphone", 0, {}}, {"internal mic", 0, {}}, {"bluetooth built-in mic", 0, {}}}},
        {"microphone words, and no trimming in the classification",
         {named("Microphone Array (Realtek(R) Audio)"), named("Webcam Mic"), named("Mic"), named("Line In")},
         {},
         {},
         {},
         {{"microphone array (realtek(r) audio)", 10, {}},
          {"webcam mic", 10, {}},
          {"mic", 10, {}},
          {"line in", 100, {}}}},
        {"a trailing blank defeats the last-three-characters rule",
         {named("Mic ")},
         {},
         {},
         {},
         {{"mic", 100, {}}}},
        {"keywords match inside words",
         {named("Beatstep Pro"), named("Primacy Audio")},
         {},
         {},
         {},
         {{"beatstep pro", 250, lq}, {"primacy audio", 0, {}}}},
        {"default headset with a headset output is avoided",
         {named("AirPods Pro")},
         0,
         "AirPods Pro",
         {},
         {{"airpods pro", 300, avoided}}},
        {"default headset with speakers is kept",
         {named("AirPods Pro")},
         0,
         "Speakers (Realtek Audio)",
         {},
         {{"airpods pro", 5, {}}}},
        {"default at 16000 Hz is avoided",
         {named("USB Audio", 16000)},
         0,
         {},
         {},
         {{"usb audio", 300, avoided}}},
        {"default at 16001 Hz is not", {named("USB Audio", 16001)}, 0, {}, {}, {{"usb audio", 5, {}}}},
        {"default first, then enumeration order, the default not repeated",
         {named("Zed Mic"), named("Alpha"), named("Default Thing")},
         2,
         {},
         {},
         {{"default thing", 5, {}}, {"zed mic", 10, {}}, {"alpha", 100, {}}}},
        {"preferred matches trimmed and case-blind",
         {named("Built-in"), named("USB Mic")},
         {},
         {},
         "  usb MIC ",
         {{"built-in", 0, {}}, {"usb mic", 0, {}, true}}},
        {"a preferred headset keeps its caution",
         {named("BT Headset")},
         {},
         {},
         "bt headset",
         {{"bt headset", 0, lq, true}}},
        {"preferred default keeps 0 and its reason when avoided",
         {named("Cheap Mic", 8000)},
         0,
         {},
         "cheap mic",
         {{"cheap mic", 0, avoided, true}}},
        {"one candidate per label", {named("USB Mic"), named("usb mic ")}, {}, {}, {}, {{"usb mic", 10, {}}}},
        {"unreadable names collapse into one <unknown>",
         {StandInHost::device({}), StandInHost::device({}), named("Dock")},
         {},
         {},
         {},
         {{"<unknown>", 100, {}}, {"dock", 100, {}}}},
        {"output-only and unreadable-configuration devices are dropped",
         {StandInHost::device({.name = "Speakers", .input_configs = std::size_t{0}}),
          StandInHost::device({.name = "Broken", .input_configs = std::unexpected(std::string("no"))}),
          named("Mic")},
         {},
         {},
         {},
         {{"mic", 10, {}}}},
    };
    for (const auto& c : cases) {
        DeviceList list;
        list.devices = c.devices;
        if (c.default_input) list.default_input = c.devices[*c.default_input];
        const auto got = rank_input_devices(list, c.output_name, c.preferred);
        ASSERT_EQ(got.size(), c.expected.size()) << c.what;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].label, c.expected[i].label) << c.what;
            EXPECT_EQ(got[i].score, c.expected[i].score) << c.what << ": " << got[i].label;
            EXPECT_EQ(got[i].reason, c.expected[i].reason) << c.what << ": " << got[i].label;
            EXPECT_EQ(got[i].is_preferred, c.expected[i].preferred) << c.what << ": " << got[i].label;
            EXPECT_EQ(got[i].is_default, c.default_input && i == 0) << c.what;
        }
    }
}

TEST(InputRanking, AFailedEnumerationLeavesOnlyTheDefault) {
    DeviceList list;
    list.default_input = named("Front Mic");
    list.devices = std::unexpected(std::string("gone"));
    const auto got = rank_input_devices(list, std::nullopt, std::nullopt);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].label, "front mic");
}

TEST(InputRanking, TryingOrderIsPreferredThenScoreAndStable) {
    DeviceList list;
    list.devices = std::vector<DevicePtr>{named("Other"),      named("Headset"),    named("Built-in A"),
                                          named("Webcam Mic"), named("Built-in B"), named("Chosen Headset")};
    list.default_input = named("Default Input");
    auto got = rank_input_devices(list, std::nullopt, "chosen headset");
    sort_in_trying_order(got);
    std::vector<std::string> order;
    for (const auto& c : got) order.push_back(c.label);
    EXPECT_EQ(order, (std::vector<std::string>{"chosen headset", "built-in a", "built-in b", "default input",
                                               "webcam mic", "other", "headset"}));
}

TEST(MicrophoneList, DefaultFirstThenLabelsIgnoringCase) {
    auto host = std::make_shared<StandInHost>();
    host->set_devices({named("charlie"), named("  Bravo "), named("Zulu Headset Default"), named("alpha"),
                       StandInHost::device({.name = "Speakers", .input_configs = std::size_t{0}})},
                      2, 4);
    const auto got = list_microphones(*host);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].label, "Zulu Headset Default");
    EXPECT_TRUE(got[0].is_default);
    EXPECT_FALSE(got[0].caution);  // the output is not a headset and the rate is fine
    EXPECT_EQ(got[1].label, "alpha");
    EXPECT_EQ(got[2].label, "Bravo");
    EXPECT_EQ(got[3].label, "charlie");
    for (std::size_t i = 1; i < got.size(); ++i) EXPECT_FALSE(got[i].is_default);

    host->set_devices({named("Headset Mic"), named("Desk", 16000)}, 1, std::nullopt);
    const auto cautious = list_microphones(*host);
    ASSERT_EQ(cautious.size(), 2u);
    EXPECT_EQ(cautious[0].label, "Desk");
    EXPECT_TRUE(cautious[0].caution);
    EXPECT_TRUE(cautious[1].caution);

    host->set_devices({}, std::nullopt, std::nullopt);
    EXPECT_TRUE(list_microphones(*host).empty());
}

// ---- The capture callback -----------------------------------------------------------------------

struct Calls {
    std::mutex m;
    std::vector<std::vector<float>> levels, chunks;
    SamplesCallback level() {
        return [this](std::vector<float> v) {
            std::lock_guard lock(m);
            levels.push_back(std::move(v));
        };
    }
    SamplesCallback chunk() {
        return [this](std::vector<float> v) {
            std::lock_guard lock(m);
            chunks.push_back(std::move(v));
        };
    }
};

// A clock the test moves by hand.
struct FakeClock {
    std::atomic<std::int64_t> ms{1'000'000};
    MonotonicClock fn() {
        return [this] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms.load())); };
    }
};

CaptureContext stereo_context() {
    CaptureContext ctx;
    ctx.channels = 2;
    ctx.samples = std::make_shared<SamplesBuffer>();
    return ctx;
}

TEST(CaptureCallback, TheLoudestChannelIsChosenOnceAndKept) {
    auto ctx = stereo_context();
    // Silence selects nothing and gives channel 0.
    handle_input_samples(ctx, std::span<const float>(std::vector<float>{0, 0, 0, 0}));
    EXPECT_EQ(ctx.selected_channel, CaptureContext::kNoChannel);
    // Below the threshold: channel 1 is used for this block but not kept.
    const std::vector<float> faint{0, 0.00005f, 0, 0.00005f};
    handle_input_samples(ctx, std::span<const float>(faint));
    EXPECT_EQ(ctx.selected_channel, CaptureContext::kNoChannel);
    // Signal on the second channel selects it; a trailing half frame reaching it is included.
    const std::vector<float> right{0.0f, 0.5f, 0.0f, -0.25f, 0.9f};
    handle_input_samples(ctx, std::span<const float>(right));
    EXPECT_EQ(ctx.selected_channel, 1u);
    // Channel 0 louder later: channel 1 stays; the trailing half frame does not reach it.
    const std::vector<float> left{0.9f, 0.1f, 0.9f, 0.2f, 0.9f};
    handle_input_samples(ctx, std::span<const float>(left));
    EXPECT_EQ(ctx.selected_channel, 1u);
    EXPECT_EQ(ctx.samples->samples, (std::vector<float>{0, 0, 0.00005f, 0.00005f, 0.5f, -0.25f, 0.1f, 0.2f}));
}

TEST(CaptureCallback, TiesGoToTheLowerChannel) {
    auto ctx = stereo_context();
    handle_input_samples(ctx, std::span<const float>(std::vector<float>{0.5f, -0.5f}));
    EXPECT_EQ(ctx.selected_channel, 0u);
}

TEST(CaptureCallback, IntegerFormatsConvert) {
    CaptureContext ctx;
    ctx.samples = std::make_shared<SamplesBuffer>();
    handle_input_samples(ctx, std::span<const std::uint16_t>(std::vector<std::uint16_t>{0, 32768, 65535}));
    handle_input_samples(ctx, std::span<const std::int16_t>(std::vector<std::int16_t>{-32768, 16384}));
    ASSERT_EQ(ctx.samples->samples.size(), 5u);
    EXPECT_EQ(ctx.samples->samples[0], -1.0f);
    EXPECT_EQ(ctx.samples->samples[1], 0.0f);
    EXPECT_NEAR(ctx.samples->samples[2], 0.99997f, 1e-5);
    EXPECT_EQ(ctx.samples->samples[3], -1.0f);
    EXPECT_EQ(ctx.samples->samples[4], 0.5f);
}

TEST(LevelMeter, TwelveBandsTheLastTakesTheRemainder) {
    Calls calls;
    FakeClock clock;
    LevelMeter meter(calls.level(), clock.fn());
    std::vector<float> hundred(100);
    for (std::size_t i = 0; i < 100; ++i) hundred[i] = i < 88 ? static_cast<float>(i / 8) / 10.0f : -2.0f;
    compute_recording_levels(meter, hundred);
    ASSERT_EQ(calls.levels.size(), 1u);
    ASSERT_EQ(calls.levels[0].size(), 12u);
    for (std::size_t b = 0; b < 11; ++b) EXPECT_FLOAT_EQ(calls.levels[0][b], b / 10.0f) << b;
    EXPECT_EQ(calls.levels[0][11], 1.0f);  // magnitude 2 clamped

    clock.ms += 48;
    compute_recording_levels(meter, std::vector<float>{0.1f, -0.2f, 0.3f, 0.4f, 0.5f});
    ASSERT_EQ(calls.levels.size(), 2u);
    const std::vector<float> five{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(calls.levels[1], five);

    compute_recording_levels(meter, {});
    EXPECT_EQ(calls.levels.size(), 2u);
}

TEST(Pacing, LevelsEvery48MsAndChunksEvery100Ms) {
    Calls calls;
    FakeClock clock;
    CaptureContext ctx;
    ctx.samples = std::make_shared<SamplesBuffer>();
    ctx.meter = std::make_shared<LevelMeter>(calls.level(), clock.fn());
    ctx.forwarder = std::make_shared<ChunkForwarder>(calls.chunk(), clock.fn());
    auto block = [&](float v) {
        handle_input_samples(ctx, std::span<const float>(std::vector<float>{v, v}));
    };

    block(0.1f);  // first block: levels and a chunk at once
    clock.ms += 30;
    block(0.2f);  // 30 ms later: no levels, samples stay pending
    clock.ms += 17;
    block(0.3f);  // 47 ms after the levels: still none
    clock.ms += 1;
    block(0.4f);  // 48 ms: levels
    clock.ms += 51;
    block(0.5f);  // 99 ms after the flush: pending
    clock.ms += 1;
    block(0.6f);  // 100 ms: everything since the last flush
    ASSERT_EQ(calls.chunks.size(), 2u);
    EXPECT_EQ(calls.chunks[0], (std::vector<float>{0.1f, 0.1f}));
    EXPECT_EQ(calls.chunks[1],
              (std::vector<float>{0.2f, 0.2f, 0.3f, 0.3f, 0.4f, 0.4f, 0.5f, 0.5f, 0.6f, 0.6f}));
    ASSERT_EQ(calls.levels.size(), 3u);  // at 0, 48 and 100 ms
    EXPECT_FLOAT_EQ(calls.levels[1][0], 0.4f);
    EXPECT_EQ(ctx.samples->samples.size(), 12u);

    // Once the stop has taken the samples, what the stream still delivers is dropped whole.
    ctx.samples->taken = true;
    clock.ms += 200;
    block(0.7f);
    EXPECT_EQ(calls.chunks.size(), 2u);
    EXPECT_EQ(calls.levels.size(), 3u);
    EXPECT_EQ(ctx.samples->samples.size(), 12u);
}

// ---- The recorder -------------------------------------------------------------------------------

struct Rig {
    std::shared_ptr<StandInHost> host = std::make_shared<StandInHost>("StandIn");
    FakeClock clock;
    std::shared_ptr<AudioRecorder> recorder = make_device_recorder(host, clock.fn());
    Calls calls;
    std::expected<void, RecorderError> start() {
        return recorder->start_capture(calls.level(), calls.chunk());
    }
};

TEST(Recorder, StopWithoutARecordingIsNotRecording) {
    Rig rig;
    auto stopped = rig.recorder->stop_capture();
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().text(), "not recording");
    EXPECT_EQ(rig.recorder->current_sample_rate(), std::nullopt);
}

TEST(Recorder, ASecondStartIsRefusedAndTheFirstKeepsRecording) {
    Rig rig;
    rig.host->set_devices({named("Built-in Mic", 44100)}, 0, std::nullopt);
    ASSERT_TRUE(rig.start());
    EXPECT_EQ(rig.recorder->current_sample_rate(), 44100u);
    auto stream = rig.host->last_stream();
    ASSERT_TRUE(stream->deliver(std::span<const float>(std::vector<float>{0.1f, 0.2f})));
    auto again = rig.start();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, RecorderErrorKind::AlreadyRecording);
    EXPECT_EQ(again.error().text(), "already recording");
    EXPECT_EQ(rig.host->streams().size(), 1u);
    ASSERT_TRUE(stream->deliver(std::span<const float>(std::vector<float>{0.3f})));
    auto stopped = rig.recorder->stop_capture();
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->samples, (std::vector<float>{0.1f, 0.2f, 0.3f}));
    EXPECT_EQ(stopped->sample_rate, 44100u);
    rig.recorder.reset();  // the stream is closed beside the stop's answer; the recorder's end waits for it
    EXPECT_TRUE(stream->closed());
    EXPECT_FALSE(stream->deliver(std::span<const float>(std::vector<float>{0.9f})));
}

TEST(Recorder, NothingTheStreamDeliversAfterTheStopReachesTheCallbacksOrTheNextTake) {
    Rig rig;
    rig.host->set_devices({named("Mic")}, 0, std::nullopt);
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(rig.start());
        auto stream = rig.host->last_stream();
        ASSERT_TRUE(stream->deliver(std::span<const float>(std::vector<float>(480, 0.25f))));
        const std::size_t chunks = rig.calls.chunks.size();
        const std::size_t levels = rig.calls.levels.size();
        auto stopped = rig.recorder->stop_capture();
        ASSERT_TRUE(stopped);
        EXPECT_EQ(stopped->samples.size(), 480u);
        // The stream may still be open for a moment: a late block goes nowhere.
        rig.clock.ms += 200;
        (void)stream->deliver(std::span<const float>(std::vector<float>(480, 0.5f)));
        EXPECT_EQ(rig.calls.chunks.size(), chunks);
        EXPECT_EQ(rig.calls.levels.size(), levels);
        ASSERT_TRUE(rig.start());
        auto next = rig.recorder->stop_capture();
        ASSERT_TRUE(next);
        EXPECT_TRUE(next->samples.empty());
        EXPECT_TRUE(stream->closed());  // the next start waited for it
    }
}

TEST(Recorder, SuccessiveRecordingsNeverShareSamples) {
    Rig rig;
    rig.host->set_devices({named("Mic")}, 0, std::nullopt);
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(rig.host->last_stream()->deliver(std::span<const float>(std::vector<float>{0.5f})));
    ASSERT_TRUE(rig.recorder->stop_capture());
    ASSERT_TRUE(rig.start());
    auto second = rig.recorder->stop_capture();
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->samples.empty());
    EXPECT_EQ(second->sample_rate, 48000u);
}

TEST(Recorder, PreferredNameIsTrimmedAndEveryCallEmptiesTheCache) {
    CapturedLog log;
    Rig rig;
    rig.host->set_devices({named("Built-in Mic"), named("USB Mic")}, 0, std::nullopt);
    rig.recorder->set_preferred_input_device("  USB Mic  ");
    ASSERT_TRUE(rig.start());
    EXPECT_EQ(rig.host->last_stream()->device, rig.host->list_devices().devices->at(1));
    EXPECT_TRUE(log.has("using preferred input device 'USB Mic' via host StandIn"));
    ASSERT_TRUE(rig.recorder->stop_capture());

    // Spaces only count as no preference: the best-ranked device wins again.
    rig.recorder->set_preferred_input_device("   ");
    ASSERT_TRUE(rig.start());
    EXPECT_EQ(rig.host->last_stream()->device, rig.host->list_devices().devices->at(0));
    EXPECT_TRUE(log.has("[DEBUG][desktop_lib::platform::audio::capture_impl] device cache cleared"));
    EXPECT_TRUE(log.has("using input device 'Built-in Mic' via host StandIn"));
}

TEST(Recorder, TheDeviceThatStartedLastIsTriedFirst) {
    CapturedLog log;
    Rig rig;
    // The cache is only kept between starts that do not set a preference; the recorder on its own
    // keeps it, so a start after a stop retries the same device even when the ranking changed.
    rig.host->set_devices({named("Webcam Mic"), named("Other")}, std::nullopt, std::nullopt);
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(rig.recorder->stop_capture());
    rig.host->set_devices({named("Built-in Mic"), named("webcam mic")}, std::nullopt, std::nullopt);
    ASSERT_TRUE(rig.start());
    EXPECT_EQ(*rig.host->last_stream()->device->name(), "webcam mic");
    EXPECT_TRUE(log.has("started on device 'Webcam Mic'"));
    EXPECT_TRUE(log.has("using cached device 'Webcam Mic' via host StandIn"));
    ASSERT_TRUE(rig.recorder->stop_capture());

    // A cached device that fails is logged and the ranking takes over.
    rig.host->set_devices(
        {named("Built-in Mic"), StandInHost::device({.name = "Webcam Mic", .build_error = "busy"})},
        std::nullopt, std::nullopt);
    ASSERT_TRUE(rig.start());
    EXPECT_TRUE(log.has("cached device 'Webcam Mic' failed: stream build: busy"));
    EXPECT_EQ(*rig.host->last_stream()->device->name(), "Built-in Mic");
}

TEST(Recorder, NoInputDevice) {
    CapturedLog log;
    Rig rig;
    auto started = rig.start();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().text(), "no input device");
    EXPECT_TRUE(
        log.has("[WARN][desktop_lib::platform::audio::capture_impl] host StandIn did not yield a usable "
                "input device: no input device"));
}

TEST(Recorder, APreferredDeviceThatFailsFallsBackWithAWarning) {
    CapturedLog log;
    Rig rig;
    rig.host->set_devices(
        {named("Desk Mic"), StandInHost::device({.name = "Studio", .play_error = "device busy"})}, 0,
        std::nullopt);
    rig.recorder->set_preferred_input_device("studio");
    ASSERT_TRUE(rig.start());
    EXPECT_TRUE(log.has("failed to start stream for 'Studio': device busy"));
    EXPECT_TRUE(log.has("preferred input 'studio' not available; using 'Desk Mic' via host StandIn"));
    EXPECT_TRUE(rig.host->streams()[0]->closed());  // the stream that would not start is closed
}

TEST(Recorder, EveryCandidateFailingReturnsTheLastError) {
    CapturedLog log;
    Rig rig;
    rig.host->set_devices(
        {StandInHost::device({.name = "A Mic", .config = std::unexpected(std::string("busy"))}),
         StandInHost::device({.name = "B", .build_error = "gone"}), named("C", 48000, SampleFormat::I32)},
        std::nullopt, std::nullopt);
    auto started = rig.start();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().text(), "unsupported format: I32");
    EXPECT_TRUE(log.has("device 'A Mic' rejected default config: busy"));
    EXPECT_TRUE(log.has("failed to build stream for 'B': stream build: gone"));
    EXPECT_TRUE(log.has("device 'C' has unsupported sample format: I32"));
    EXPECT_TRUE(log.has("host StandIn did not yield a usable input device: unsupported format: I32"));
    EXPECT_EQ(rig.recorder->current_sample_rate(), std::nullopt);
}

TEST(Recorder, AvoidedDevicesAreTriedLastWithADebugLine) {
    CapturedLog log;
    Rig rig;
    rig.host->set_devices({named("Phone Headset", 8000), named("Line In", 48000, SampleFormat::U8)}, 0,
                          std::nullopt);
    ASSERT_TRUE(rig.start());
    EXPECT_TRUE(
        log.has("deprioritising device 'Phone Headset' (avoiding low-quality default device); will try if "
                "others fail"));
    EXPECT_TRUE(log.has("device 'Line In' has unsupported sample format: U8"));
    EXPECT_EQ(rig.recorder->current_sample_rate(), 8000u);
}

TEST(Recorder, PauseFailureIsLoggedAndTheStreamStillCloses) {
    CapturedLog log;
    Rig rig;
    rig.host->set_devices({StandInHost::device({.name = "Mic", .pause_error = "server gone"})}, 0,
                          std::nullopt);
    ASSERT_TRUE(rig.start());
    rig.host->last_stream()->fail("overrun");
    ASSERT_TRUE(rig.recorder->stop_capture());
    rig.recorder.reset();
    EXPECT_TRUE(log.has("stream error: overrun"));
    EXPECT_TRUE(log.has("failed to pause input stream: server gone"));
    EXPECT_TRUE(rig.host->last_stream()->closed());
}

TEST(Recorder, AStopDuringCaptureNeverDeadlocks) {
    Rig rig;
    rig.host->set_devices({named("Mic")}, 0, std::nullopt);
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(rig.start());
        auto stream = rig.host->last_stream();
        std::atomic<bool> go{true};
        std::thread capture([&] {
            const std::vector<float> block(480, 0.25f);
            while (go && stream->deliver(std::span<const float>(block))) rig.clock.ms += 10;
        });
        auto stopped = rig.recorder->stop_capture();
        go = false;
        capture.join();
        ASSERT_TRUE(stopped);
        EXPECT_EQ(stopped->samples.size() % 480, 0u);
    }
}

}  // namespace
