// The recorder: one long-lived object that captures the microphone for one dictation at a time.
// A start chooses a device (the one that started last first, then the ranked candidates), opens
// it in its default input configuration and keeps every sample, mixed down to the loudest channel,
// until the stop hands them back. While it runs, a level callback gets 12 level bands at most
// every 48 ms and a chunk callback the newest samples at most every 100 ms, both on the device
// layer's capture thread.
#pragma once

#include "platform/audio/device.hpp"
#include "platform/audio/ranking.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qorda::platform::audio {

inline constexpr std::string_view kCaptureLogTarget = "desktop_lib::platform::audio::capture_impl";
inline constexpr std::chrono::milliseconds kLevelInterval{48};
inline constexpr std::chrono::milliseconds kChunkInterval{100};
inline constexpr std::size_t kLevelBands = 12;

enum class RecorderErrorKind {
    AlreadyRecording,
    InputDeviceUnavailable,
    StreamConfig,
    StreamBuild,
    StreamPlay,
    NotRecording,
    UnsupportedFormat,
};

struct RecorderError {
    RecorderErrorKind kind = RecorderErrorKind::NotRecording;
    std::string detail;                       // the device layer's text, for the stream variants
    SampleFormat format = SampleFormat::F32;  // for UnsupportedFormat
    // "already recording", "no input device", "stream config: …", "stream build: …",
    // "stream play: …", "not recording", "unsupported format: I32".
    [[nodiscard]] std::string text() const;
};

struct RecordedAudio {
    std::vector<float> samples;  // mono, in capture order
    std::uint32_t sample_rate = 0;
};

// Takes a list of samples (or levels) by value; called on the capture thread.
using SamplesCallback = std::function<void(std::vector<float>)>;

class AudioRecorder {
public:
    virtual ~AudioRecorder() = default;
    // Blocks while devices are tried; run it on a blocking worker.
    [[nodiscard]] virtual std::expected<void, RecorderError> start_capture(
        SamplesCallback level_callback, SamplesCallback chunk_callback) = 0;
    [[nodiscard]] virtual std::expected<RecordedAudio, RecorderError> stop_capture() = 0;
    // Trimmed; an empty name counts as none. Always empties the device cache.
    virtual void set_preferred_input_device(std::optional<std::string> name) = 0;
    virtual void clear_device_cache() = 0;
    [[nodiscard]] virtual std::optional<std::uint32_t> current_sample_rate() = 0;
};

// The managed recorder (argument key "recorder"). All locking is inside the recorder.
using RecorderState = std::shared_ptr<AudioRecorder>;

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

// ---- The capture path's parts, exposed for their tests ------------------------------------------

struct LevelMeter {
    explicit LevelMeter(SamplesCallback cb, MonotonicClock c)
        : callback(std::move(cb)), clock(std::move(c)) {}
    SamplesCallback callback;
    MonotonicClock clock;
    std::mutex last_emission_mutex;
    std::optional<std::chrono::steady_clock::time_point> last_emission;
};

struct ChunkForwarder {
    explicit ChunkForwarder(SamplesCallback cb, MonotonicClock c)
        : callback(std::move(cb)), clock(std::move(c)) {}
    std::mutex pending_mutex;
    std::vector<float> pending;
    SamplesCallback callback;
    MonotonicClock clock;
    std::mutex last_flush_mutex;
    std::optional<std::chrono::steady_clock::time_point> last_flush;
};

struct SamplesBuffer {
    std::mutex mutex;
    std::vector<float> samples;
    // The stop has taken the samples: the blocks that still come before the stream closes are dropped.
    bool taken = false;
};

struct CaptureContext {
    static constexpr std::size_t kNoChannel = std::numeric_limits<std::size_t>::max();
    std::size_t selected_channel = kNoChannel;
    std::shared_ptr<SamplesBuffer> samples;
    std::size_t channels = 1;
    std::shared_ptr<LevelMeter> meter;
    std::shared_ptr<ChunkForwarder> forwarder;
};

// One block of interleaved samples: to mono (the loudest channel), then levels, chunk and buffer; nothing
// once the buffer is taken.
void handle_input_samples(CaptureContext& context, const InputBlock& block);
void compute_recording_levels(LevelMeter& meter, const std::vector<float>& mono);
void forward_audio_chunk(ChunkForwarder& forwarder, const std::vector<float>& mono);

// The recorder over a device layer. The clock paces levels and chunks (tests pass their own).
[[nodiscard]] std::shared_ptr<AudioRecorder> make_device_recorder(std::shared_ptr<Host> host,
                                                                  MonotonicClock clock = nullptr);

// The program's recorder, on the default host.
[[nodiscard]] RecorderState new_recorder_state();

}  // namespace qorda::platform::audio
