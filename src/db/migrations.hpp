// The schema of "qorda.db" as an ordered list of up migrations, and the runner that applies the
// missing ones at start-up, recording each in a ledger table with the SHA-384 of its text.
#pragma once

#include "db/sqlite.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace qorda::db {

enum class MigrationKind { Up };

struct Migration {
    std::int64_t version;
    std::string description;
    std::string sql;  // byte-exact: its checksum is stored in every database that applied it
    MigrationKind kind = MigrationKind::Up;
};

// The ledger table kept inside the database.
inline constexpr std::string_view kMigrationLedgerTable = "_qorda_migrations";

// The 68 migrations, versions 1 to 68 in ascending order.
[[nodiscard]] std::vector<Migration> build_database_migrations();

// SHA-384 of the text's bytes (48 bytes).
[[nodiscard]] std::vector<std::uint8_t> migration_checksum(std::string_view sql);

// One pass on an open connection: ledger checks, then every missing migration in its own
// transaction. Result: how many migrations were applied. Every error text names the migration.
[[nodiscard]] std::expected<std::size_t, std::string> run_migration_pass(
    Connection& connection, std::span<const Migration> migrations);

// The index the history's pages need at scale (newest first, by offset), made outside the ledger
// with CREATE INDEX IF NOT EXISTS: the ledger keeps its 68 rows, so a file written here still opens
// in any build of the same schema, and one written by such a build gains the index at its next
// start here.
inline constexpr std::string_view kTranscriptionTimestampIndex = "idx_transcriptions_timestamp";

// Makes the indexes kept outside the ledger. Run after the migration pass.
[[nodiscard]] DbResult<void> create_indexes_outside_ledger(Connection& connection);

// Start-up's migration step for the database file: creates its folder and the file when missing,
// opens it (WAL, foreign keys ON, 5-second busy time-out), runs the pass with
// build_database_migrations() and then makes the indexes outside the ledger (a failure there is
// logged and does not stop the start: only speed depends on them). Result: how many migrations
// were applied.
[[nodiscard]] std::expected<std::size_t, std::string> apply_database_migrations(
    const std::filesystem::path& database_file);

}  // namespace qorda::db
