/*
 * Stores and reads the dictation history, one row of `transcriptions` per record. Full reads
 * select one shared column list and go through one mapper that finds values by name; insert and
 * update share one parameter list that is bound by position. A new column therefore has to be
 * added to the column list, the parameter list, the INSERT placeholders, the UPDATE text and the
 * mapper together. Two narrower lookups select just the columns they need and bypass the mapper.
 */
#include "db/transcription_queries.hpp"

#include "db/row_read.hpp"

namespace qorda::db {

DbResult<Transcription> map_transcription_row(const Row& row) {
    Transcription t;
    // These three columns have no field of the same shape in the record, so they are read into
    // locals first and combined below.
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

    // The path decides whether there is audio. Path "a.wav" with a NULL duration gives a snapshot
    // of 0 ms, while a NULL path with duration 900 gives no snapshot and the 900 is dropped. A
    // NULL duration that is read and then written back is stored as 0.
    if (audio_path) {
        t.audio = TranscriptionAudioSnapshot{std::move(*audio_path), audio_duration_ms.value_or(0)};
    }
    if (warnings_json) {
        // A stored list that does not parse is left out rather than failing the history page.
        if (auto list = json::read_text<std::vector<std::string>>(*warnings_json))
            t.warnings = std::move(*list);
    }
    return t;
}

namespace {

// The order here fixes the numbering for the INSERT: `id` is ?1, `audio_path` is ?4,
// `remote_device_id` is ?21. The SELECTs do not depend on the order, because the mapper reads by
// name.
constexpr std::string_view kColumns =
    "id, transcript, timestamp, audio_path, audio_duration_ms, model_size, inference_device, raw_transcript, "
    "sanitized_transcript, transcription_prompt, post_process_prompt, transcription_api_key_id, "
    "post_process_api_key_id, transcription_mode, post_process_mode, post_process_device, "
    "transcription_duration_ms, postprocess_duration_ms, warnings_json, remote_status, remote_device_id";

// Entry n of this list is bound to ?n in both the INSERT and the UPDATE, so the entries must stay
// in the order of `kColumns`. For example, the warnings are entry 19 and land in `warnings_json`.
// A record without audio writes NULL to both audio columns, and one without warnings writes NULL
// rather than an empty JSON array.
Params transcription_params(const Transcription& t) {
    return {t.id,
            t.transcript,
            t.timestamp,
            t.audio ? Value{t.audio->file_path} : Value{},
            t.audio ? Value{t.audio->duration_ms} : Value{},
            optional_value(t.model_size),
            optional_value(t.inference_device),
            optional_value(t.raw_transcript),
            optional_value(t.sanitized_transcript),
            optional_value(t.transcription_prompt),
            optional_value(t.post_process_prompt),
            optional_value(t.transcription_api_key_id),
            optional_value(t.post_process_api_key_id),
            optional_value(t.transcription_mode),
            optional_value(t.post_process_mode),
            optional_value(t.post_process_device),
            optional_value(t.transcription_duration_ms),
            optional_value(t.postprocess_duration_ms),
            t.warnings ? Value{json::to_json(*t.warnings)} : Value{},
            optional_value(t.remote_status),
            optional_value(t.remote_device_id)};
}

// Built on the first call and kept for the rest of the program, so the returned reference stays
// valid. The same holds for the two functions below.
const std::string& insert_sql() {
    static const std::string sql =
        std::string("INSERT INTO transcriptions (") + std::string(kColumns) +
        ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, "
        "?17, ?18, ?19, ?20, ?21)";
    return sql;
}

const std::string& select_by_id_sql() {
    static const std::string sql = "SELECT " + std::string(kColumns) + " FROM transcriptions WHERE id = ?1";
    return sql;
}

// With limit 20 and offset 40 this gives rows 41 to 60 of the sorted history. SQLite takes a
// negative LIMIT as no limit at all.
const std::string& list_sql() {
    static const std::string sql =
        "SELECT " + std::string(kColumns) + " FROM transcriptions ORDER BY timestamp DESC LIMIT ?1 OFFSET ?2";
    return sql;
}

}  // namespace

DbResult<void> insert_transcription(const DatabasePool& pool, const Transcription& t) {
    return execute_statement(pool, insert_sql(), transcription_params(t));
}

// Numbered parameters let the UPDATE reuse the insert's list: ?1, the id, comes first in the list
// but is used last, in the WHERE clause. Absent fields overwrite stored values with NULL, so the
// caller must pass a complete record, not just the changed fields.
DbResult<void> update_transcription(const DatabasePool& pool, const Transcription& t) {
    return execute_statement(
        pool,
        "UPDATE transcriptions SET transcript = ?2, timestamp = ?3, audio_path = ?4, audio_duration_ms = ?5, "
        "model_size = ?6, inference_device = ?7, raw_transcript = ?8, sanitized_transcript = ?9, "
        "transcription_prompt = ?10, post_process_prompt = ?11, transcription_api_key_id = ?12, "
        "post_process_api_key_id = ?13, transcription_mode = ?14, post_process_mode = ?15, "
        "post_process_device = ?16, "
        "transcription_duration_ms = ?17, postprocess_duration_ms = ?18, warnings_json = ?19, remote_status "
        "= ?20, "
        "remote_device_id = ?21 WHERE id = ?1",
        transcription_params(t));
}

DbResult<Transcription> get_transcription(const DatabasePool& pool, std::string_view id) {
    auto row = pool.fetch_one(select_by_id_sql(), {std::string(id)});
    if (!row) return std::unexpected(row.error());
    return map_transcription_row(*row);
}

DbResult<std::vector<Transcription>> list_transcriptions(const DatabasePool& pool, std::int64_t limit,
                                                         std::int64_t offset) {
    return fetch_mapped(pool, list_sql(), {limit, offset},
                        [](std::vector<Row> rows) { return map_rows(rows, map_transcription_row); });
}

DbResult<std::int64_t> count_transcriptions(const DatabasePool& pool) {
    // COUNT(*) gives exactly one row, holding 0 for an empty table, so there is no empty case to
    // handle.
    auto row = pool.fetch_one("SELECT COUNT(*) FROM transcriptions");
    if (!row) return std::unexpected(row.error());
    // The count has no column alias, so it is read by position instead of by name.
    if (const auto* n = std::get_if<std::int64_t>(&row->at(0))) return *n;
    return std::unexpected(column_decode_error("COUNT(*)", "mismatched types; expected INTEGER"));
}

// Only the row goes; the audio file that `audio_path` names is not touched here.
DbResult<void> delete_transcription_row(const DatabasePool& pool, std::string_view id) {
    return execute_statement(pool, "DELETE FROM transcriptions WHERE id = ?1", {std::string(id)});
}

// The two optionals keep two cases apart: an empty outer one means there is no such row, and an
// empty inner one means the row exists but its `audio_path` is NULL.
DbResult<std::optional<std::optional<std::string>>> get_transcription_audio_path(const DatabasePool& pool,
                                                                                 std::string_view id) {
    auto row = pool.fetch_optional("SELECT audio_path FROM transcriptions WHERE id = ?1", {std::string(id)});
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<std::optional<std::string>>{};
    auto path = (*row)->optional_text("audio_path");
    if (!path) return std::unexpected(path.error());
    // Wraps the path once more, so that a NULL path still comes back as a filled outer optional.
    return std::optional<std::optional<std::string>>{std::move(*path)};
}

DbResult<std::optional<TranscriptionFiles>> get_transcription_files(const DatabasePool& pool,
                                                                    std::string_view id) {
    auto row = pool.fetch_optional(
        "SELECT transcript, raw_transcript, audio_path FROM transcriptions WHERE id = ?1", {std::string(id)});
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<TranscriptionFiles>{};
    TranscriptionFiles files;
    // The reads sit in a lambda with a result of its own, so one check of `ok` covers all three
    // and `files` is handed out only when it is complete.
    auto read = [&]() -> DbResult<void> {
        QORDA_READ(files.transcript, (*row)->text("transcript"));
        QORDA_READ(files.raw_transcript, (*row)->optional_text("raw_transcript"));
        QORDA_READ(files.audio_path, (*row)->optional_text("audio_path"));
        return {};
    };
    if (auto ok = read(); !ok) return std::unexpected(ok.error());
    return std::optional<TranscriptionFiles>{std::move(files)};
}

}  // namespace qorda::db
