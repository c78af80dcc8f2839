// The feedback sounds: the start, stop and alert clips compiled into the program, played on the
// default output without delaying the caller. A worker started once at set-up opens the output in
// advance and plays queued clips one after another; without it (before set-up, or when the output
// could not be opened) each clip plays on a short-lived thread of its own.
#pragma once

#include "platform/audio/device.hpp"
#include "records/desktop.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace qorda::system {

inline constexpr std::string_view kAudioFeedbackTarget = "desktop_lib::system::audio_feedback";

// The clip's WAV bytes in the program's read-only data ("alert_linux_clip" and "alert_macos_clip"
// are the same bytes).
[[nodiscard]] std::span<const std::uint8_t> audio_clip_bytes(AudioClip clip);

// Creates the queue, stores its sending end once and starts the worker. A second call logs
// "Audio sender already initialized" and changes nothing.
void init_audio_feedback();

// Puts the clip on the worker's queue; false when the worker was never set up (or is gone).
// Never blocks.
[[nodiscard]] bool send_to_audio_feedback(std::span<const std::uint8_t> clip);

// Plays one clip on its own connection to the output and returns when it has ended.
void play_sound_once(std::span<const std::uint8_t> clip);

// What `play_audio` does: queue the clip, or play it on a detached thread of its own.
void play_audio_clip(AudioClip clip);

// The device layer the feedback sounds use (the PulseAudio host unless a test sets another
// before anything plays).
void set_audio_feedback_host(std::shared_ptr<platform::audio::Host> host);

}  // namespace qorda::system
