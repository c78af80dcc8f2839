#include "db/tone_queries.hpp"

#include "db/row_read.hpp"

namespace qorda::db {

DbResult<Tone> map_tone_row(const Row& row) {
    Tone tone;
    QORDA_READ(tone.id, row.text("id"));
    QORDA_READ(tone.name, row.text("name"));
    QORDA_READ(tone.prompt_template, row.text("prompt_template"));
    QORDA_READ(tone.created_at, row.integer("created_at"));
    QORDA_READ(tone.sort_order, row.int32("sort_order"));
    return tone;
}

DbResult<std::vector<Tone>> map_tone_rows(std::vector<Row> rows) { return map_rows(rows, map_tone_row); }

DbResult<std::optional<Tone>> get_tone_by_id(const DatabasePool& pool, std::string_view id) {
    auto row = pool.fetch_optional("SELECT id, name, prompt_template, created_at, sort_order FROM tones WHERE id = ?1 LIMIT 1",
                                   {std::string(id)});
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<Tone>{};
    auto tone = map_tone_row(**row);
    if (!tone) return std::unexpected(tone.error());
    return std::optional<Tone>{std::move(*tone)};
}

}  // namespace qorda::db
