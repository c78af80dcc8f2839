// Terms (vocabulary words and replacements) in the database: the row mapper of the term list.
#pragma once

#include "db/sqlite.hpp"
#include "records/all.hpp"

#include <vector>

namespace qorda::db {

// `is_replacement` and `is_deleted` are flags: any integer other than 0 is true.
[[nodiscard]] DbResult<std::vector<Term>> map_term_rows(std::vector<Row> rows);

}  // namespace qorda::db
