// Microphones, recording and sound: the command bodies and their rows. The recording commands run
// on the runtime, their device work on the blocking pool; the level and chunk callbacks made for
// each start emit "recording_level" and "audio_chunk" from the capture thread, and send each chunk to
// the starting page ahead of the stop's answer.
#include "commands/blocking.hpp"
#include "commands/families.hpp"
#include "platform/audio/ranking.hpp"
#include "platform/audio/recorder.hpp"
#include "records/desktop.hpp"
#include "state/overlay.hpp"
#include "system/audio_feedback.hpp"
#include "utils/log.hpp"

#include <atomic>
#include <mutex>
#include <string_view>
#include <utility>

namespace qorda::commands {
namespace {

namespace audio = platform::audio;
constexpr std::string_view kTarget = "desktop_lib::commands";
constexpr std::uint32_t kDefaultSampleRate = 16000;

// What a blocking part reports: its value, or what made the task itself fail.
template <class T>
using TaskResult = std::expected<T, std::string>;

template <class F>
auto guarded(F work) -> TaskResult<decltype(work())> {
    try {
        return work();
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    } catch (...) {
        return std::unexpected(std::string("unknown exception"));
    }
}

struct StartOutcome {
    std::optional<std::string> error;  // none: started
    bool already_recording = false;
};

StartOutcome start_recorder_blocking(const std::shared_ptr<audio::AudioRecorder>& recorder,
                                     audio::SamplesCallback level, audio::SamplesCallback chunk) {
    auto started = recorder->start_capture(std::move(level), std::move(chunk));
    if (started) return {};
    return {started.error().text(), started.error().kind == audio::RecorderErrorKind::AlreadyRecording};
}

std::expected<RecordedAudio, std::string> stop_recorder_blocking(
    const std::shared_ptr<audio::AudioRecorder>& recorder) {
    auto stopped = recorder->stop_capture();
    if (stopped) return RecordedAudio{std::move(stopped->samples), stopped->sample_rate};
    if (stopped.error().kind == audio::RecorderErrorKind::NotRecording) return RecordedAudio{{}, 0};
    log::error(kTarget, "Failed to stop recording via command: {}", stopped.error().text());
    return std::unexpected(stopped.error().text());
}

// Each take's samples also go, chunk by chunk, to the page that started it as pieces of the stop's answer
// (AppHandle::send_answer_piece), so the stop carries only what came after the last chunk.
std::atomic<std::uint64_t> g_next_take_stream{1};

// The text of the samples the take being recorded has sent as chunks: their JSON items joined by commas.
// The recorder appends to the recording exactly what it forwards, in order and under one lock, so these
// are the first `count` items of the stop's answer, which reuses them and writes only the rest (three
// seconds at 48 kHz are some 150,000 samples, about 6 ms of writing at every stop). A take is followed from
// before its recorder starts, so no chunk of it is missed; beyond kMaxBytes it is given up, and the answer
// is written whole.
class TakeItems {
public:
    static constexpr std::size_t kMaxBytes = 8u * 1024 * 1024;

    void follow(std::uint64_t stream) {
        std::lock_guard lock(mutex_);
        kept_ = {.stream = stream};
    }
    void add(std::uint64_t stream, std::string_view items, std::size_t count) {
        std::lock_guard lock(mutex_);
        if (stream != kept_.stream || kept_.given_up || count == 0) return;
        if (kept_.items.size() + items.size() + 1 > kMaxBytes) {
            kept_ = {.stream = stream, .given_up = true};
            return;
        }
        if (!kept_.items.empty()) kept_.items += ',';
        kept_.items += items;
        kept_.count += count;
    }
    // The answer for what the recorder gave back at its stop; the take is then done with.
    std::string answer(const RecordedAudio& stopped) {
        Kept kept;
        {
            std::lock_guard lock(mutex_);
            kept = std::exchange(kept_, {});
        }
        if (kept.given_up || kept.count == 0 || kept.count > stopped.samples.size())
            return json::serialize_recorded_audio(stopped);
        return json::serialize_recorded_audio_after(kept.items, kept.count, stopped);
    }

private:
    struct Kept {
        std::uint64_t stream = 0;
        std::string items;
        std::size_t count = 0;
        bool given_up = false;
    };
    std::mutex mutex_;
    Kept kept_;
};

TakeItems& take_items() {
    static TakeItems* items = new TakeItems();  // capture threads may outlive static destruction
    return *items;
}

void emit_audio_chunk(const std::shared_ptr<AppHandle>& app, std::string_view label, std::uint64_t stream,
                      std::vector<float> samples) {
    const std::size_t count = samples.size();
    std::string payload = json::serialize_audio_chunk_payload(AudioChunkPayload{std::move(samples)});
    // The payload is {"samples":[...]}: the array is written as the stop's answer writes its samples.
    constexpr std::string_view kHead = R"({"samples":)";
    if (payload.starts_with(kHead) && payload.ends_with('}')) {
        std::string items_json = payload.substr(kHead.size(), payload.size() - kHead.size() - 1);
        take_items().add(stream, std::string_view(items_json).substr(1, items_json.size() - 2), count);
        app->send_answer_piece(label, stream, std::move(items_json));
    }
    auto emitted = app->emit("audio_chunk", std::move(payload));
    if (!emitted) log::error(kTarget, "Failed to emit audio_chunk event: {}", emitted.error());
}

void emit_recording_level(const std::shared_ptr<AppHandle>& app, std::vector<float> levels) {
    if (auto overlay = app->states().get<OverlayState>()) overlay->set_levels(levels);
    auto emitted = app->emit(
        "recording_level", json::serialize_recording_level_payload(RecordingLevelPayload{std::move(levels)}));
    if (!emitted) log::error(kTarget, "Failed to emit recording_level event: {}", emitted.error());
}

}  // namespace

boost::asio::awaitable<std::expected<SampleRateInfo, std::string>> start_recording(
    std::shared_ptr<AppHandle> app, std::string window, std::optional<StartRecordingArgs> args,
    std::shared_ptr<audio::AudioRecorder> recorder) {
    std::optional<std::string> preferred;
    if (args && args->preferred_microphone) preferred = args->preferred_microphone;
    recorder->set_preferred_input_device(preferred);

    audio::SamplesCallback level = [app](std::vector<float> levels) {
        emit_recording_level(app, std::move(levels));
    };
    const std::uint64_t stream = g_next_take_stream++;
    audio::SamplesCallback chunk = [app, window = std::move(window), stream](std::vector<float> samples) {
        emit_audio_chunk(app, window, stream, std::move(samples));
    };
    // The work is a named local: g++ 12 destroys some temporaries of a co_await expression twice.
    auto work = [recorder, stream, level = std::move(level), chunk = std::move(chunk)]() mutable {
        take_items().follow(stream);
        return guarded([&] { return start_recorder_blocking(recorder, std::move(level), std::move(chunk)); });
    };
    Runtime& runtime = app->runtime();
    auto outcome = co_await run_blocking(runtime, std::move(work));
    if (outcome && !*outcome) outcome = std::unexpected(outcome->error());
    if (!outcome) co_return std::unexpected("Recording task panicked: " + outcome.error());
    const StartOutcome& result = **outcome;
    if (result.error && !result.already_recording) {
        log::error(kTarget, "Failed to start recording via command: {}", *result.error);
        co_return std::unexpected(*result.error);
    }
    co_return SampleRateInfo{recorder->current_sample_rate().value_or(kDefaultSampleRate)};
}

// Answers {samples, sampleRate}, written through TakeItems.
boost::asio::awaitable<std::expected<json::WrittenJson, std::string>> stop_recording(
    std::shared_ptr<AppHandle> app, std::shared_ptr<audio::AudioRecorder> recorder) {
    auto work = [recorder] { return guarded([&] { return stop_recorder_blocking(recorder); }); };
    Runtime& runtime = app->runtime();
    auto outcome = co_await run_blocking(runtime, std::move(work));
    if (outcome && !*outcome) outcome = std::unexpected(outcome->error());
    if (!outcome) co_return std::unexpected(outcome.error());
    std::expected<RecordedAudio, std::string>& stopped = **outcome;
    if (!stopped) co_return std::unexpected(std::move(stopped.error()));
    co_return json::WrittenJson{take_items().answer(*stopped)};
}

std::expected<std::vector<MicrophoneEntry>, std::string> list_microphones() {
    std::vector<MicrophoneEntry> out;
    for (const auto& e : audio::list_microphones(*audio::default_host()))
        out.push_back({e.label, e.is_default, e.caution});
    return out;
}

std::expected<void, std::string> play_audio(AudioClip clip) {
    system::play_audio_clip(clip);
    return {};
}

std::expected<PermissionStatus, std::string> check_microphone_permission() {
    return PermissionStatus{PermissionKind::Microphone, PermissionState::Authorized, false};
}

std::expected<PermissionStatus, std::string> request_microphone_permission() {
    return check_microphone_permission();
}

void add_audio_rows(std::vector<CommandRow>& r) {
    r.push_back(async_command("start_recording", start_recording, app(), window_label(),
                              arg<std::optional<StartRecordingArgs>>("args"),
                              state<audio::AudioRecorder>("recorder")));
    r.push_back(
        async_command("stop_recording", stop_recording, app(), state<audio::AudioRecorder>("recorder")));
    r.push_back(sync_command("list_microphones", list_microphones));
    r.push_back(sync_command("play_audio", play_audio, arg<AudioClip>("clip")));
    r.push_back(sync_command("check_microphone_permission", check_microphone_permission));
    r.push_back(sync_command("request_microphone_permission", request_microphone_permission));
}

}  // namespace qorda::commands
