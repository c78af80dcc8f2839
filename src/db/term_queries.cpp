/*
 * Turns `Term` records into rows of `terms` and back. The list fetches whole rows and hands them
 * to a mapper that looks columns up by name, so a column the mapper reads must also stand in the
 * SELECT. Writes bind by number instead: the first value in the braces is ?1, wherever ?1 stands
 * in the SQL.
 */
#include "db/term_queries.hpp"

#include "db/row_read.hpp"

namespace qorda::db {

DbResult<std::vector<Term>> map_term_rows(std::vector<Row> rows) {
    // The lambda names its return type because `return term` alone would make it a plain Term,
    // with no room for a read error.
    return map_rows(rows, [](const Row& row) -> DbResult<Term> {
        Term term;
        QORDA_READ(term.id, row.text("id"));
        QORDA_READ(term.created_at, row.integer("created_at"));
        QORDA_READ(term.created_by_user_id, row.text("created_by_user_id"));
        QORDA_READ(term.source_value, row.text("source_value"));
        QORDA_READ(term.destination_value, row.text("destination_value"));
        QORDA_READ(term.is_replacement, row.flag("is_replacement"));
        QORDA_READ(term.is_deleted, row.flag("is_deleted"));
        return term;
    });
}

}  // namespace qorda::db

namespace qorda::db {

DbResult<std::vector<Term>> list_live_terms(const DatabasePool& pool) {
    auto rows = pool.fetch_all(
        "SELECT id, created_at, created_by_user_id, source_value, destination_value, is_replacement, "
        "is_deleted "
        "FROM terms WHERE is_deleted = 0 ORDER BY created_at DESC");
    if (!rows) return std::unexpected(rows.error());
    return map_term_rows(std::move(*rows));
}

DbResult<void> insert_term(const DatabasePool& pool, const Term& t) {
    return execute_statement(pool,
                             "INSERT INTO terms (id, created_at, created_by_user_id, source_value, "
                             "destination_value, is_replacement, "
                             "is_deleted) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                             {t.id, t.created_at, t.created_by_user_id, t.source_value, t.destination_value,
                              flag_value(t.is_replacement), flag_value(t.is_deleted)});
}

// Saving a term with `is_deleted` false brings a soft-deleted one back, since the WHERE clause
// looks only at the id.
DbResult<void> update_term(const DatabasePool& pool, const Term& t) {
    return execute_statement(
        pool,
        "UPDATE terms SET source_value = ?2, destination_value = ?3, is_replacement = "
        "?4, is_deleted = ?5 WHERE id = ?1",
        {t.id, t.source_value, t.destination_value, flag_value(t.is_replacement), flag_value(t.is_deleted)});
}

// Repeating this on a deleted term leaves the flag at 1; an unknown id matches no row.
DbResult<void> soft_delete_term(const DatabasePool& pool, std::string_view id) {
    return execute_statement(pool, "UPDATE terms SET is_deleted = 1 WHERE id = ?1", {std::string(id)});
}

}  // namespace qorda::db
