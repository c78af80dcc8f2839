// The feedback-sound worker, its queue and the one-shot player.
#include "system/audio_feedback.hpp"

#include "utils/boundary.hpp"
#include "utils/log.hpp"
#include "utils/wav.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace qorda::system {

namespace clips {
std::span<const std::uint8_t> start_clip();
std::span<const std::uint8_t> stop_clip();
std::span<const std::uint8_t> alert_clip();
std::span<const std::uint8_t> alert_windows_10_clip();
std::span<const std::uint8_t> alert_windows_11_clip();
}  // namespace clips

namespace {

namespace audio = platform::audio;
constexpr std::string_view kTarget = kAudioFeedbackTarget;

// An unbounded first-in, first-out queue of clips (by reference into read-only data).
class ClipQueue {
public:
    bool send(std::span<const std::uint8_t> clip) {
        {
            std::lock_guard lock(mutex_);
            if (closed_) return false;
            clips_.push_back(clip);
        }
        ready_.notify_one();
        return true;
    }
    // Waits for the next clip; none once the queue is closed and empty.
    std::optional<std::span<const std::uint8_t>> receive() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return closed_ || !clips_.empty(); });
        if (clips_.empty()) return std::nullopt;
        auto clip = clips_.front();
        clips_.pop_front();
        return clip;
    }
    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        ready_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::span<const std::uint8_t>> clips_;
    bool closed_ = false;
};

struct Slots {
    std::mutex mutex;
    std::shared_ptr<ClipQueue> sender;  // set at most once, never cleared
    std::shared_ptr<audio::Host> host;
};

Slots& slots() {
    static Slots* s = new Slots();  // lives as long as the detached threads that read it
    return *s;
}

std::shared_ptr<audio::Host> feedback_host() {
    Slots& s = slots();
    std::lock_guard lock(s.mutex);
    if (!s.host) s.host = audio::default_host();
    return s.host;
}

// The clip as the output plays it: its own format, rate and channel count.
std::expected<audio::PlaybackData, std::string> decode_clip(std::span<const std::uint8_t> clip) {
    auto view = wav::parse_wav(clip);
    if (!view) return std::unexpected(view.error().text);
    const wav::Format& f = view->format;
    audio::PlaybackData data;
    if (f.kind == wav::SampleKind::Float && f.bits_per_sample == 32 && f.sample_bytes() == 4)
        data.format = audio::SampleFormat::F32;
    else if (f.kind == wav::SampleKind::Int && f.bits_per_sample == 16 && f.sample_bytes() == 2)
        data.format = audio::SampleFormat::I16;
    else
        return std::unexpected(std::string("The wave format of the file is not supported."));
    data.sample_rate = f.sample_rate;
    data.channels = f.channels;
    data.bytes = view->data;
    return data;
}

void start_one_shot(std::span<const std::uint8_t> clip) {
    try {
        std::thread([clip] { play_sound_once(clip); }).detach();
    } catch (const std::exception& e) {
        log::log_panic(std::string("could not start a feedback-sound thread: ") + e.what());
    }
}

void run_audio_feedback_worker(std::shared_ptr<ClipQueue> receiver, std::shared_ptr<audio::Host> host) {
    guarded("feedback-sound worker", [&] {
        auto output = host->open_default_output();
        if (!output) {
            log::error(kTarget, "Failed to create audio output: {}", output.error());
            while (auto clip = receiver->receive()) start_one_shot(*clip);
            return;
        }
        log::info(kTarget, "Pre-warmed audio output stream");
        while (auto clip = receiver->receive()) {
            auto sink = (*output)->create_sink();
            if (!sink) continue;
            auto data = decode_clip(*clip);
            if (!data) continue;
            (void)(*sink)->play_to_end(*data);
        }
    });
}

}  // namespace

std::span<const std::uint8_t> audio_clip_bytes(AudioClip clip) {
    switch (clip) {
        case AudioClip::StartRecording:
            return clips::start_clip();
        case AudioClip::StopRecording:
            return clips::stop_clip();
        case AudioClip::AlertLinux:
        case AudioClip::AlertMacos:
            return clips::alert_clip();
        case AudioClip::AlertWindows10:
            return clips::alert_windows_10_clip();
        case AudioClip::AlertWindows11:
            return clips::alert_windows_11_clip();
    }
    return clips::alert_clip();
}

void set_audio_feedback_host(std::shared_ptr<platform::audio::Host> host) {
    Slots& s = slots();
    std::lock_guard lock(s.mutex);
    s.host = std::move(host);
}

void init_audio_feedback() {
    auto queue = std::make_shared<ClipQueue>();
    Slots& s = slots();
    {
        std::lock_guard lock(s.mutex);
        if (s.sender) {
            log::warn(kTarget, "Audio sender already initialized");
            return;  // the new queue goes with both its ends
        }
        s.sender = queue;
    }
    auto host = feedback_host();
    try {
        std::thread([queue, host] { run_audio_feedback_worker(queue, host); }).detach();
    } catch (const std::exception& e) {
        // No worker: the queue refuses clips from now on, so each plays on a thread of its own.
        queue->close();
        log::log_panic(std::string("could not start the feedback-sound worker: ") + e.what());
    }
}

bool send_to_audio_feedback(std::span<const std::uint8_t> clip) {
    std::shared_ptr<ClipQueue> sender;
    {
        Slots& s = slots();
        std::lock_guard lock(s.mutex);
        sender = s.sender;
    }
    return sender && sender->send(clip);
}

void play_sound_once(std::span<const std::uint8_t> clip) {
    guarded("feedback-sound thread", [clip] {
        auto output = feedback_host()->open_default_output();
        if (!output) {
            log::error(kTarget, "Failed to open default audio output stream");
            return;
        }
        auto sink = (*output)->create_sink();
        if (!sink) {
            log::error(kTarget, "Failed to create audio sink: {}", sink.error());
            return;
        }
        auto data = decode_clip(clip);
        if (!data) {
            log::error(kTarget, "Failed to decode audio clip: {}", data.error());
            return;
        }
        (void)(*sink)->play_to_end(*data);
    });
}

void play_audio_clip(AudioClip clip) {
    const auto bytes = audio_clip_bytes(clip);
    if (send_to_audio_feedback(bytes)) return;
    start_one_shot(bytes);
}

}  // namespace qorda::system
