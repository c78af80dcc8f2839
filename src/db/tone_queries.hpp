// Tones in the database: the statements of the tone commands and the row mapper of the list.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "db/pool.hpp"
#include "records/all.hpp"

namespace qorda::db {

// `id`, `name`, `prompt_template` as text, `created_at` as integer, `sort_order` as 32-bit integer.
[[nodiscard]] DbResult<Tone> map_tone_row(const Row& row);
[[nodiscard]] DbResult<std::vector<Tone>> map_tone_rows(std::vector<Row> rows);

// The tone with exactly this id, or nothing.
[[nodiscard]] DbResult<std::optional<Tone>> get_tone_by_id(const DatabasePool& pool, std::string_view id);
// Every tone by sort order, then oldest first.
[[nodiscard]] DbResult<std::vector<Tone>> list_tones(const DatabasePool& pool);
// Name, template and sort order of the tone with `tone.id`; the creation time is not written.
[[nodiscard]] DbResult<void> update_tone(const DatabasePool& pool, const Tone& tone);
[[nodiscard]] DbResult<void> insert_tone(const DatabasePool& pool, const Tone& tone);
[[nodiscard]] DbResult<void> delete_tone(const DatabasePool& pool, std::string_view id);

}  // namespace qorda::db
