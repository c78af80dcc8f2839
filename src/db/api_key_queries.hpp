// Provider keys in the database: the row mapper of `api_keys` and the listing shared by
// `api_key_list` and `api_key_update`. The rows carry the cipher material and never leave the
// back end as they are.
#pragma once

#include "db/pool.hpp"
#include "records/all.hpp"

#include <vector>

namespace qorda::db {

[[nodiscard]] DbResult<std::vector<StoredApiKey>> map_api_key_rows(std::vector<Row> rows);

// Every row of `api_keys`, newest `created_at` first.
[[nodiscard]] DbResult<std::vector<StoredApiKey>> list_api_key_rows(const DatabasePool& pool);

}  // namespace qorda::db
