/*
 * Maps rows of `tones` to `Tone` records and runs the statements that read and write them. The
 * lookup by id and the list share one row mapper, so both SELECTs must name all five columns it
 * reads. Errors pass up as values, and a tone that is not found is an empty result rather than an
 * error.
 */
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
    auto row = pool.fetch_optional(
        "SELECT id, name, prompt_template, created_at, sort_order FROM tones WHERE id = ?1 LIMIT 1",
        {std::string(id)});
    if (!row) return std::unexpected(row.error());
    // `row` is a result around an optional: the check above catches a failed query, this one a
    // query that found nothing.
    if (!*row) return std::optional<Tone>{};
    auto tone = map_tone_row(**row);
    if (!tone) return std::unexpected(tone.error());
    return std::optional<Tone>{std::move(*tone)};
}

}  // namespace qorda::db

namespace qorda::db {

// With (sort_order, created_at) pairs (1, 200), (1, 100) and (0, 300), the list comes out as (0,
// 300), (1, 100), (1, 200).
DbResult<std::vector<Tone>> list_tones(const DatabasePool& pool) {
    auto rows = pool.fetch_all(
        "SELECT id, name, prompt_template, created_at, sort_order FROM tones ORDER BY sort_order ASC, "
        "created_at ASC");
    if (!rows) return std::unexpected(rows.error());
    return map_tone_rows(std::move(*rows));
}

DbResult<void> update_tone(const DatabasePool& pool, const Tone& tone) {
    return execute_statement(
        pool, "UPDATE tones SET name = ?2, prompt_template = ?3, sort_order = ?4 WHERE id = ?1",
        {tone.id, tone.name, tone.prompt_template, std::int64_t{tone.sort_order}});
}

DbResult<void> insert_tone(const DatabasePool& pool, const Tone& tone) {
    return execute_statement(
        pool,
        "INSERT INTO tones (id, name, prompt_template, created_at, sort_order) VALUES (?1, ?2, ?3, ?4, ?5)",
        {tone.id, tone.name, tone.prompt_template, tone.created_at, std::int64_t{tone.sort_order}});
}

// Removes the row itself; no deleted flag is set, unlike for terms.
DbResult<void> delete_tone(const DatabasePool& pool, std::string_view id) {
    return execute_statement(pool, "DELETE FROM tones WHERE id = ?1", {std::string(id)});
}

}  // namespace qorda::db
