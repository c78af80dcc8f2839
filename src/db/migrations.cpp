// The migration runner. The ledger's checks come first so that a database written by a newer build,
// or left half migrated, is refused before anything changes.
#include "db/migrations.hpp"
#include "db/settings.hpp"
#include "utils/log.hpp"
#include "utils/text.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <system_error>

namespace qorda::db {

// Hashes the text byte for byte, so even a changed space or line ending gives another digest. The
// buffer has the 48 bytes SHA-384 writes, and the final resize keeps as many as EVP_Digest
// reports.
std::vector<std::uint8_t> migration_checksum(std::string_view sql) {
    std::vector<std::uint8_t> digest(48);
    unsigned int size = 0;
    EVP_Digest(sql.data(), sql.size(), digest.data(), &size, EVP_sha384(), nullptr);
    digest.resize(size);
    return digest;
}

std::expected<std::size_t, std::string> run_migration_pass(Connection& connection,
                                                           std::span<const Migration> migrations) {
    const std::string table(kMigrationLedgerTable);
    auto created = connection.execute_script(
        fmt::format("CREATE TABLE IF NOT EXISTS {} (\n"
                    "    version BIGINT PRIMARY KEY,\n"
                    "    description TEXT NOT NULL,\n"
                    "    installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
                    "    success BOOLEAN NOT NULL,\n"
                    "    checksum BLOB NOT NULL,\n"
                    "    execution_time BIGINT NOT NULL\n"
                    ");",
                    table));
    if (!created)
        return std::unexpected(
            fmt::format("migration ledger could not be created: {}", created.error().message));

    // The whole ledger is read into memory before any migration runs. Sorting by version makes the
    // checks below report the lowest offending version first.
    auto rows = connection.fetch_all(
        fmt::format("SELECT version, checksum, success FROM {} ORDER BY version", table));
    if (!rows)
        return std::unexpected(fmt::format("migration ledger could not be read: {}", rows.error().message));

    struct Applied {
        std::int64_t version;
        Blob checksum;
        bool success;
    };
    std::vector<Applied> applied;
    for (const Row& row : *rows) {
        auto version = row.integer("version");
        auto success = row.flag("success");
        const Value* checksum = row.find("checksum");
        // Skipping a bad row would make its migration look missing and run it a second time, so
        // one such row stops the pass.
        if (!version || !success || !checksum) {
            return std::unexpected(fmt::format("migration ledger {} holds an unreadable row", table));
        }
        // A checksum stored as something other than a blob leaves this empty. An empty value
        // cannot equal a 48-byte digest, so that row is later reported as modified, not as
        // unreadable.
        Blob bytes;
        if (const auto* b = std::get_if<Blob>(checksum)) bytes = *b;
        applied.push_back({*version, std::move(bytes), *success});
    }

    // The insert further down writes success as TRUE in the same transaction as the script, so a
    // row with FALSE does not come from this function. It cannot tell which statements took effect
    // and leaves the repair to a person.
    for (const Applied& a : applied) {
        if (!a.success) {
            return std::unexpected(
                fmt::format("migration {} is partially applied; repair the database by hand and remove its "
                            "row from the {} table",
                            a.version, table));
        }
    }
    // With versions 1 to 68 known, a ledger row for 69 ends the pass here, before any script has
    // run against a schema this build does not know.
    std::set<std::int64_t> known;
    for (const Migration& m : migrations) known.insert(m.version);
    for (const Applied& a : applied) {
        if (!known.contains(a.version)) {
            return std::unexpected(fmt::format(
                "migration {} was previously applied but is missing in the resolved migrations", a.version));
        }
    }

    // Pointers avoid copying the SQL texts and stay valid because the caller's span outlives the
    // call. Sorting them means the order of the given list does not matter.
    std::vector<const Migration*> ordered;
    for (const Migration& m : migrations) ordered.push_back(&m);
    std::ranges::sort(ordered, {}, &Migration::version);

    std::size_t count = 0;
    for (const Migration* m : ordered) {
        // Computed for applied migrations too, since the stored digest is compared with the
        // current text. The comparison happens in version order, so missing migrations with lower
        // versions are already committed when a mismatch is found.
        const auto checksum = migration_checksum(m->sql);
        auto done = std::ranges::find(applied, m->version, &Applied::version);
        if (done != applied.end()) {
            if (done->checksum != checksum) {
                return std::unexpected(
                    fmt::format("migration {} was previously applied but has been modified", m->version));
            }
            continue;
        }

        const auto started = std::chrono::steady_clock::now();
        // The script and its ledger row share one transaction, so the database ends up with both
        // or neither. Every error return before commit() leaves the migration unrecorded, and the
        // next start tries it again.
        auto tx = connection.begin();
        if (!tx)
            return std::unexpected(
                fmt::format("while executing migration {}: {}", m->version, tx.error().message));
        if (auto ran = connection.execute_script(m->sql); !ran) {
            return std::unexpected(
                fmt::format("while executing migration {}: {}", m->version, ran.error().message));
        }
        // The time includes the commit and so is not known yet; -1 holds its place. The row keeps
        // -1 if the process ends between the commit and the update below.
        auto recorded = connection.execute(
            fmt::format("INSERT INTO {} (version, description, success, checksum, execution_time) "
                        "VALUES (?1, ?2, TRUE, ?3, -1)",
                        table),
            {m->version, m->description, Blob(checksum)});
        if (!recorded) {
            return std::unexpected(
                fmt::format("while executing migration {}: {}", m->version, recorded.error().message));
        }
        if (auto committed = tx->commit(); !committed) {
            return std::unexpected(
                fmt::format("while executing migration {}: {}", m->version, committed.error().message));
        }
        // Covers begin, script, ledger insert and commit, in nanoseconds: 2 ms is stored as
        // 2000000.
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started);
        auto timed =
            connection.execute(fmt::format("UPDATE {} SET execution_time = ?1 WHERE version = ?2", table),
                               {static_cast<std::int64_t>(elapsed.count()), m->version});
        // The migration is already committed here, so the error stops the pass but undoes nothing.
        // The next run finds the row, skips this version and goes on with the following one.
        if (!timed) {
            return std::unexpected(fmt::format("migration {} applied but its time could not be recorded: {}",
                                               m->version, timed.error().message));
        }
        ++count;
    }
    return count;
}

DbResult<void> create_indexes_outside_ledger(Connection& connection) {
    // IF NOT EXISTS makes a repeat harmless for the index, but the transcriptions table itself
    // must exist already or the statement fails.
    return connection.execute_script(fmt::format(
        "CREATE INDEX IF NOT EXISTS {} ON transcriptions (timestamp)", kTranscriptionTimestampIndex));
}

std::expected<std::size_t, std::string> apply_database_migrations(
    const std::filesystem::path& database_file) {
    // With an error code the call reports failure instead of throwing, and a folder that already
    // exists is no error. A bare file name has no parent and skips the step.
    std::error_code ec;
    if (database_file.has_parent_path()) {
        std::filesystem::create_directories(database_file.parent_path(), ec);
        if (ec) return std::unexpected(fmt::format("error with configuration: {}", os_error_text(ec)));
    }
    // Every failure names the file, so a user knows which one is locked, full or unreadable.
    auto naming = [&](std::string text) {
        // Adds the path just once: "database is locked" gains ": " and the path, while a text that
        // already contains the path stays as it is.
        if (text.find(database_file.string()) == std::string::npos) text += ": " + database_file.string();
        return text;
    };
    auto connection = Connection::open(database_file, OpenMode::ReadWriteCreate);
    if (!connection) return std::unexpected(naming(connection.error().message));
    if (auto set = apply_connection_settings(*connection); !set)
        return std::unexpected(naming(set.error().message));
    // A fresh database takes every migration as its own commit, and with synchronous FULL each
    // commit and each recorded time waits for the disk: some 140 syncs before the first window. In
    // WAL mode NORMAL still keeps every commit whole, and closing this connection checkpoints (and
    // syncs) all it wrote; the application's own pool keeps FULL.
    if (auto relaxed = connection->execute_script("PRAGMA synchronous = NORMAL"); !relaxed)
        return std::unexpected(naming(relaxed.error().message));
    // Kept in a local because the pass takes a span, which does not own the migrations and needs
    // them alive until it returns.
    const auto migrations = build_database_migrations();
    auto done = run_migration_pass(*connection, migrations);
    if (!done) return std::unexpected(naming(done.error()));
    if (auto indexed = create_indexes_outside_ledger(*connection); !indexed)
        log::warn("desktop_lib::db::migrations",
                  "history index not made, pages of a long history will be slow: {}",
                  indexed.error().message);
    return done;
}

}  // namespace qorda::db
