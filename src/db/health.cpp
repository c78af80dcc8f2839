// The health check. It treats a file as corrupt only on SQLite's own word (SQLITE_CORRUPT,
// SQLITE_NOTADB, or a quick_check that lists problems); a file that merely cannot be opened now is
// left alone. A corrupt file is only ever moved aside together with its "-wal" and "-shm"
// companions, never deleted, so nothing the user had is lost by healing.
#include "db/health.hpp"

#include "utils/backup_order.hpp"
#include "utils/log.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <optional>
#include <thread>

namespace qorda::db {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "desktop_lib::db::health";
constexpr int kAttempts = 10;
constexpr std::int64_t kBackupIntervalSeconds = 3600;
constexpr std::size_t kBackupsKept = 5;

std::string local_time(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buffer[64];
    const std::size_t n = std::strftime(buffer, sizeof buffer, format, &tm);
    return std::string(buffer, n);
}

bool present(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

fs::path with_suffix(const fs::path& p, std::string_view suffix) {
    fs::path out = p;
    out += std::string(suffix);
    return out;
}

bool is_backup_name(const std::string& name) {
    return name.size() >= 9 && name.starts_with("qorda-") && name.ends_with(".db") && is_valid_utf8(name);
}

// Retries `op` up to ten times, 100 ms apart; the last error when all fail.
std::error_code with_retries(const std::function<std::error_code()>& op, const HealthFileOps& ops) {
    std::error_code ec;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        ec = op();
        if (!ec) return ec;
        if (attempt < kAttempts) std::this_thread::sleep_for(ops.retry_pause);
    }
    return ec;
}

// Temporary files of backups and restores in progress: never a backup name, and removed at the next
// start when a kill left one behind.
constexpr std::string_view kPartialPrefix = ".partial-";

bool sync_path(const fs::path& p, bool directory) {
    const int fd = ::open(p.c_str(), (directory ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

std::uintmax_t file_size_or_zero(const fs::path& p) {
    std::error_code ec;
    const auto size = fs::file_size(p, ec);
    return ec ? 0 : size;
}

void remove_partial_files(const fs::path& dir) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (it->path().filename().string().starts_with(kPartialPrefix)) {
            std::error_code rm;
            fs::remove(it->path(), rm);
        }
    }
}

// The backups that pass `is_sound_backup`, oldest first.
std::vector<fs::path> sound_backups(const fs::path& backups_dir) {
    auto all = list_backup_files(backups_dir);
    sort_backups_by_path(all);
    std::vector<fs::path> sound;
    for (auto& p : all)
        if (is_sound_backup(p)) sound.push_back(std::move(p));
    return sound;
}

void backup_if_due(const fs::path& database_file) {
    const fs::path backups = database_file.parent_path() / "backups";
    remove_partial_files(backups);
    auto existing = list_backup_files(backups);
    sort_backups_by_path(existing);
    // Only a sound backup counts toward the hourly rule: the newest one that passes the checks.
    std::optional<fs::path> newest_sound;
    for (auto it = existing.rbegin(); it != existing.rend() && !newest_sound; ++it)
        if (is_sound_backup(*it)) newest_sound = *it;
    if (newest_sound) {
        const fs::path newest = *newest_sound;
        std::error_code ec;
        const auto modified = fs::last_write_time(newest, ec);
        if (!ec) {
            const auto age = fs::file_time_type::clock::now() - modified;
            if (age >= fs::file_time_type::duration::zero() &&
                std::chrono::duration_cast<std::chrono::seconds>(age).count() < kBackupIntervalSeconds) {
                return;
            }
        }
    }

    std::error_code ec;
    fs::create_directories(backups, ec);
    if (ec) {
        append_health_log(
            database_file,
            fmt::format("backup skipped: {}", fmt::format("create backups dir: {}", os_error_text(ec))));
        return;
    }
    const std::string name = "qorda-" + backup_timestamp() + ".db";
    const fs::path target = backups / name;
    // The copy is made under a temporary name, checked, flushed and only then renamed into place:
    // a backup interrupted by a kill or a full disk never appears under a backup name.
    const fs::path partial = backups / (std::string(kPartialPrefix) + name);
    std::string quoted;
    for (char c : to_valid_utf8(partial.string())) {
        quoted += c;
        if (c == '\'') quoted += '\'';
    }
    auto skipped = [&](const std::string& why) {
        std::error_code rm;
        fs::remove(partial, rm);
        append_health_log(database_file, fmt::format("backup skipped: {}", why));
    };
    if (auto done = vacuum_into_backup(database_file, quoted); !done) {
        skipped(fmt::format("VACUUM INTO: {}", done.error().message));
        return;
    }
    if (!is_sound_backup(partial)) {
        skipped("the copy did not pass its check");
        return;
    }
    if (!sync_path(partial, false)) {
        skipped(fmt::format("sync: {}", os_error_text(errno)));
        return;
    }
    std::error_code renamed;
    fs::rename(partial, target, renamed);
    if (renamed) {
        skipped(fmt::format("rename: {}", os_error_text(renamed)));
        return;
    }
    (void)sync_path(backups, true);

    // The five newest sound backups stay; a file under a backup name that fails the checks is
    // neither counted nor removed.
    auto all = sound_backups(backups);
    if (all.size() > kBackupsKept) {
        for (std::size_t i = 0; i < all.size() - kBackupsKept; ++i) {
            std::error_code rm;
            fs::remove(all[i], rm);
            if (rm) log::warn(kTarget, "Could not prune backup {}: {}", all[i].string(), os_error_text(rm));
        }
    }
    append_health_log(database_file, fmt::format("backup written: {}", target.string()));
}

// Moves the corrupt file and its companions beside each other under the archive name. The
// companions go first; if any move fails, the ones already moved are put back and the database is
// left exactly as it was.
bool archive_corrupt(const fs::path& database_file, const HealthFileOps& ops) {
    // rename() replaces its target, so a name already taken (a second heal within the same second)
    // gets a counter rather than overwriting the earlier archive.
    const std::string stem = std::string(paths::kDatabaseFileName) + ".corrupt." + backup_timestamp();
    fs::path archive = database_file.parent_path() / stem;
    for (int n = 1;
         present(archive) || present(with_suffix(archive, "-wal")) || present(with_suffix(archive, "-shm"));
         ++n) {
        archive = database_file.parent_path() / (stem + "." + std::to_string(n));
    }
    std::vector<std::pair<fs::path, fs::path>> moved;
    auto undo = [&] {
        for (auto it = moved.rbegin(); it != moved.rend(); ++it)
            (void)with_retries([&] { return ops.rename(it->second, it->first); }, ops);
    };
    for (std::string_view suffix : {"-wal", "-shm"}) {
        const fs::path companion = with_suffix(database_file, suffix);
        if (!present(companion)) continue;
        const fs::path to = with_suffix(archive, suffix);
        if (auto ec = with_retries([&] { return ops.rename(companion, to); }, ops)) {
            log::warn(kTarget, "rename {} -> {} failed: {}", companion.string(), to.string(),
                      os_error_text(ec));
            undo();
            append_health_log(database_file, "could not archive corrupt DB; leaving it in place");
            return false;
        }
        moved.emplace_back(companion, to);
    }
    if (auto ec = with_retries([&] { return ops.rename(database_file, archive); }, ops)) {
        log::warn(kTarget, "rename {} -> {} failed: {}", database_file.string(), archive.string(),
                  os_error_text(ec));
        undo();
        append_health_log(database_file, "could not archive corrupt DB; leaving it in place");
        return false;
    }
    append_health_log(database_file, fmt::format("corrupt DB archived to {}", archive.string()));
    return true;
}

void heal(const fs::path& database_file, const HealthFileOps& ops) {
    append_health_log(database_file, "INTEGRITY CHECK FAILED \u2014 attempting auto-heal");
    if (!archive_corrupt(database_file, ops)) return;

    auto backups = list_backup_files(database_file.parent_path() / "backups");
    sort_backups_by_path(backups);
    for (auto it = backups.rbegin(); it != backups.rend(); ++it) {
        if (!is_sound_backup(*it)) {
            log::warn(kTarget, "Skipping corrupt backup {}", it->string());
            continue;
        }
        // The copy goes to a temporary file that is renamed into place, so an interrupted restore
        // leaves no half database under the database's name.
        const fs::path partial =
            database_file.parent_path() / (std::string(kPartialPrefix) + database_file.filename().string());
        auto restore = [&]() -> std::error_code {
            if (auto ec = ops.copy(*it, partial)) return ec;
            if (!sync_path(partial, false))
                return std::error_code(errno ? errno : EIO, std::generic_category());
            return ops.rename(partial, database_file);
        };
        if (auto ec = with_retries(restore, ops)) {
            std::error_code rm;
            fs::remove(partial, rm);
            log::warn(kTarget, "copy {} -> {} failed: {}", it->string(), database_file.string(),
                      os_error_text(ec));
            append_health_log(database_file,
                              fmt::format("restore from {} FAILED; starting fresh", it->string()));
            // The corrupt file was archived and the copy never renamed into place: nothing of the
            // user's is under the database's name, and the migrations will start a fresh one.
            remove_file_with_retry(database_file, ops);
            return;
        }
        append_health_log(database_file, fmt::format("auto-healed: restored from backup {}", it->string()));
        return;
    }
    append_health_log(database_file, "no valid backup; starting with a fresh database");
}

}  // namespace

HealthFileOps default_health_file_ops() {
    HealthFileOps ops;
    ops.rename = [](const fs::path& from, const fs::path& to) {
        std::error_code ec;
        fs::rename(from, to, ec);
        return ec;
    };
    ops.copy = [](const fs::path& from, const fs::path& to) {
        std::error_code ec;
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
        return ec;
    };
    ops.remove = [](const fs::path& p) {
        std::error_code ec;
        fs::remove(p, ec);
        return ec;
    };
    return ops;
}

void run_database_health_check(const fs::path& database_file) {
    run_database_health_check(database_file, default_health_file_ops());
}

void run_database_health_check(const fs::path& database_file, const HealthFileOps& ops) {
    std::error_code ec;
    const auto status = fs::status(database_file, ec);
    if (ec || !fs::exists(status)) return;
    // A restore interrupted by a kill left its temporary copy.
    std::error_code rm;
    fs::remove(
        database_file.parent_path() / (std::string(kPartialPrefix) + database_file.filename().string()), rm);

    // SQLite reads an empty file as an empty database. Beside a sound backup it is what is left of
    // a database that was lost (a truncation, an interrupted copy), not a fresh start.
    if (fs::is_regular_file(status) && file_size_or_zero(database_file) == 0 &&
        !sound_backups(database_file.parent_path() / "backups").empty()) {
        log::error(kTarget, "quick_check reported: the database file is empty");
        heal(database_file, ops);
        return;
    }

    const FileCheck check = check_database_file(database_file);
    switch (check.verdict) {
        case FileVerdict::Healthy:
            backup_if_due(database_file);
            return;
        case FileVerdict::Corrupt:
            heal(database_file, ops);
            return;
        case FileVerdict::Unavailable:
            append_health_log(database_file,
                              fmt::format("health check skipped, database left as it is: {}", check.detail));
            return;
    }
}

DbResult<std::string> run_quick_check(const fs::path& path) {
    auto connection = Connection::open(path, OpenMode::ReadOnly);
    if (!connection) return std::unexpected(connection.error());
    auto rows = connection->fetch_all("PRAGMA quick_check");
    if (!rows) return std::unexpected(rows.error());
    if (rows->empty() || rows->front().size() == 0)
        return std::unexpected(DbError{0, "quick_check returned no rows"});
    const Value& first = rows->front().at(0);
    if (const auto* text = std::get_if<std::string>(&first)) return *text;
    return std::unexpected(DbError{0, "quick_check returned a value that is not text"});
}

FileCheck check_database_file(const fs::path& path) {
    auto text = run_quick_check(path);
    if (text) {
        if (*text == "ok") return {FileVerdict::Healthy, *text};
        log::error(kTarget, "quick_check reported: {}", *text);
        return {FileVerdict::Corrupt, *text};
    }
    log::error(kTarget, "quick_check could not open DB: {}", text.error().message);
    const int primary = text.error().code & 0xff;
    const bool corrupt = primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
    return {corrupt ? FileVerdict::Corrupt : FileVerdict::Unavailable, text.error().message};
}

bool quick_check_database_file(const fs::path& path) {
    return check_database_file(path).verdict == FileVerdict::Healthy;
}

bool is_sound_backup(const fs::path& path) {
    if (file_size_or_zero(path) == 0) return false;
    if (!quick_check_database_file(path)) return false;
    auto connection = Connection::open(path, OpenMode::ReadOnly);
    if (!connection) return false;
    auto rows = connection->fetch_all(
        "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = '_qorda_migrations'");
    return rows && !rows->empty();
}

DbResult<void> vacuum_into_backup(const fs::path& database_file, std::string_view quoted_target) {
    auto connection = Connection::open(database_file, OpenMode::ReadWrite);
    if (!connection) return std::unexpected(connection.error());
    return connection->execute_script(fmt::format("VACUUM INTO '{}'", quoted_target));
}

void append_health_log(const fs::path& database_file, std::string_view message) {
    log::warn(kTarget, "[db_health] {}", message);
    const std::string line = fmt::format("[{}] {}\n", local_time("%Y-%m-%d %H:%M:%S"), message);
    const fs::path dir = database_file.parent_path();
    if (dir.empty()) return;
    std::error_code ec;
    fs::create_directories(dir, ec);
    const int fd = ::open((dir / "db_health.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(fd, line.data() + written, line.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

void remove_file_with_retry(const fs::path& path, const HealthFileOps& ops) {
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        if (!present(path)) return;
        const std::error_code ec = ops.remove(path);
        if (!ec) return;
        if (attempt == kAttempts) {
            log::error(kTarget, "could not remove {}: {}", path.string(), os_error_text(ec));
            return;
        }
        std::this_thread::sleep_for(ops.retry_pause);
    }
}

std::vector<fs::path> list_backup_files(const fs::path& backups_dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    fs::directory_iterator it(backups_dir, ec);
    if (ec) return out;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path& p = it->path();
        if (is_backup_name(p.filename().string())) out.push_back(p);
    }
    return out;
}

std::string backup_timestamp() { return local_time("%Y%m%d-%H%M%S"); }

}  // namespace qorda::db
