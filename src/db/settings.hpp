// The one home of the settings every connection to the application database gets, the migration
// step's and the pool's alike. The file's name is paths::kDatabaseFileName.
#pragma once

#include "db/sqlite.hpp"

#include <array>
#include <string_view>

namespace qorda::db {

// In this order. The busy time-out comes first so that the statements after it, the switch to WAL
// included, wait for another connection's lock instead of failing at once.
inline constexpr std::array<std::string_view, 4> kConnectionPragmas = {
    "PRAGMA busy_timeout = 5000",
    "PRAGMA journal_mode = WAL",
    "PRAGMA synchronous = FULL",
    "PRAGMA foreign_keys = ON",
};

// Runs kConnectionPragmas on `c`; the first failure is the answer.
[[nodiscard]] DbResult<void> apply_connection_settings(Connection& c);

}  // namespace qorda::db
