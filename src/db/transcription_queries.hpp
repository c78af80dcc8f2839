// Transcriptions (the dictation history) in the database: the row mapper shared by
// `transcription_list` and `transcription_update`.
#pragma once

#include "db/sqlite.hpp"
#include "records/all.hpp"

namespace qorda::db {

// One row holding the 21 columns of `transcriptions`, found by name. `audio` is present exactly
// when `audio_path` is not NULL (a NULL duration reads as 0); `warnings` is `warnings_json` read
// as a JSON array of strings, left out when it is NULL or does not parse.
[[nodiscard]] DbResult<Transcription> map_transcription_row(const Row& row);

}  // namespace qorda::db
