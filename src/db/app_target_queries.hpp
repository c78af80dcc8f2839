// Application targets in the database: the statements of the target commands. The creation time is
// RFC 3339 text, kept as first stored by every later upsert.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/pool.hpp"
#include "records/all.hpp"

namespace qorda::db {

[[nodiscard]] DbResult<AppTarget> map_app_target_row(const Row& row);

// The stored creation time of the target: none when there is no row or the column is NULL.
[[nodiscard]] DbResult<std::optional<std::string>> get_app_target_created_at(const DatabasePool& pool,
                                                                             std::string_view id);
// Inserts the target with `created_at`, or replaces name, tone, icon and keybind of the stored one
// (an absent value clearing its column) and keeps its creation time.
[[nodiscard]] DbResult<void> upsert_app_target(const DatabasePool& pool, const AppTargetUpsertArgs& args,
                                               std::string_view created_at);
// The stored target (fetch one: no row is the "no rows returned ..." error).
[[nodiscard]] DbResult<AppTarget> get_app_target(const DatabasePool& pool, std::string_view id);
// Every target, the greatest creation text first.
[[nodiscard]] DbResult<std::vector<AppTarget>> list_app_targets(const DatabasePool& pool);
[[nodiscard]] DbResult<void> delete_app_target(const DatabasePool& pool, std::string_view id);

}  // namespace qorda::db
