#include "db/term_queries.hpp"

#include "db/row_read.hpp"

namespace qorda::db {

DbResult<std::vector<Term>> map_term_rows(std::vector<Row> rows) {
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
