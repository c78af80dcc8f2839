// The recording, microphone and feedback-sound commands through qorda-probe, on a PulseAudio test
// daemon of each test's own: what the page sees, events included.
#include "../support/probe_session.hpp"
#include "../support/pulse_daemon.hpp"

#include "json/value.hpp"
#include "records/desktop.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace qorda::testing;
using namespace std::chrono_literals;
namespace json = qorda::json;

const char* const kGoForward = "/usr/share/pocketsphinx/test/data/goforward.raw";

std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

json::Value parse(const std::string& line) {
    auto v = json::parse(line);
    EXPECT_TRUE(v) << line.substr(0, 200);
    return v ? std::move(*v) : json::Value{};
}

// The kept event lines of one event.
std::vector<std::string> events_named(const ProbeSession& probe, std::string_view name) {
    std::vector<std::string> out;
    const std::string prefix = "{\"event\":\"" + std::string(name) + "\"";
    for (const auto& e : probe.events())
        if (e.starts_with(prefix)) out.push_back(e);
    return out;
}

// The number array at `key` of the event line's payload.
std::vector<double> payload_numbers(const std::string& line, std::string_view key) {
    std::vector<double> out;
    const json::Value v = parse(line);
    const json::Value* payload = v.find("payload");
    const json::Value* list = payload ? payload->find(key) : nullptr;
    if (list == nullptr || !list->is_array()) return out;
    for (const auto& n : list->as_array()) out.push_back(n.as_double());
    return out;
}

TEST(AudioCommands, ListsTheVirtualMicrophoneByItsDescription) {
    PulseDaemon daemon({.mic_description = "Desk Microphone", .mic_rate = 48000});
    ASSERT_TRUE(daemon.ready());
    ProbeSession probe(daemon.client_env(), {}, ProbeStderr::Capture);
    EXPECT_EQ(probe.call(R"({"cmd":"list_microphones"})"),
              R"({"ok":[{"label":"Desk Microphone","isDefault":true,"caution":false}]})");
}

TEST(AudioCommands, RecordsWhatTheMicrophoneHearsWithPacedEvents) {
    PulseDaemon daemon;
    ASSERT_TRUE(daemon.ready());
    ProbeSession probe(daemon.client_env(), {}, ProbeStderr::Capture);
    // A 16 kHz default input is listed with a caution.
    EXPECT_EQ(probe.call(R"({"cmd":"list_microphones"})"),
              R"({"ok":[{"label":"Virtual Microphone","isDefault":true,"caution":true}]})");

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(
        probe.call(
            R"({"cmd":"start_recording","args":{"args":{"preferredMicrophone":"Virtual Microphone"}}})"),
        R"({"ok":{"sampleRate":16000}})");
    // A second start while recording answers the running session's rate.
    EXPECT_EQ(probe.call(R"({"cmd":"start_recording","args":{"args":null}})"),
              R"({"ok":{"sampleRate":16000}})");

    // Fed as a microphone delivers: 10 ms (320 bytes) at a time.
    const std::string audio = read_text(kGoForward);
    ASSERT_EQ(audio.size(), 89160u);
    // The events are read while the microphone is fed, as the page reads them.
    std::atomic<bool> fed_all{false};
    std::thread feeder([&] { fed_all = daemon.feed_paced(bytes_of(audio), 320, 10ms); });
    // Wait until the chunks account for nearly everything fed (the last chunk may still be pending).
    auto chunk_samples = [&] {
        std::size_t n = 0;
        for (const auto& e : events_named(probe, "audio_chunk")) n += payload_numbers(e, "samples").size();
        return n;
    };
    probe.collect_events(30s, [&] { return chunk_samples() + 1600 >= audio.size() / 2; });
    feeder.join();
    ASSERT_TRUE(fed_all);

    const std::string stopped = probe.call(R"({"cmd":"stop_recording"})");
    const auto ended = std::chrono::steady_clock::now();
    const json::Value answer = parse(stopped);
    const json::Value* ok = answer.find("ok");
    ASSERT_TRUE(ok) << stopped.substr(0, 200);
    EXPECT_EQ(ok->find("sampleRate")->as_double(), 16000);
    const auto& samples = ok->find("samples")->as_array();
    const std::size_t fed = audio.size() / 2;
    // Every fed sample, give or take what arrived after the stop (at most one 100 ms chunk).
    EXPECT_LE(samples.size(), fed);
    EXPECT_GE(samples.size() + 1600, fed);
    const auto* raw = reinterpret_cast<const std::int16_t*>(audio.data());
    // Every sample in order: the part the chunks already carried is written from their text.
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (static_cast<float>(samples[i].as_double()) != raw[i] / 32768.0f && wrong++ < 5)
            ADD_FAILURE() << "sample " << i << " is " << samples[i].as_double();
    // And as the writer writes that record itself, byte for byte.
    qorda::RecordedAudio written{{}, 16000};
    for (const auto& v : samples) written.samples.push_back(static_cast<float>(v.as_double()));
    EXPECT_EQ(stopped, R"({"ok":)" + json::to_json(written) + "}");

    // Pacing: chunks at least 100 ms apart and levels at least 48 ms apart can number no more
    // than the recording's length allows, whatever the machine's speed.
    const double seconds = std::chrono::duration<double>(ended - started).count();
    const auto chunks = events_named(probe, "audio_chunk");
    const auto levels = events_named(probe, "recording_level");
    EXPECT_GE(chunks.size(), 2u);
    EXPECT_LE(chunks.size(), static_cast<std::size_t>(seconds / 0.100) + 1);
    EXPECT_GE(levels.size(), 2u);
    EXPECT_LE(levels.size(), static_cast<std::size_t>(seconds / 0.048) + 1);
    for (const auto& l : levels) {
        const auto bands = payload_numbers(l, "levels");
        ASSERT_EQ(bands.size(), 12u) << l;
        for (double b : bands) EXPECT_TRUE(b >= 0 && b <= 1) << l;
    }
    EXPECT_LE(chunk_samples(), samples.size());

    EXPECT_EQ(probe.call(R"({"cmd":"stop_recording"})"), R"({"ok":{"samples":[],"sampleRate":0}})");

    // A second take answers its own samples: what its chunks carried, then the rest, none of the first's.
    const std::size_t first_events = probe.events().size();
    ASSERT_EQ(probe.call(R"({"cmd":"start_recording","args":{"args":null}})"),
              R"({"ok":{"sampleRate":16000}})");
    const std::string second = audio.substr(0, 32000);
    std::thread second_feeder([&] { fed_all = daemon.feed_paced(bytes_of(second), 320, 10ms); });
    std::vector<double> carried;
    probe.collect_events(30s, [&] {
        carried.clear();
        for (std::size_t i = first_events; i < probe.events().size(); ++i)
            if (probe.events()[i].starts_with(R"({"event":"audio_chunk")"))
                for (double v : payload_numbers(probe.events()[i], "samples")) carried.push_back(v);
        return carried.size() + 1600 >= second.size() / 2;
    });
    second_feeder.join();
    const json::Value again = parse(probe.call(R"({"cmd":"stop_recording"})"));
    const auto& again_samples = again.find("ok")->find("samples")->as_array();
    ASSERT_GE(again_samples.size(), carried.size());
    EXPECT_LE(again_samples.size(), second.size() / 2 + 1600);
    for (std::size_t i = 0; i < carried.size(); ++i)
        ASSERT_EQ(again_samples[i].as_double(), carried[i]) << "sample " << i;
}

TEST(AudioCommands, WithoutASoundServer) {
    TempDir nowhere;
    ProbeSession probe({{"PULSE_SERVER", "unix:" + (nowhere / "none").string()}}, {}, ProbeStderr::Capture);
    EXPECT_EQ(probe.call(R"({"cmd":"stop_recording"})"), R"({"ok":{"samples":[],"sampleRate":0}})");
    EXPECT_EQ(probe.call(R"({"cmd":"start_recording"})"), R"({"err":"no input device"})");
    EXPECT_EQ(probe.call(R"({"cmd":"list_microphones"})"), R"({"ok":[]})");
    EXPECT_EQ(probe.call(R"({"cmd":"play_audio","args":{"clip":"stop_recording_clip"}})"), R"({"ok":null})");
    EXPECT_EQ(
        probe.call(R"({"cmd":"play_audio","args":{"clip":"Stop_recording_clip"}})"),
        R"({"err":"invalid args `clip` for command `play_audio`: unknown variant `Stop_recording_clip`, expected one of `start_recording_clip`, `stop_recording_clip`, `alert_linux_clip`, `alert_macos_clip`, `alert_windows_10_clip`, `alert_windows_11_clip`"})");
    // The failed start logs its error; the worker logs once that it has no output, and the clip's
    // own thread that it found none either.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (probe.standard_error().find("Failed to open default audio output stream") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    const std::string err = probe.standard_error();
    EXPECT_NE(
        err.find("[ERROR][desktop_lib::commands] Failed to start recording via command: no input device"),
        std::string::npos);
    EXPECT_NE(
        err.find(
            "[ERROR][desktop_lib::system::audio_feedback] Failed to create audio output: Connection refused"),
        std::string::npos);
    EXPECT_NE(
        err.find("[ERROR][desktop_lib::system::audio_feedback] Failed to open default audio output stream"),
        std::string::npos);
    std::size_t count = 0;
    for (std::size_t at = err.find("Failed to create audio output"); at != std::string::npos;
         at = err.find("Failed to create audio output", at + 1))
        ++count;
    EXPECT_EQ(count, 1u);
}

// The monitor's audible seconds after `request` plays, read once the sound had time to finish.
double audible_seconds(PulseDaemon& daemon, ProbeSession& probe, const std::vector<std::string>& requests,
                       std::chrono::milliseconds settle) {
    PulseDaemon::MonitorRecording monitor(daemon, 16000);
    // ASSERT_* needs a void function: a monitor that never records fails the case and measures nothing.
    if (!monitor.wait_recording()) {
        ADD_FAILURE() << "parec never recorded: " << monitor.log();
        return 0.0;
    }
    for (const auto& r : requests) EXPECT_EQ(probe.call(r), R"({"ok":null})");
    std::this_thread::sleep_for(settle);
    const auto samples = monitor.stop();
    const auto [first, last] = audible_span(samples);
    return static_cast<double>(last - first) / 16000.0;
}

TEST(AudioCommands, PlayAudioPlaysTheClipOnTheDefaultOutput) {
    PulseDaemon daemon;
    ASSERT_TRUE(daemon.ready());
    ProbeSession probe(daemon.client_env(), {}, ProbeStderr::Capture);
    const double heard = audible_seconds(
        daemon, probe, {R"({"cmd":"play_audio","args":{"clip":"start_recording_clip"}})"}, 3s);
    // The clip's length; a busy machine can only add gaps.
    EXPECT_GE(heard, 0.151 - 0.04);
    EXPECT_LE(heard, 0.151 + 0.3);
    EXPECT_NE(probe.standard_error().find("Pre-warmed audio output stream"), std::string::npos);
}

TEST(AudioCommands, TwoQueuedClipsPlayOneAfterTheOther) {
    PulseDaemon daemon;
    ASSERT_TRUE(daemon.ready());
    ProbeSession probe(daemon.client_env(), {}, ProbeStderr::Capture);
    // Side by side they would be heard for the longer clip's 0.773 s; in turn for more than both.
    const double heard = audible_seconds(daemon, probe,
                                         {R"({"cmd":"play_audio","args":{"clip":"alert_linux_clip"}})",
                                          R"({"cmd":"play_audio","args":{"clip":"stop_recording_clip"}})"},
                                         6s);
    EXPECT_GE(heard, 0.773 + 0.174 - 0.05);
}

TEST(AudioCommands, WithoutAServerAtStartClipsPlayOnceOneAppears) {
    TempDir later;
    const auto socket = later / "native";
    ProbeSession probe({{"PULSE_SERVER", "unix:" + socket.string()}}, {}, ProbeStderr::Capture);
    EXPECT_EQ(probe.call(R"({"cmd":"play_audio","args":{"clip":"start_recording_clip"}})"), R"({"ok":null})");
    PulseDaemon daemon({.socket = socket});
    ASSERT_TRUE(daemon.ready());
    const double heard = audible_seconds(
        daemon, probe, {R"({"cmd":"play_audio","args":{"clip":"start_recording_clip"}})"}, 3s);
    // The clip's length; a busy machine can only add gaps.
    EXPECT_GE(heard, 0.151 - 0.04);
    EXPECT_LE(heard, 0.151 + 0.3);
}

}  // namespace
