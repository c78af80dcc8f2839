// The local user's profile in the database: one row of `user_profiles`, 21 columns in the order of
// the `User` record. Reading is lenient where the record has a default: a value of another type
// than the column's takes that default instead of failing the read.
#pragma once

#include <optional>

#include "db/pool.hpp"
#include "records/all.hpp"

namespace qorda::db {

[[nodiscard]] DbResult<User> map_user_row(const Row& row);

// The first row of a plain scan (the earliest inserted row still present), or nothing.
[[nodiscard]] DbResult<std::optional<User>> get_first_user(const DatabasePool& pool);
// Inserts the profile or overwrites all 20 other columns of the row with its id.
[[nodiscard]] DbResult<void> upsert_user(const DatabasePool& pool, const User& user);

}  // namespace qorda::db
