// Tones in the database: the row mapper of the tone list and the one-tone read shared by
// `tone_upsert` and `tone_get`.
#pragma once

#include "db/pool.hpp"
#include "records/all.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace qorda::db {

// `id`, `name`, `prompt_template` as text, `created_at` as integer, `sort_order` as 32-bit integer.
[[nodiscard]] DbResult<Tone> map_tone_row(const Row& row);
[[nodiscard]] DbResult<std::vector<Tone>> map_tone_rows(std::vector<Row> rows);

// The tone with exactly this id, or nothing.
[[nodiscard]] DbResult<std::optional<Tone>> get_tone_by_id(const DatabasePool& pool, std::string_view id);

}  // namespace qorda::db
