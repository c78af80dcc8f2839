// The start-up health check of "qorda.db": a quick check, an hourly backup into "backups" (five
// kept), and the auto-heal of a corrupt file from the newest sound backup, with every step recorded
// in "db_health.log" beside the database. It runs before anything else opens the file (the single-
// instance check comes first) and never stops the start.
#pragma once

#include "db/sqlite.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace qorda::db {

// The file operations the check retries. Tests replace them to make a rename or copy fail.
struct HealthFileOps {
    std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)> rename;
    // Copies `from` onto `to`, replacing a file there.
    std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)> copy;
    std::function<std::error_code(const std::filesystem::path& path)> remove;
    std::chrono::milliseconds retry_pause{100};
};

[[nodiscard]] HealthFileOps default_health_file_ops();

// The entry point: the database file's path. No result; every failure is absorbed.
void run_database_health_check(const std::filesystem::path& database_file);
void run_database_health_check(const std::filesystem::path& database_file, const HealthFileOps& ops);

enum class FileVerdict {
    Healthy,      // quick_check answered "ok"
    Corrupt,      // SQLite reported corruption, "not a database", or quick_check listed problems
    Unavailable,  // could not be checked (missing, unreadable, busy, I/O error): left alone
};

struct FileCheck {
    FileVerdict verdict;
    std::string detail;  // quick_check's text or the error's text
};

// Opens the file read-only (never creating it) and runs "PRAGMA quick_check".
[[nodiscard]] FileCheck check_database_file(const std::filesystem::path& path);
// True only for a first row that is exactly "ok"; logs the reason otherwise.
[[nodiscard]] bool quick_check_database_file(const std::filesystem::path& path);
// A backup that can be restored: not empty, quick_check "ok", and it holds the migration ledger.
[[nodiscard]] bool is_sound_backup(const std::filesystem::path& path);
// The first column of quick_check's first row.
[[nodiscard]] DbResult<std::string> run_quick_check(const std::filesystem::path& path);
// "VACUUM INTO '<quoted_target>'" on a read-write connection that never creates the database.
[[nodiscard]] DbResult<void> vacuum_into_backup(const std::filesystem::path& database_file,
                                                std::string_view quoted_target);

// Appends "[%Y-%m-%d %H:%M:%S] message" to "db_health.log" beside the database (and logs it).
void append_health_log(const std::filesystem::path& database_file, std::string_view message);
void remove_file_with_retry(const std::filesystem::path& path, const HealthFileOps& ops);
// The "qorda-*.db" files of the folder, in directory order; empty when it cannot be read.
[[nodiscard]] std::vector<std::filesystem::path> list_backup_files(const std::filesystem::path& backups_dir);
// Local time as "%Y%m%d-%H%M%S".
[[nodiscard]] std::string backup_timestamp();

}  // namespace qorda::db
