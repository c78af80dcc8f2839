// The start-up health check on real files: backups, pruning, the verdicts, and healing a corrupt
// database without ever destroying a file it could not move aside.
#include "db/health.hpp"
#include "db/migrations.hpp"
#include "db/pool.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

namespace qorda::db {
namespace {
using testing::TempDir;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Binary mode keeps the bytes as they are, so tests can compare whole files. A file that cannot be
// opened gives an empty string, not an error: for health_lines a missing log is a log without
// lines.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces what the file held. The stream closes on return, so the bytes are on disk before the
// health check opens the file. A failed open is not reported, so the parent folder must exist
// beforehand.
void write_file(const fs::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The messages of "db_health.log", without their time stamps.
std::vector<std::string> health_lines(const fs::path& dir) {
    std::vector<std::string> out;
    std::istringstream in(read_file(dir / "db_health.log"));
    // Group 1 is the message: "[2026-01-02 03:04:05] first" gives "first".
    static const std::regex line(R"(^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] (.*)$)");
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        EXPECT_TRUE(std::regex_match(l, m, line)) << l;
        // A failed match leaves `m` empty, so the raw line is kept and shows up in the caller's
        // comparison as well as in the expectation above.
        out.push_back(m.size() > 1 ? m[1].str() : l);
    }
    return out;
}

// A sound database (rollback journal, so it is one self-contained file) holding `marker`, with a
// migration ledger as every database the program made has.
void make_database(const fs::path& file, std::string_view marker, int rows = 1) {
    // The ASSERT macros return from this helper, not from the calling test, which goes on with
    // whatever file exists by then.
    auto c = Connection::open(file, OpenMode::ReadWriteCreate);
    ASSERT_TRUE(c) << c.error().message;
    ASSERT_TRUE(c->execute_script("CREATE TABLE _qorda_migrations (version INTEGER PRIMARY KEY)"));
    ASSERT_TRUE(c->execute_script("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)"));
    // One transaction for the whole loop: with a commit per row, the 200 rows of
    // make_damaged_database would cost 200 journal cycles.
    auto tx = c->begin();
    for (int i = 0; i < rows; ++i) {
        // The value is the marker followed by 200 'x', and marker_of cuts at the first 'x', so a
        // marker must not contain that letter. The padding also gives the file its bulk: 200 rows
        // take more than 40 KB, enough for the pages that make_damaged_database overwrites.
        ASSERT_TRUE(
            c->execute("INSERT INTO t (v) VALUES (?1)", {std::string(marker) + std::string(200, 'x')}));
    }
    ASSERT_TRUE(tx->commit());
}

// Reads back which database a file came from. For "live" followed by the padding, instr gives 5
// and substr takes the first 4 characters. A file that does not open, a failing query and an empty
// table all give nullopt, so a comparison with the expected marker fails without dereferencing a
// missing row.
std::optional<std::string> marker_of(const fs::path& file) {
    auto c = Connection::open(file, OpenMode::ReadOnly);
    if (!c) return std::nullopt;
    auto row = c->fetch_optional("SELECT substr(v, 1, instr(v, 'x') - 1) AS m FROM t LIMIT 1");
    if (!row || !*row) return std::nullopt;
    return *(*row)->text("m");
}

// A database whose b-tree pages are damaged: SQLite opens it, quick_check lists problems.
void make_damaged_database(const fs::path& file) {
    make_database(file, "damaged", 200);
    std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
    const std::string junk(3000, '\xA5');
    // Pages are counted from 0 here, so the first page, with SQLite's file header and the schema,
    // stays intact and the file still opens.
    for (int page = 2; page <= 4; ++page) {
        // For page 2 the junk runs from byte 8292 to 11292, short of the next page at 12288.
        // Opening with both `in` and `out` keeps the rest of the file, which `out` alone would
        // truncate.
        f.seekp(4096 * page + 100);
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
}

// The stamp goes into the name only; the file's modification time is the present. Such a backup
// therefore counts as less than an hour old until set_age moves its time back.
void make_backup(const fs::path& dir, const std::string& stamp, std::string_view marker) {
    fs::create_directories(dir / "backups");
    make_database(dir / "backups" / ("qorda-" + stamp + ".db"), marker);
}

// The error_code overload turns a missing folder into an empty list instead of an exception.
// Directory order is unspecified, so the names are sorted to make comparisons stable.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
    std::ranges::sort(out);
    return out;
}

// A negative age puts the time in the future: -600s means ten minutes from now.
void set_age(const fs::path& p, std::chrono::seconds age) {
    fs::last_write_time(p, fs::file_time_type::clock::now() - age);
}

// The real file operations with a pause of 1 ms between attempts, so that tests which use up ten
// attempts stay fast. Tests replace single operations in the returned copy to simulate failures.
HealthFileOps quick_ops() {
    auto ops = default_health_file_ops();
    ops.retry_pause = 1ms;
    return ops;
}

TEST(HealthCheck, MissingDatabaseDoesNothing) {
    TempDir dir;
    run_database_health_check(dir / "qorda.db");
    // An empty folder shows that neither a database, nor a log, nor a backups folder was created.
    EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(HealthCheck, HealthyDatabaseIsBackedUpAtMostOncePerHour) {
    TempDir dir;
    const auto db = dir / "qorda.db";
    make_database(db, "live");
    run_database_health_check(db);

    const auto backups = list_backup_files(dir / "backups");
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_TRUE(std::regex_match(backups[0].filename().string(), std::regex(R"(qorda-\d{8}-\d{6}\.db)")));
    EXPECT_EQ(marker_of(backups[0]), "live");
    EXPECT_EQ(health_lines(dir.path()), std::vector<std::string>{"backup written: " + backups[0].string()});

    // The backup made a moment ago is under an hour old, so the second run adds neither a file nor
    // a log line.
    run_database_health_check(db);
    EXPECT_EQ(list_backup_files(dir / "backups").size(), 1u);
    EXPECT_EQ(health_lines(dir.path()).size(), 1u);
}

TEST(HealthCheck, BackupIsDueFromAnAgeOf3600SecondsOrAFutureTime) {
    struct Case {
        std::chrono::seconds age;
        bool backup_made;
    };
    // The ages sit on both sides of the limit. The age keeps growing while the test runs, so the
    // 3599s case has one second to reach the check. A time in the future counts as due; otherwise
    // a backup dated ahead would hold back new ones until the clock caught up with it.
    for (const Case& k : {Case{3599s, false}, Case{3600s, true}, Case{-600s, true}}) {
        SCOPED_TRACE(k.age.count());
        TempDir dir;
        const auto db = dir / "qorda.db";
        make_database(db, "live");
        make_backup(dir.path(), "20200101-000000", "old");
        // The name says 2020 in all three cases, so the differing results can come only from the
        // file's modification time.
        set_age(dir / "backups" / "qorda-20200101-000000.db", k.age);
        run_database_health_check(db);
        EXPECT_EQ(list_backup_files(dir / "backups").size(), k.backup_made ? 2u : 1u);
        // A run that makes no backup has nothing to report and does not even create the log.
        EXPECT_EQ(fs::exists(dir / "db_health.log"), k.backup_made);
    }
}

TEST(HealthCheck, KeepsTheFiveNewestBackupsAndIgnoresOtherFiles) {
    TempDir dir;
    const auto db = dir / "qorda.db";
    make_database(db, "live");
    // Six old backups and the one made below give seven, so two must go: days 1 and 2. Days 3 to 6
    // take indexes 0 to 3, and the new one, stamped with the present time, sorts last.
    for (int day = 1; day <= 6; ++day)
        make_backup(dir.path(), "2020010" + std::to_string(day) + "-120000", "old");
    // Near misses of the backup name: one unrelated, one with the wrong extension, one with the
    // wrong prefix. Pruning must not touch them.
    for (const char* other : {"notes.txt", "qorda-20190101-000000.sqlite", "backup-20190101-000000.db"}) {
        write_file(dir / "backups" / other, "keep me");
    }
    // Without this the files just created would count as fresh, no backup would be made and
    // nothing would be pruned.
    for (const auto& b : list_backup_files(dir / "backups")) set_age(b, 7200s);
    run_database_health_check(db);

    auto names = names_in(dir / "backups");
    std::vector<std::string> kept_backups;
    for (const auto& n : names)
        if (n.starts_with("qorda-") && n.ends_with(".db")) kept_backups.push_back(n);
    ASSERT_EQ(kept_backups.size(), 5u);
    EXPECT_EQ(kept_backups[0], "qorda-20200103-120000.db");  // the two oldest went
    EXPECT_EQ(kept_backups[3], "qorda-20200106-120000.db");
    for (const char* other : {"notes.txt", "qorda-20190101-000000.sqlite", "backup-20190101-000000.db"}) {
        EXPECT_EQ(read_file(dir / "backups" / other), "keep me") << other;
    }
}

// SQLite writes the backup with VACUUM INTO, and a single quote ends an SQL string literal. The
// path has to reach the statement in a form that survives the quote.
TEST(HealthCheck, BackupPathWithASingleQuoteIsWritten) {
    TempDir dir;
    const auto folder = dir / "it's here";
    fs::create_directories(folder);
    make_database(folder / "qorda.db", "quoted");
    run_database_health_check(folder / "qorda.db");
    const auto backups = list_backup_files(folder / "backups");
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(marker_of(backups[0]), "quoted");
}

TEST(HealthCheck, FileVerdicts) {
    TempDir dir;
    make_database(dir / "good.db", "g");
    write_file(dir / "text.db", std::string(8192, 'z'));
    make_damaged_database(dir / "damaged.db");
    fs::create_directories(dir / "folder.db");
    // Corrupt means that the content was read and is bad, which leads to healing; Unavailable
    // means that no judgement was possible, as for a missing file or a folder. Mixing the two up
    // would archive a database that may be perfectly good.
    EXPECT_EQ(check_database_file(dir / "good.db").verdict, FileVerdict::Healthy);
    EXPECT_EQ(check_database_file(dir / "text.db").verdict, FileVerdict::Corrupt);
    EXPECT_EQ(check_database_file(dir / "damaged.db").verdict, FileVerdict::Corrupt);
    EXPECT_NE(check_database_file(dir / "damaged.db").detail, "ok");
    EXPECT_EQ(check_database_file(dir / "missing.db").verdict, FileVerdict::Unavailable);
    EXPECT_EQ(check_database_file(dir / "folder.db").verdict, FileVerdict::Unavailable);
    EXPECT_TRUE(quick_check_database_file(dir / "good.db"));
    EXPECT_FALSE(quick_check_database_file(dir / "damaged.db"));
}

TEST(HealthCheck, BusyDatabaseIsLeftAloneAndTheReasonLogged) {
    TempDir dir;
    const auto db = dir / "qorda.db";
    make_database(db, "busy");
    // Taken before the lock, so the comparison after the check covers the whole time the database
    // was held.
    const std::string before = read_file(db);
    auto holder = Connection::open(db, OpenMode::ReadWrite);
    ASSERT_TRUE(holder);
    // In rollback-journal mode an exclusive lock shuts out readers too, so the check cannot read
    // the file. The uncommitted insert creates the "-journal" file expected in the listing below.
    // `holder` has to live until the end of the test, since closing it would roll back and release
    // the lock.
    ASSERT_TRUE(holder->execute_script(
        "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; INSERT INTO t (v) VALUES ('held');"));

    run_database_health_check(db);
    EXPECT_EQ(read_file(db), before);
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{"db_health.log", "qorda.db", "qorda.db-journal"}));
    const auto lines = health_lines(dir.path());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("health check skipped, database left as it is: ")) << lines[0];
    EXPECT_NE(lines[0].find("locked"), std::string::npos) << lines[0];
}

TEST(HealthCheck, CorruptDatabaseWithoutBackupIsArchivedWithItsCompanions) {
    TempDir dir;
    const auto db = dir / "qorda.db";
    write_file(db, std::string(4096, 'z'));
    // SQLite finds these companions by the database's name. Left behind, they would be taken for
    // those of the next qorda.db, so they have to move together with the archive and keep their
    // suffixes.
    write_file(dir / "qorda.db-wal", "wal bytes");
    write_file(dir / "qorda.db-shm", "shm bytes");
    run_database_health_check(db);

    EXPECT_FALSE(fs::exists(db));
    EXPECT_FALSE(fs::exists(dir / "qorda.db-wal"));
    EXPECT_FALSE(fs::exists(dir / "qorda.db-shm"));
    fs::path archive;
    for (const auto& n : names_in(dir.path())) {
        // The archive's name holds the time of the heal, so it is found by pattern. regex_match
        // needs the whole name to fit, which keeps the "-wal" and "-shm" companions from being
        // taken for the archive.
        if (std::regex_match(n, std::regex(R"(qorda\.db\.corrupt\.\d{8}-\d{6})"))) archive = dir / n;
    }
    ASSERT_FALSE(archive.empty());
    EXPECT_EQ(read_file(archive), std::string(4096, 'z'));
    EXPECT_EQ(read_file(archive.string() + "-wal"), "wal bytes");
    // SQLite itself rewrites the shared-memory index while checking; it only has to move along.
    EXPECT_TRUE(fs::exists(archive.string() + "-shm"));
    EXPECT_EQ(health_lines(dir.path()),
              (std::vector<std::string>{"INTEGRITY CHECK FAILED \u2014 attempting auto-heal",
                                        "corrupt DB archived to " + archive.string(),
                                        "no valid backup; starting with a fresh database"}));
}

TEST(HealthCheck, AnEarlierArchiveIsNeverOverwritten) {
    TempDir dir;
    const auto db = dir / "qorda.db";
    // With no backup to restore, each heal leaves no database behind, so the next round writes a
    // new corrupt one. Archive stamps count whole seconds, so heals within one second need
    // different names to keep all three files.
    for (char fill : {'a', 'b', 'c'}) {
        write_file(db, std::string(4096, fill));
        run_database_health_check(db);  // three heals, usually within one second
    }
    std::vector<std::string> contents;
    for (const auto& n : names_in(dir.path())) {
        if (n.starts_with("qorda.db.corrupt.") && !n.ends_with("-shm") && !n.ends_with("-wal")) {
            // The first letter is enough to tell which round a file came from. Companions are
            // filtered out above because they carry the same prefix.
            contents.push_back(read_file(dir / n).substr(0, 1));
        }
    }
    std::ranges::sort(contents);
    EXPECT_EQ(contents, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(HealthCheck, CorruptDatabaseIsHealedFromTheNewestSoundBackup) {
    TempDir dir;
    const auto db = dir / "qorda.db";
    make_damaged_database(db);
    make_backup(dir.path(), "20200101-000000", "older");
    // Both backups are sound, so the result depends on the choice of the newest one alone.
    make_backup(dir.path(), "20200102-000000", "newest");
    run_database_health_check(db);
    EXPECT_EQ(marker_of(db), "newest");
    const auto lines = health_lines(dir.path());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "INTEGRITY CHECK FAILED \u2014 attempting auto-heal");
    EXPECT_TRUE(lines[1].starts_with("corrupt DB archived to " + (dir / "qorda.db.corrupt.").string()));
    EXPECT_EQ(lines[2],
              "auto-healed: restored from backup " + (dir / "backups" / "qorda-20200102-000000.db").string());
}

TEST(HealthCheck, CorruptNewestBackupIsSkippedForASoundOlderOne) {
    TempDir dir;
    const auto db = dir / "qorda.db";
    make_damaged_database(db);
    make_backup(dir.path(), "20200101-000000", "older");
    make_damaged_database(dir / "backups" / "qorda-20200102-000000.db");
    ::testing::internal::CaptureStderr();
    run_database_health_check(db);
    // The skipped backup is reported on stderr, while the health log records the outcome, so the
    // test reads both places.
    const std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(marker_of(db), "older");
    EXPECT_NE(
        logged.find("Skipping corrupt backup " + (dir / "backups" / "qorda-20200102-000000.db").string()),
        std::string::npos)
        << logged;
    EXPECT_EQ(health_lines(dir.path()).back(),
              "auto-healed: restored from backup " + (dir / "backups" / "qorda-20200101-000000.db").string());
}

TEST(HealthCheck, CorruptFileThatCannotBeMovedIsNeverDeleted) {
    TempDir dir;
    const auto db = dir / "qorda.db";
    write_file(db, std::string(4096, 'z'));
    write_file(dir / "qorda.db-wal", "wal bytes");
    make_backup(dir.path(), "20200101-000000", "backup");
    auto ops = quick_ops();
    int db_renames = 0;
    // Only the database itself refuses to move; its companions go through the real rename. This
    // reproduces a file held open by another program after the "-wal" has already been moved.
    ops.rename = [&](const fs::path& from, const fs::path& to) -> std::error_code {
        if (from == db) {
            ++db_renames;
            return std::make_error_code(std::errc::device_or_resource_busy);
        }
        return default_health_file_ops().rename(from, to);
    };
    ::testing::internal::CaptureStderr();
    run_database_health_check(db, ops);
    const std::string logged = ::testing::internal::GetCapturedStderr();

    // One rename per attempt, and ten attempts before giving up.
    EXPECT_EQ(db_renames, 10);
    EXPECT_EQ(read_file(db), std::string(4096, 'z'));
    // A write-ahead log can hold committed rows that are not yet in the main file, so a database
    // left in place must get its log back.
    EXPECT_EQ(read_file(dir / "qorda.db-wal"), "wal bytes");  // moved aside first, then put back
    EXPECT_NE(logged.find("rename " + db.string() + " -> "), std::string::npos) << logged;
    // Healing ends here although a sound backup exists: restoring it would overwrite the corrupt
    // file, which has no archive copy yet.
    EXPECT_EQ(health_lines(dir.path()),
              (std::vector<std::string>{"INTEGRITY CHECK FAILED \u2014 attempting auto-heal",
                                        "could not archive corrupt DB; leaving it in place"}));
    auto names = names_in(dir.path());
    std::erase(names, "qorda.db-shm");  // the check's own shared-memory index
    EXPECT_EQ(names, (std::vector<std::string>{"backups", "db_health.log", "qorda.db", "qorda.db-wal"}));
}

TEST(HealthCheck, FailedRestoreStartsFreshButKeepsTheArchive) {
    TempDir dir;
    const auto db = dir / "qorda.db";
    write_file(db, std::string(4096, 'z'));
    make_backup(dir.path(), "20200101-000000", "backup");
    auto ops = quick_ops();
    int copies = 0;
    // Behaves like a copy onto a full disk: some bytes arrive, then the error. The check has to
    // clear the fragment away, or the next step would open "partial" as a database.
    ops.copy = [&](const fs::path&, const fs::path& to) -> std::error_code {
        ++copies;
        write_file(to, "partial");
        return std::make_error_code(std::errc::no_space_on_device);
    };
    run_database_health_check(db, ops);
    EXPECT_EQ(copies, 10);
    EXPECT_FALSE(fs::exists(db));
    const auto lines = health_lines(dir.path());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "restore from " + (dir / "backups" / "qorda-20200101-000000.db").string() +
                            " FAILED; starting fresh");
    bool archived = false;
    for (const auto& n : names_in(dir.path())) archived = archived || n.starts_with("qorda.db.corrupt.");
    // The corrupt file was archived before the restore was tried, so a failed restore does not
    // cost the only copy of the data.
    EXPECT_TRUE(archived);
}

TEST(HealthCheck, RemoveWithRetryGivesUpAfterTenAttempts) {
    TempDir dir;
    write_file(dir / "f", "x");
    auto ops = quick_ops();
    int attempts = 0;
    ops.remove = [&](const fs::path&) {
        ++attempts;
        return std::make_error_code(std::errc::permission_denied);
    };
    ::testing::internal::CaptureStderr();
    remove_file_with_retry(dir / "f", ops);
    const std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(attempts, 10);
    EXPECT_NE(logged.find("could not remove " + (dir / "f").string() + ": "), std::string::npos) << logged;
    // Existence is tested before the first attempt, so the counter stays at 10.
    remove_file_with_retry(dir / "gone", ops);  // a missing file is not attempted
    EXPECT_EQ(attempts, 10);
}

TEST(HealthCheck, TimeStampAndLogLineFormats) {
    EXPECT_TRUE(std::regex_match(backup_timestamp(), std::regex(R"(\d{8}-\d{6})")));
    TempDir dir;
    // The path is that of the database; the log goes beside it. "sub" does not exist yet, so the
    // first call also has to create the folder.
    append_health_log(dir / "sub" / "qorda.db", "first");
    append_health_log(dir / "sub" / "qorda.db", "second");
    EXPECT_EQ(health_lines(dir / "sub"), (std::vector<std::string>{"first", "second"}));
}

// Three starts on an empty data directory, as the application runs them: health check, then the
// migrations, then the pool, and the checkpoint at exit.
TEST(Startup, EmptyDataDirectoryThroughThreeStarts) {
    TempDir dir;
    const auto data = dir / "com.qorda.desktop";
    const auto db = *resolve_database_file_path(data);
    // One run of the application. The pool is closed when the lambda returns, so the next start
    // finds the database without open connections, as after a real exit.
    auto start = [&] {
        run_database_health_check(db);
        auto applied = apply_database_migrations(db);
        EXPECT_TRUE(applied) << applied.error();
        auto pool = open_database_pool(database_url(db));
        EXPECT_TRUE(pool);
        // Gives the write-ahead log something to checkpoint. The random id keeps the rows of the
        // three starts apart.
        EXPECT_TRUE(
            pool->execute("INSERT INTO tones (id, name, prompt_template, created_at) VALUES "
                          "(hex(randomblob(8)), 'n', 'p', 1)"));
        ::testing::internal::CaptureStderr();
        checkpoint_wal_on_exit(&*pool);
        EXPECT_NE(::testing::internal::GetCapturedStderr().find("WAL checkpointed on exit"),
                  std::string::npos);
        // 999 matches none of the counts expected below, so a failed migration cannot pass for
        // "nothing to apply".
        return applied.value_or(999);
    };
    // The number of migrations applied: all 68 to a new database, then 0 because the ledger
    // already lists them. Adding a migration changes this number.
    EXPECT_EQ(start(), 68u);
    EXPECT_FALSE(fs::exists(data / "backups"));  // nothing to back up before the first start
    EXPECT_EQ(start(), 0u);
    EXPECT_EQ(list_backup_files(data / "backups").size(), 1u);
    EXPECT_EQ(start(), 0u);
    EXPECT_EQ(list_backup_files(data / "backups").size(), 1u);  // not again within the hour
    // The single line is the backup written by the second start.
    EXPECT_EQ(health_lines(data).size(), 1u);
}

// ---- nothing lost: only sound backups count, interrupted work leaves nothing behind -------------

void make_empty_file(const fs::path& p) {
    // write_file does not create folders, and the backups folder may not exist yet.
    fs::create_directories(p.parent_path());
    write_file(p, "");
}

// A sound SQLite file without the migration ledger: not one of our databases.
void make_ledgerless(const fs::path& p) {
    auto c = Connection::open(p, OpenMode::ReadWriteCreate);
    ASSERT_TRUE(c);
    // The value follows the marker layout, so if this file were ever restored, marker_of would
    // report "alien".
    ASSERT_TRUE(c->execute_script(
        "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT); INSERT INTO t (v) VALUES ('alien' || 'x')"));
}

TEST(HealthSafety, EmptyAndLedgerlessBackupsAreNeverRestored) {
    TempDir dir;
    const auto db = dir / "qorda.db";
    make_damaged_database(db);
    make_backup(dir.path(), "20260101-000000", "older");
    // Both unusable files are newer than the sound one, so a choice by name alone would take them
    // first. SQLite accepts a file of zero bytes as an empty database, so an integrity check alone
    // would not rule it out; the missing ledger does.
    make_empty_file(dir / "backups" / "qorda-20260103-000000.db");
    make_ledgerless(dir / "backups" / "qorda-20260102-000000.db");
    EXPECT_FALSE(is_sound_backup(dir / "backups" / "qorda-20260103-000000.db"));
    EXPECT_FALSE(is_sound_backup(dir / "backups" / "qorda-20260102-000000.db"));
    EXPECT_TRUE(is_sound_backup(dir / "backups" / "qorda-20260101-000000.db"));
    run_database_health_check(db, quick_ops());
    EXPECT_EQ(marker_of(db), "older");
}

TEST(HealthSafety, OnlySoundBackupsCountForTheHourAndTheFiveKept) {
    TempDir dir;
    const auto db = dir / "qorda.db";
    make_database(db, "live");
    // A fresh empty file under a backup name does not hold the hourly backup back.
    make_empty_file(dir / "backups" / "qorda-29990101-000000.db");
    run_database_health_check(db, quick_ops());
    auto sound = [&] {
        int n = 0;
        // The bool adds 0 or 1, so this counts the sound files among those with a backup name.
        for (const auto& b : list_backup_files(dir / "backups")) n += is_sound_backup(b);
        return n;
    };
    EXPECT_EQ(sound(), 1);
    // Five older sound backups and the empty one: after the next backup five sound ones remain,
    // and the empty file did not take a place among them.
    for (int i = 0; i < 5; ++i) {
        make_backup(dir.path(), "2025010" + std::to_string(i + 1) + "-000000", "old");
        set_age(dir / "backups" / ("qorda-2025010" + std::to_string(i + 1) + "-000000.db"), 7200s);
    }
    // Includes the backup made by the first run, which would otherwise still be fresh and hold the
    // next one back.
    for (const auto& b : list_backup_files(dir / "backups")) set_age(b, 7200s);
    run_database_health_check(db, quick_ops());
    // One from the first run, five old ones and one new make seven sound backups, pruned to five.
    EXPECT_EQ(sound(), 5);
}

TEST(HealthSafety, AnEmptyDatabaseBesideASoundBackupIsRestored) {
    TempDir dir;
    const auto db = dir / "qorda.db";
    make_empty_file(db);
    // With no backup at all an empty file is a first start, and is left as it is.
    run_database_health_check(db, quick_ops());
    // The same empty file is judged by its surroundings: alone it is a first start, but beside a
    // sound backup, as below, it means that data was lost.
    EXPECT_EQ(fs::file_size(db), 0u);
    make_backup(dir.path(), "20260101-000000", "saved");
    run_database_health_check(db, quick_ops());
    EXPECT_EQ(marker_of(db), "saved");
    bool archived = false;
    for (const auto& name : names_in(dir.path()))
        archived = archived || name.starts_with("qorda.db.corrupt.");
    EXPECT_TRUE(archived);  // the empty file was moved aside, not deleted
}

TEST(HealthSafety, BackupsKilledAtRandomMomentsLeaveOnlySoundFilesAndHealingRestoresRows) {
    TempDir dir;
    const auto db = dir / "qorda.db";
    {
        // The scope closes this connection before the child processes open the file. 20000 rows of
        // about 2000 characters make some 40 MB, so a backup takes long enough to be killed
        // halfway.
        auto c = Connection::open(db, OpenMode::ReadWriteCreate);
        ASSERT_TRUE(c);
        ASSERT_TRUE(c->execute_script(
            "CREATE TABLE _qorda_migrations (version INTEGER PRIMARY KEY);"
            "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT);"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000)"
            "  INSERT INTO t (v) SELECT 'rowsx' || hex(randomblob(1000)) FROM n;"));
    }
    const fs::path tool = fs::path(QORDA_BINARY_DIR) / "tests" / "health_check_tool";
    // A fixed seed repeats the same delays in every run; where exactly the child is at that moment
    // still varies.
    std::mt19937 rng(12345);
    for (int round = 0; round < 12; ++round) {
        // Every existing backup an hour old, so this start makes one.
        for (const auto& b : list_backup_files(dir / "backups")) set_age(b, 7200s);
        const pid_t pid = fork();
        if (pid == 0) {
            // On success execl does not return. If it fails, _exit ends the child at once, without
            // flushing the stream buffers copied from the parent or running its exit handlers.
            execl(tool.c_str(), tool.c_str(), db.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 400)(rng)));
        // The child may have finished already. Until waitpid collects it, its process id cannot be
        // reused, so the signal cannot hit another process.
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        // Checked after every kill: whatever carries a backup name must be complete. Unfinished
        // work belongs under a ".partial-" name, which the next start removes.
        for (const auto& b : list_backup_files(dir / "backups")) EXPECT_TRUE(is_sound_backup(b)) << b;
    }
    // One more start cleans up what the last kill left.
    run_database_health_check(db, quick_ops());
    for (const auto& name : names_in(dir / "backups")) EXPECT_FALSE(name.starts_with(".partial-")) << name;
    if (list_backup_files(dir / "backups").empty()) {
        for (const auto& b : list_backup_files(dir / "backups")) set_age(b, 7200s);
        run_database_health_check(db, quick_ops());
    }
    ASSERT_FALSE(list_backup_files(dir / "backups").empty());
    {
        // Damage the live file's b-tree pages.
        std::fstream f(db, std::ios::binary | std::ios::in | std::ios::out);
        const std::string junk(3000, '\xA5');
        // Thirteen pages, 2, 5 and so on up to 38, again sparing the first page so that SQLite can
        // still open the file and find the damage.
        for (int page = 2; page <= 40; page += 3) {
            f.seekp(4096 * page + 100);
            f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
        }
    }
    run_database_health_check(db, quick_ops());
    EXPECT_EQ(marker_of(db), "rows");
}

TEST(HealthSafety, TheCheckpointAtExitSaysWhenAReaderHeldItBack) {
    TempDir dir;
    const auto db = dir / "qorda.db";
    ASSERT_TRUE(apply_database_migrations(db));
    auto pool = open_database_pool(database_url(db));
    ASSERT_TRUE(pool);
    ASSERT_TRUE(
        pool->execute("INSERT INTO tones (id, name, prompt_template, created_at) VALUES ('a', 'n', 'p', 1)"));
    auto reader = Connection::open(db, OpenMode::ReadOnly);
    ASSERT_TRUE(reader);
    ASSERT_TRUE(reader->execute_script("BEGIN"));
    // BEGIN alone takes no snapshot in SQLite; the first read does. Without this query the reader
    // would hold nothing back.
    ASSERT_TRUE(reader->fetch_all("SELECT count(*) FROM tones"));
    // Written after the reader's snapshot, so this row lies in the write-ahead log beyond the
    // point the reader sees. The checkpoint cannot finish while that snapshot is in use.
    ASSERT_TRUE(
        pool->execute("INSERT INTO tones (id, name, prompt_template, created_at) VALUES ('b', 'n', 'p', 1)"));
    ::testing::internal::CaptureStderr();
    checkpoint_wal_on_exit(&*pool);
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("WAL checkpoint on exit incomplete"), std::string::npos) << said;
    EXPECT_EQ(said.find("WAL checkpointed on exit"), std::string::npos) << said;
    ASSERT_TRUE(reader->execute_script("COMMIT"));
}

TEST(HealthSafety, MigrationsWaitForABriefLockAndNameTheFileWhenItLasts) {
    TempDir dir;
    const auto db = dir / "qorda.db";
    auto hold = [&](std::chrono::seconds how_long) {
        auto locker = Connection::open(db, OpenMode::ReadWriteCreate);
        EXPECT_TRUE(locker);
        EXPECT_TRUE(locker->execute_script("BEGIN EXCLUSIVE"));
        std::this_thread::sleep_for(how_long);
        EXPECT_TRUE(locker->execute_script("COMMIT"));
    };
    {
        std::thread locker(hold, 2s);
        // Gives the thread time to open the file and take the lock; otherwise the migrations could
        // run before there is anything to wait for.
        std::this_thread::sleep_for(300ms);
        // About 1.7 of the lock's 2 seconds remain, and the migrations are expected to wait them
        // out. In the second half about 7.7 seconds remain, longer than they wait, so they must
        // fail.
        auto applied = apply_database_migrations(db);
        EXPECT_TRUE(applied) << applied.error();
        locker.join();
    }
    // The second half starts from no database again, so that the migrations have work to do and
    // need the lock. fs::remove returns false for a companion that does not exist.
    fs::remove(db);
    fs::remove(dir / "qorda.db-wal");
    fs::remove(dir / "qorda.db-shm");
    {
        std::thread locker(hold, 8s);
        std::this_thread::sleep_for(300ms);
        auto applied = apply_database_migrations(db);
        ASSERT_FALSE(applied);
        EXPECT_NE(applied.error().find("database is locked"), std::string::npos) << applied.error();
        EXPECT_NE(applied.error().find(db.string()), std::string::npos) << applied.error();
        locker.join();
    }
    EXPECT_TRUE(fs::exists(db));  // nothing moved
}

TEST(HealthSafety, OpenErrorsNameTheFile) {
    TempDir dir;
    // The parent folder is missing, so the open must fail. SQLite's own text for this error
    // carries no path; the test requires the connection to add it.
    auto c = Connection::open(dir / "missing" / "qorda.db", OpenMode::ReadOnly);
    ASSERT_FALSE(c);
    EXPECT_NE(
        c.error().message.find("unable to open database file: " + (dir / "missing" / "qorda.db").string()),
        std::string::npos)
        << c.error().message;
}

}  // namespace
}  // namespace qorda::db

namespace qorda::db {
namespace {

// A full disk, made by a 100 KB tmpfs in a mount namespace of the test's own (no privileges needed
// where user namespaces are allowed).
bool can_mount_private_tmpfs() { return std::system("unshare -rm true >/dev/null 2>&1") == 0; }

TEST(HealthSafety, ABackupThatFillsTheDiskLeavesNothingUnderABackupName) {
    if (!can_mount_private_tmpfs()) GTEST_SKIP() << "no private mount namespace on this machine";
    TempDir dir;
    const auto source = dir / "source.db";
    {
        auto c = Connection::open(source, OpenMode::ReadWriteCreate);
        ASSERT_TRUE(c);
        ASSERT_TRUE(
            c->execute_script("CREATE TABLE _qorda_migrations (version INTEGER PRIMARY KEY);"
                              "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT);"
                              "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60)"
                              "  INSERT INTO t (v) SELECT hex(randomblob(500)) FROM n;"));
    }
    // The database has to fit on the 100 KB disk once but not twice. Above 50 KB, it and a full
    // copy of it together exceed the limit.
    ASSERT_GT(fs::file_size(source), 50u * 1024);
    fs::create_directories(dir / "full");
    const fs::path tool = fs::path(QORDA_BINARY_DIR) / "tests" / "health_check_tool";
    // The listing and the log are printed inside the script because the mount is private to its
    // namespace and disappears with it. The semicolon before the first echo lets the report run
    // even if the tool fails.
    const std::string script =
        "mount -t tmpfs -o size=100k tmpfs \"$1\" && cp \"$2\" \"$1/qorda.db\" && \"$3\" \"$1/qorda.db\" "
        "2>/dev/null;"
        " echo '--backups'; ls -a \"$1/backups\"; echo '--log'; cat \"$1/db_health.log\"";
    // The "sh" after the script becomes $0, so the folder, the source and the tool arrive as $1,
    // $2 and $3. The quotes around --backups and --log close and reopen the outer pair, which
    // works because those words contain no blanks.
    const std::string command = "unshare -rm sh -c '" + script + "' sh " + (dir / "full").string() + " " +
                                source.string() + " " + tool.string() + " > " + (dir / "out.txt").string();
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string out = read_file(dir / "out.txt");
    // Names are searched in the listing alone, since the log may mention backup paths in its
    // messages.
    const std::string backups = out.substr(0, out.find("--log"));
    EXPECT_EQ(backups.find("qorda-"), std::string::npos) << out;
    EXPECT_EQ(backups.find(".partial-"), std::string::npos) << out;
    EXPECT_NE(out.find("backup skipped: VACUUM INTO: "), std::string::npos) << out;
    EXPECT_NE(out.find("full"), std::string::npos) << out;
}

}  // namespace
}  // namespace qorda::db
