// Terms (vocabulary words and replacements) in the database: the statements of the term commands
// and the row mapper of the list. Deletion is soft: a deleted term keeps its row.
#pragma once

#include <string_view>
#include <vector>

#include "db/pool.hpp"
#include "records/all.hpp"

namespace qorda::db {

// `is_replacement` and `is_deleted` are flags: any integer other than 0 is true.
[[nodiscard]] DbResult<std::vector<Term>> map_term_rows(std::vector<Row> rows);

// The terms not marked deleted, newest first.
[[nodiscard]] DbResult<std::vector<Term>> list_live_terms(const DatabasePool& pool);
[[nodiscard]] DbResult<void> insert_term(const DatabasePool& pool, const Term& term);
// Source, destination and both flags; the creation time and creator stay as stored.
[[nodiscard]] DbResult<void> update_term(const DatabasePool& pool, const Term& term);
[[nodiscard]] DbResult<void> soft_delete_term(const DatabasePool& pool, std::string_view id);

}  // namespace qorda::db
