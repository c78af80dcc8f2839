// The device recorder: its three slots, the device choice of a start, the capture callback and
// the pacing of levels and chunks.
#include "platform/audio/recorder.hpp"

#include "utils/log.hpp"
#include "utils/text.hpp"

#include <algorithm>
#include <cmath>
#include <future>
#include <system_error>
#include <variant>

namespace qorda::platform::audio {
namespace {

// Carries one recording at a time from the choice of a device to the samples handed back. A start
// keeps the first device whose stream plays; its blocks then pass through handle_input_samples,
// which reduces them to one channel, feeds the level and chunk callbacks and appends to a
// SamplesBuffer. The recorder and the capture callback share that buffer, and its mutex settles
// whether a block falls before or after the stop. The stop takes the samples first and closes the
// stream afterwards, in a task that the next start waits for. A start takes cache_mutex_ while
// holding recording_mutex_, so the two must not be nested the other way round.
constexpr std::string_view kTarget = kCaptureLogTarget;

// Owns one open input stream; releasing it pauses, then closes the stream.
class InputStreamGuard {
public:
    explicit InputStreamGuard(std::unique_ptr<InputStream> stream) : stream_(std::move(stream)) {}
    ~InputStreamGuard() {
        if (!stream_) return;
        // A failed pause is only logged, because the close must follow in either case: it is the
        // close that ends the capture callback.
        if (auto paused = stream_->pause(); !paused)
            log::error(kTarget, "failed to pause input stream: {}", paused.error());
        stream_->close();
    }
    InputStreamGuard(const InputStreamGuard&) = delete;
    InputStreamGuard& operator=(const InputStreamGuard&) = delete;

private:
    std::unique_ptr<InputStream> stream_;
};

// What one running recording holds. Samples, meter and forwarder are shared with the
// CaptureContext inside the stream's callback, so a block still in progress finds them alive even
// after the recorder has let go.
struct ActiveRecording {
    std::unique_ptr<InputStreamGuard> stream;
    std::shared_ptr<SamplesBuffer> samples;
    std::shared_ptr<LevelMeter> meter;
    std::shared_ptr<ChunkForwarder> forwarder;
    std::uint32_t sample_rate = 0;
};

std::string name_for_messages(const Device& device) {
    auto name = device.name();
    return name ? *name : std::string(kUnknownDeviceName);
}

// Lets through just the formats that have a to_float overload. A new format needs an overload as
// well as an entry here, since to_mono converts each sample through it.
bool accepted_format(SampleFormat f) {
    return f == SampleFormat::I16 || f == SampleFormat::U16 || f == SampleFormat::F32;
}

// Dividing by 32768 maps -32768 to exactly -1.0 and 32767 to just under 1.0, so the result stays
// within [-1, 1).
inline float to_float(std::int16_t s) { return static_cast<float>(s) / 32768.0f; }
// Unsigned samples have their silence at 32768, so that is subtracted first: 0 gives -1.0, 32768
// gives 0.0 and 65535 just under 1.0.
inline float to_float(std::uint16_t s) { return (static_cast<float>(s) - 32768.0f) / 32768.0f; }
inline float to_float(float s) { return s; }

// Copies one channel out of the interleaved block instead of averaging them all, so a silent
// second channel does not halve the volume. The choice is remembered in ctx without a lock, so the
// blocks of one context must come one at a time.
template <class T>
std::vector<float> to_mono(CaptureContext& ctx, std::span<const T> block) {
    const std::size_t channels = ctx.channels;
    std::vector<float> mono;
    if (channels == 1) {
        mono.reserve(block.size());
        for (const T s : block) mono.push_back(to_float(s));
        return mono;
    }
    std::size_t channel = ctx.selected_channel;
    // No channel is settled yet: add up the absolute values per channel and take the largest sum.
    // For two channels and the block {0.1, -0.5, 0.2, 0.4} the sums are 0.3 and 0.9, so channel 1
    // wins with a mean of 0.45, and the result is {-0.5, 0.4}.
    if (channel == CaptureContext::kNoChannel) {
        const std::size_t frames = block.size() / channels;
        std::vector<double> sums(channels, 0.0);
        for (std::size_t f = 0; f < frames; ++f)
            for (std::size_t c = 0; c < channels; ++c)
                sums[c] += std::fabs(to_float(block[f * channels + c]));
        std::size_t loudest = 0;
        // The strict comparison leaves a tie with the lower channel, so an all-silent block yields
        // channel 0.
        for (std::size_t c = 1; c < channels; ++c)
            if (sums[c] > sums[loudest]) loudest = c;
        const double mean = sums[loudest] / static_cast<double>(frames == 0 ? 1 : frames);
        // The choice is fixed only once there is a real signal. A block whose loudest mean is
        // 0.0001 or less still uses its loudest channel, but the next block chooses again;
        // otherwise silence at the start would pin the whole recording to channel 0. Once fixed,
        // the channel stays for the life of the context, so the sound does not jump between
        // channels.
        if (sums[loudest] > 0.0 && mean > 0.0001) ctx.selected_channel = loudest;
        channel = loudest;
    }
    // The extra place covers a block that ends in the middle of a frame: 5 samples in 2 channels
    // give 3 values for channel 0 (indexes 0, 2 and 4), while 5 / 2 is 2.
    mono.reserve(block.size() / channels + 1);
    for (std::size_t i = channel; i < block.size(); i += channels) mono.push_back(to_float(block[i]));
    return mono;
}

class DeviceRecorder final : public AudioRecorder {
public:
    DeviceRecorder(std::shared_ptr<Host> host, MonotonicClock clock)
        : host_(std::move(host)), clock_(std::move(clock)) {}

    std::expected<void, RecorderError> start_capture(SamplesCallback level_callback,
                                                     SamplesCallback chunk_callback) override {
        return start_input_stream(std::move(level_callback), std::move(chunk_callback));
    }

    // Waits for a stream that an earlier stop is still closing. A recording that was never stopped
    // is closed afterwards, when recording_ is destroyed, and its samples are dropped.
    ~DeviceRecorder() override {
        std::lock_guard lock(recording_mutex_);
        if (released_.valid()) released_.wait();
    }

    // Holds recording_mutex_ throughout, then waits for a block in progress by taking the samples'
    // mutex. The level and chunk callbacks run under that second mutex, so they must not call
    // stop_capture themselves: they would wait for their own block to end.
    std::expected<RecordedAudio, RecorderError> stop_capture() override {
        std::lock_guard lock(recording_mutex_);
        if (!recording_) return std::unexpected(RecorderError{RecorderErrorKind::NotRecording});
        ActiveRecording active = std::move(*recording_);
        // Moving out of an optional leaves it engaged, so without this reset the next start would
        // answer AlreadyRecording.
        recording_.reset();
        RecordedAudio out;
        {
            // From here on the capture callback drops what still comes, levels and chunks included.
            std::lock_guard samples_lock(active.samples->mutex);
            out.samples = std::move(active.samples->samples);
            active.samples->taken = true;
        }
        out.sample_rate = active.sample_rate;
        // Pausing and closing the stream wait on the sound server (a few milliseconds each), so they
        // run beside the stop's answer; the next start, and the recorder's end, wait for them.
        try {
            released_ = std::async(std::launch::async, [active = std::move(active)]() mutable {
                // The stream first: once it is closed the capture thread has left its callback for good.
                active.stream.reset();
            });
        } catch (const std::system_error& e) {
            // No thread for it: the recording, and with it the stream, ended here as the task went.
            log::warn(kTarget, "closed the input stream in place: {}", e.what());
        }
        return out;
    }

    // Takes effect at the next start; a running recording keeps its device. The trimmed view
    // points into name, so it is copied into a string of its own before it is stored.
    void set_preferred_input_device(std::optional<std::string> name) override {
        std::optional<std::string> kept;
        if (name) {
            const std::string_view trimmed = trim_white_space(*name);
            if (!trimmed.empty()) kept = std::string(trimmed);
        }
        {
            std::lock_guard lock(preferred_mutex_);
            preferred_ = std::move(kept);
        }
        // Emptied after the new preference is in place and outside its lock, so the two mutexes
        // are never held together here.
        clear_device_cache();
    }

    void clear_device_cache() override {
        std::lock_guard lock(cache_mutex_);
        cache_.reset();
        log::debug(kTarget, "device cache cleared");
    }

    // Shares recording_mutex_ with the start, so a call made while devices are being tried waits
    // until that start has succeeded or failed.
    std::optional<std::uint32_t> current_sample_rate() override {
        std::lock_guard lock(recording_mutex_);
        if (!recording_) return std::nullopt;
        return recording_->sample_rate;
    }

private:
    void set_device_cache(std::string name) {
        std::lock_guard lock(cache_mutex_);
        cache_ = std::move(name);
    }

    // Opens a device in its default input configuration and starts its stream.
    std::expected<ActiveRecording, RecorderError> open_device(
        const DevicePtr& device, const std::shared_ptr<LevelMeter>& meter,
        const std::shared_ptr<ChunkForwarder>& forwarder) {
        // The steps run from cheapest to most binding, and each failure has its own error kind,
        // which the caller uses to choose its log line. A failure leaves nothing open, so the
        // caller can go on to the next device.
        auto config = device->default_input_config();
        if (!config) return std::unexpected(RecorderError{RecorderErrorKind::StreamConfig, config.error()});
        auto samples = std::make_shared<SamplesBuffer>();
        if (!accepted_format(config->format))
            return std::unexpected(RecorderError{RecorderErrorKind::UnsupportedFormat, {}, config->format});

        auto context = std::make_shared<CaptureContext>();
        context->samples = samples;
        // to_mono divides by the channel count and steps by it, so a reported count of 0 is
        // treated as mono.
        context->channels = config->channels == 0 ? 1 : config->channels;
        context->meter = meter;
        context->forwarder = forwarder;
        // The callback owns a reference to the context, so the buffer, meter and forwarder live as
        // long as the stream may call it.
        auto stream = host_->build_input_stream(
            device, *config, [context](const InputBlock& block) { handle_input_samples(*context, block); },
            [](const std::string& text) { log::error(kTarget, "stream error: {}", text); });
        if (!stream) return std::unexpected(RecorderError{RecorderErrorKind::StreamBuild, stream.error()});
        // Blocks may arrive as soon as play succeeds, before the recorder has stored the
        // recording; they are kept, since the callback writes to the shared buffer. When play
        // fails there is no guard around the stream yet, so it is closed by hand.
        if (auto played = (*stream)->play(); !played) {
            (*stream)->close();
            return std::unexpected(RecorderError{RecorderErrorKind::StreamPlay, played.error()});
        }
        ActiveRecording active;
        active.stream = std::make_unique<InputStreamGuard>(std::move(*stream));
        active.samples = std::move(samples);
        active.meter = meter;
        active.forwarder = forwarder;
        active.sample_rate = config->sample_rate;
        return active;
    }

    std::expected<void, RecorderError> start_input_stream(SamplesCallback level_callback,
                                                          SamplesCallback chunk_callback) {
        std::optional<std::string> preferred;
        {
            std::lock_guard lock(preferred_mutex_);
            preferred = preferred_;
        }
        if (preferred) {
            const std::string_view trimmed = trim_white_space(*preferred);
            preferred = trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed);
        }
        // The lowercase copy serves comparisons only; log lines use the name as it was given.
        const std::optional<std::string> preferred_lower =
            preferred ? std::optional(ascii_lowercase(*preferred)) : std::nullopt;

        // Held for the whole search, so two starts cannot open devices side by side: the second
        // waits, then finds the recording of the first.
        std::lock_guard lock(recording_mutex_);
        if (recording_) return std::unexpected(RecorderError{RecorderErrorKind::AlreadyRecording});
        // The last stop may still be closing its stream; the wait keeps the old stream and the new
        // one from being open at once.
        if (released_.valid()) released_.wait();

        std::shared_ptr<LevelMeter> meter;
        // An empty callback leaves the pointer null, and handle_input_samples then skips that
        // output. The same meter and forwarder are handed to every device tried.
        if (level_callback) meter = std::make_shared<LevelMeter>(std::move(level_callback), clock_);
        std::shared_ptr<ChunkForwarder> forwarder;
        if (chunk_callback) forwarder = std::make_shared<ChunkForwarder>(std::move(chunk_callback), clock_);

        const std::string_view host_name = host_->name();
        const DeviceList devices = host_->list_devices();

        // The device that started last, when the preference (if any) still names it.
        std::optional<std::string> cached;
        {
            std::lock_guard cache_lock(cache_mutex_);
            cached = cache_;
        }
        // The cached name is used when there is no preference or when the two are equal apart from
        // ASCII case: cached "USB Mic" serves the preference "usb mic", but not "usb".
        if (cached && (!preferred_lower || ascii_lowercase(*cached) == *preferred_lower)) {
            const std::string key = ascii_lowercase(*cached);
            auto matches = [&](const DevicePtr& d) {
                auto name = d->name();
                return name && ascii_lowercase(*name) == key;
            };
            DevicePtr found;
            // The default input is compared first and needs only its name. Listed devices must
            // also report at least one input configuration, which passes over an output device of
            // the same name. If the listing failed, only the default can match.
            if (devices.default_input && matches(devices.default_input)) {
                found = devices.default_input;
            } else if (devices.devices) {
                for (const DevicePtr& d : *devices.devices) {
                    auto configs = d->supported_input_config_count();
                    if (configs && *configs > 0 && matches(d)) {
                        found = d;
                        break;
                    }
                }
            }
            if (found) {
                auto opened = open_device(found, meter, forwarder);
                if (opened) {
                    log::info(kTarget, "started on device '{}'", *cached);
                    log::info(kTarget, "using cached device '{}' via host {}", *cached, host_name);
                    recording_ = std::move(*opened);
                    set_device_cache(*cached);
                    return {};
                }
                // Not the end of the start: the ranked candidates follow, and they may include
                // this device again. This error is logged but does not become last_error.
                log::warn(kTarget, "cached device '{}' failed: {}", *cached, opened.error().text());
            }
        }

        auto candidates = rank_input_devices(devices, default_output_name(devices), preferred_lower);
        sort_in_trying_order(candidates);
        std::optional<RecorderError> last_error;
        for (const InputCandidate& candidate : candidates) {
            const std::string name = candidate.name ? *candidate.name : std::string(kUnknownDeviceName);
            if (candidate.reason)
                log::debug(kTarget, "deprioritising device '{}' ({}); will try if others fail", name,
                           *candidate.reason);
            auto opened = open_device(candidate.device, meter, forwarder);
            if (!opened) {
                const RecorderError& e = opened.error();
                switch (e.kind) {
                    case RecorderErrorKind::StreamConfig:
                        log::warn(kTarget, "device '{}' rejected default config: {}", name, e.detail);
                        break;
                    case RecorderErrorKind::UnsupportedFormat:
                        log::warn(kTarget, "device '{}' has unsupported sample format: {}", name,
                                  short_name(e.format));
                        break;
                    case RecorderErrorKind::StreamBuild:
                        log::error(kTarget, "failed to build stream for '{}': {}", name, e.text());
                        break;
                    case RecorderErrorKind::StreamPlay:
                        log::error(kTarget, "failed to start stream for '{}': {}", name, e.detail);
                        break;
                    // open_device returns only the four kinds above.
                    default:
                        break;
                }
                // Copied, because e refers into opened, which ends with this pass of the loop.
                // Each failure replaces the one before, so the caller gets the error of the last
                // candidate tried.
                last_error = e;
                continue;
            }
            if (candidate.is_preferred)
                log::info(kTarget, "using preferred input device '{}' via host {}", name, host_name);
            else if (preferred)
                log::warn(kTarget, "preferred input '{}' not available; using '{}' via host {}", *preferred,
                          name, host_name);
            else
                log::info(kTarget, "using input device '{}' via host {}", name, host_name);
            recording_ = std::move(*opened);
            // Recorded only after a successful start, so the cache never names a device that has
            // merely been tried.
            set_device_cache(name);
            return {};
        }
        // With no candidates at all there is no last error, and the answer is
        // InputDeviceUnavailable.
        const RecorderError error =
            last_error ? *last_error : RecorderError{RecorderErrorKind::InputDeviceUnavailable};
        log::warn(kTarget, "host {} did not yield a usable input device: {}", host_name, error.text());
        return std::unexpected(error);
    }

    std::shared_ptr<Host> host_;
    MonotonicClock clock_;
    // Guards recording_ and released_.
    std::mutex recording_mutex_;
    // Set exactly while a recording runs. Declared after host_, so on destruction an open stream
    // is closed before the recorder gives up its hold on the host.
    std::optional<ActiveRecording> recording_;
    std::future<void> released_;  // the last stop's stream, being paused and closed
    std::mutex preferred_mutex_;
    std::optional<std::string> preferred_;
    std::mutex cache_mutex_;
    std::optional<std::string> cache_;
};

}  // namespace

std::string RecorderError::text() const {
    switch (kind) {
        case RecorderErrorKind::AlreadyRecording:
            return "already recording";
        case RecorderErrorKind::InputDeviceUnavailable:
            return "no input device";
        case RecorderErrorKind::StreamConfig:
            return "stream config: " + detail;
        case RecorderErrorKind::StreamBuild:
            return "stream build: " + detail;
        case RecorderErrorKind::StreamPlay:
            return "stream play: " + detail;
        case RecorderErrorKind::NotRecording:
            return "not recording";
        case RecorderErrorKind::UnsupportedFormat:
            return "unsupported format: " + std::string(short_name(format));
    }
    // Reached only by a value outside the enum; the switch has no default, so a compiler can warn
    // when a new kind lacks its text.
    return {};
}

// The conversion runs before the lock is taken, so a stop waits only for the callbacks and the
// append. std::visit picks the to_mono instance for the block's sample type.
void handle_input_samples(CaptureContext& context, const InputBlock& block) {
    std::vector<float> mono = std::visit([&](const auto& span) { return to_mono(context, span); }, block);
    // Levels, chunk and samples under the buffer's lock: a block is either all before the stop or dropped.
    std::lock_guard lock(context.samples->mutex);
    if (context.samples->taken) return;
    if (context.meter) compute_recording_levels(*context.meter, mono);
    if (context.forwarder) forward_audio_chunk(*context.forwarder, mono);
    context.samples->samples.insert(context.samples->samples.end(), mono.begin(), mono.end());
}

void compute_recording_levels(LevelMeter& meter, const std::vector<float>& mono) {
    if (mono.empty()) return;
    const auto now = meter.clock();
    {
        std::lock_guard lock(meter.last_emission_mutex);
        // The first block reports at once. After a report at 0 ms, a block at 40 ms is skipped and
        // one at 48 ms reports again. Skipped blocks are not added up: the levels describe only
        // the block that passes.
        if (meter.last_emission && now - *meter.last_emission < kLevelInterval) return;
        meter.last_emission = now;
    }
    // Splits the block into 12 bands in time order, not by frequency. With 100 samples a band
    // holds 8, and the last takes the remainder, 88 to 99, which is 12. With 5 samples the size is
    // raised to 1, which avoids a division by zero, and seven bands stay at 0.
    const std::size_t band_size = std::max<std::size_t>(mono.size() / kLevelBands, 1);
    std::vector<double> sums(kLevelBands, 0.0);
    std::vector<std::size_t> counts(kLevelBands, 0);
    for (std::size_t i = 0; i < mono.size(); ++i) {
        const std::size_t band = std::min(i / band_size, kLevelBands - 1);
        sums[band] += std::fabs(mono[i]);
        ++counts[band];
    }
    std::vector<float> levels(kLevelBands, 0.0f);
    for (std::size_t b = 0; b < kLevelBands; ++b)
        if (counts[b] > 0)
            levels[b] = std::clamp(static_cast<float>(sums[b] / static_cast<double>(counts[b])), 0.0f, 1.0f);
    meter.callback(std::move(levels));
}

void forward_audio_chunk(ChunkForwarder& forwarder, const std::vector<float>& mono) {
    if (mono.empty()) return;
    {
        // Stored before the pacing check, so a block that comes too early waits for the next flush
        // instead of being lost.
        std::lock_guard lock(forwarder.pending_mutex);
        forwarder.pending.insert(forwarder.pending.end(), mono.begin(), mono.end());
    }
    const auto now = forwarder.clock();
    {
        std::lock_guard lock(forwarder.last_flush_mutex);
        // The first block is flushed alone. With a block every 10 ms, the next chunk then leaves
        // at 100 ms and holds the ten blocks since. Samples still pending at the stop reach the
        // caller only through the recording.
        if (forwarder.last_flush && now - *forwarder.last_flush < kChunkInterval) return;
        forwarder.last_flush = now;
    }
    std::lock_guard lock(forwarder.pending_mutex);
    if (forwarder.pending.empty()) return;
    std::vector<float> chunk = std::move(forwarder.pending);
    // A moved-from vector has no promised content, so it is emptied explicitly before new samples
    // are appended.
    forwarder.pending.clear();
    forwarder.callback(std::move(chunk));
}

std::shared_ptr<AudioRecorder> make_device_recorder(std::shared_ptr<Host> host, MonotonicClock clock) {
    // Checked here because calling an empty std::function throws, and the meter and forwarder call
    // the clock for each non-empty block that gets to them.
    if (!clock) clock = [] { return std::chrono::steady_clock::now(); };
    return std::make_shared<DeviceRecorder>(std::move(host), std::move(clock));
}

RecorderState new_recorder_state() { return make_device_recorder(default_host()); }

}  // namespace qorda::platform::audio
