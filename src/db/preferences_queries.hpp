// One user's preferences in the database: the row of `user_preferences` with the 37 columns in the
// order of the `UserPreferences` record. The language list is stored joined with "::". Reading
// never fails on a value of the wrong type: each field then takes the default of its kind.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/pool.hpp"
#include "records/all.hpp"

namespace qorda::db {

// "" gives an empty list; any other text is cut at every "::" from the left, pieces kept as they
// are (so ":::" is "" and ":").
[[nodiscard]] std::vector<std::string> split_joined_list(std::string_view text);
[[nodiscard]] std::string join_list(const std::vector<std::string>& items);

[[nodiscard]] UserPreferences map_preferences_row(const Row& row);

[[nodiscard]] DbResult<std::optional<UserPreferences>> get_user_preferences(const DatabasePool& pool,
                                                                            std::string_view user_id);
// Inserts the row or overwrites its 36 other columns.
[[nodiscard]] DbResult<void> upsert_user_preferences(const DatabasePool& pool, const UserPreferences& p);

}  // namespace qorda::db
