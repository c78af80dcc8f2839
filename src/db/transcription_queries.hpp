// Transcriptions (the dictation history) in the database: the row mapper shared by
// `transcription_list` and `transcription_update`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/pool.hpp"
#include "records/all.hpp"

namespace qorda::db {

// One row holding the 21 columns of `transcriptions`, found by name. `audio` is present exactly
// when `audio_path` is not NULL (a NULL duration reads as 0); `warnings` is `warnings_json` read
// as a JSON array of strings, left out when it is NULL or does not parse.
[[nodiscard]] DbResult<Transcription> map_transcription_row(const Row& row);

// The 21 columns from the record; absent fields as NULL, the warnings as compact JSON array text.
[[nodiscard]] DbResult<void> insert_transcription(const DatabasePool& pool, const Transcription& t);
// Overwrites every column but `id`, then reads the row back (fetch one: a missing row is the
// "no rows returned ..." error).
[[nodiscard]] DbResult<void> update_transcription(const DatabasePool& pool, const Transcription& t);
[[nodiscard]] DbResult<Transcription> get_transcription(const DatabasePool& pool, std::string_view id);
// At most `limit` rows after skipping `offset`, newest `timestamp` first.
[[nodiscard]] DbResult<std::vector<Transcription>> list_transcriptions(const DatabasePool& pool,
                                                                       std::int64_t limit,
                                                                       std::int64_t offset);
[[nodiscard]] DbResult<std::int64_t> count_transcriptions(const DatabasePool& pool);
[[nodiscard]] DbResult<void> delete_transcription_row(const DatabasePool& pool, std::string_view id);

// What the recording commands read of one row: nothing when there is no row.
struct TranscriptionFiles {
    std::string transcript;
    std::optional<std::string> raw_transcript;
    std::optional<std::string> audio_path;
};
[[nodiscard]] DbResult<std::optional<std::optional<std::string>>> get_transcription_audio_path(
    const DatabasePool& pool, std::string_view id);
[[nodiscard]] DbResult<std::optional<TranscriptionFiles>> get_transcription_files(const DatabasePool& pool,
                                                                                  std::string_view id);

}  // namespace qorda::db
