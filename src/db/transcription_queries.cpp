#include "db/transcription_queries.hpp"

#include "db/row_read.hpp"

namespace qorda::db {

DbResult<Transcription> map_transcription_row(const Row& row) {
    Transcription t;
    std::optional<std::string> audio_path;
    std::optional<std::int64_t> audio_duration_ms;
    std::optional<std::string> warnings_json;
    QORDA_READ(audio_path, row.optional_text("audio_path"));
    QORDA_READ(audio_duration_ms, row.optional_integer("audio_duration_ms"));
    QORDA_READ(warnings_json, row.optional_text("warnings_json"));
    QORDA_READ(t.remote_status, row.optional_text("remote_status"));
    QORDA_READ(t.remote_device_id, row.optional_text("remote_device_id"));
    QORDA_READ(t.id, row.text("id"));
    QORDA_READ(t.transcript, row.text("transcript"));
    QORDA_READ(t.timestamp, row.integer("timestamp"));
    QORDA_READ(t.model_size, row.optional_text("model_size"));
    QORDA_READ(t.inference_device, row.optional_text("inference_device"));
    QORDA_READ(t.raw_transcript, row.optional_text("raw_transcript"));
    QORDA_READ(t.sanitized_transcript, row.optional_text("sanitized_transcript"));
    QORDA_READ(t.transcription_prompt, row.optional_text("transcription_prompt"));
    QORDA_READ(t.post_process_prompt, row.optional_text("post_process_prompt"));
    QORDA_READ(t.transcription_api_key_id, row.optional_text("transcription_api_key_id"));
    QORDA_READ(t.post_process_api_key_id, row.optional_text("post_process_api_key_id"));
    QORDA_READ(t.transcription_mode, row.optional_text("transcription_mode"));
    QORDA_READ(t.post_process_mode, row.optional_text("post_process_mode"));
    QORDA_READ(t.post_process_device, row.optional_text("post_process_device"));
    QORDA_READ(t.transcription_duration_ms, row.optional_integer("transcription_duration_ms"));
    QORDA_READ(t.postprocess_duration_ms, row.optional_integer("postprocess_duration_ms"));

    if (audio_path) {
        t.audio = TranscriptionAudioSnapshot{std::move(*audio_path), audio_duration_ms.value_or(0)};
    }
    if (warnings_json) {
        // A stored list that does not parse is left out rather than failing the history page.
        if (auto list = json::read_text<std::vector<std::string>>(*warnings_json)) t.warnings = std::move(*list);
    }
    return t;
}

}  // namespace qorda::db
