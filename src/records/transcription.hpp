// One dictation in the history (`Transcription`) and its stored recording
// (`TranscriptionAudioSnapshot`). A transcription leaves absent optional fields out when written;
// none of its fields is defaulted, so its array form needs all 20 elements.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.hpp"

namespace qorda {

struct TranscriptionAudioSnapshot {
    std::string file_path;
    std::int64_t duration_ms = 0;
    friend bool operator==(const TranscriptionAudioSnapshot&, const TranscriptionAudioSnapshot&) = default;
};

struct Transcription {
    std::string id;
    std::string transcript;
    std::int64_t timestamp = 0;
    std::optional<TranscriptionAudioSnapshot> audio;
    std::optional<std::string> model_size;
    std::optional<std::string> inference_device;
    std::optional<std::string> raw_transcript;
    std::optional<std::string> sanitized_transcript;
    std::optional<std::string> transcription_prompt;
    std::optional<std::string> post_process_prompt;
    std::optional<std::string> transcription_api_key_id;
    std::optional<std::string> post_process_api_key_id;
    std::optional<std::string> transcription_mode;
    std::optional<std::string> post_process_mode;
    std::optional<std::string> post_process_device;
    std::optional<std::int64_t> transcription_duration_ms;
    std::optional<std::int64_t> postprocess_duration_ms;
    std::optional<std::vector<std::string>> warnings;
    std::optional<std::string> remote_status;
    std::optional<std::string> remote_device_id;

    friend bool operator==(const Transcription&, const Transcription&) = default;
};

}  // namespace qorda

namespace qorda::json {

template <>
struct RecordInfo<TranscriptionAudioSnapshot>
    : Described<TranscriptionAudioSnapshot, "TranscriptionAudioSnapshot"> {
    static constexpr auto fields =
        std::make_tuple(required("filePath", &R::file_path), required("durationMs", &R::duration_ms));
};

template <>
struct RecordInfo<Transcription> : Described<Transcription, "Transcription"> {
    static constexpr bool omit_absent = true;
    static constexpr auto fields = std::make_tuple(
        required("id", &R::id), required("transcript", &R::transcript), required("timestamp", &R::timestamp),
        optional("audio", &R::audio), optional("modelSize", &R::model_size),
        optional("inferenceDevice", &R::inference_device), optional("rawTranscript", &R::raw_transcript),
        optional("sanitizedTranscript", &R::sanitized_transcript),
        optional("transcriptionPrompt", &R::transcription_prompt),
        optional("postProcessPrompt", &R::post_process_prompt),
        optional("transcriptionApiKeyId", &R::transcription_api_key_id),
        optional("postProcessApiKeyId", &R::post_process_api_key_id),
        optional("transcriptionMode", &R::transcription_mode),
        optional("postProcessMode", &R::post_process_mode),
        optional("postProcessDevice", &R::post_process_device),
        optional("transcriptionDurationMs", &R::transcription_duration_ms),
        // Lower-case p in its second word, unlike the other post-process keys.
        optional("postprocessDurationMs", &R::postprocess_duration_ms), optional("warnings", &R::warnings),
        optional("remoteStatus", &R::remote_status), optional("remoteDeviceId", &R::remote_device_id));
};

// The readers and writers by the names the rest of the program knows them by (argument values
// are read by the argument rules; see json/record.hpp).
inline std::expected<Transcription, std::string> deserialize_transcription(const Value& v) {
    return read_value<Transcription>(v);
}
inline std::string serialize_transcription(const Transcription& v) { return to_json(v); }
inline std::string serialize_transcription_audio_snapshot(const TranscriptionAudioSnapshot& v) {
    return to_json(v);
}

}  // namespace qorda::json
