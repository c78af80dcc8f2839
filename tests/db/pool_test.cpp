// The wrapper and the pool on a real file: settings, error codes, by-name reads, limits.
#include "db/pool.hpp"
#include "db/migrations.hpp"
#include "db/sqlite.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>

namespace qorda::db {
namespace {
using testing::TempDir;
using namespace std::chrono_literals;

// Drives the connection pool against real SQLite files in temporary directories, so that locking,
// WAL files and error codes come from the library itself. Tests open a pool from a URL, then
// borrow a connection with acquire or call execute and the fetch functions on the pool; a borrowed
// connection goes back when its handle is destroyed. PoolOptions shrinks limits and timeouts so
// that waiting, expiry and replacement happen quickly. The last tests read typed columns from a
// row, run the checkpoint made on exit and build paths and URLs.
TEST(Pool, CreatesMissingFileAndAppliesConnectionSettings) {
    TempDir dir;
    const auto file = dir / "qorda.db";
    auto pool = open_database_pool(database_url(file));
    ASSERT_TRUE(pool) << pool.error().message;
    EXPECT_TRUE(std::filesystem::exists(file));
    // Opening the pool already makes one connection, not yet borrowed, so a bad path fails at open
    // time rather than at the first query.
    EXPECT_EQ(pool->size(), 1u);
    EXPECT_EQ(pool->idle(), 1u);

    auto c = pool->acquire();
    ASSERT_TRUE(c);
    // The result has two layers: the outer one says whether the query ran, the inner one whether
    // it gave a row.
    auto mode = (*c)->fetch_optional("PRAGMA journal_mode");
    ASSERT_TRUE(mode && *mode);
    EXPECT_EQ(std::get<std::string>((*mode)->at(0)), "wal");
    // WAL mode is stored in the database file, but this setting and the two below belong to a
    // connection and have to be applied to each new one.
    auto sync = (*c)->fetch_optional("PRAGMA synchronous");
    EXPECT_EQ(std::get<std::int64_t>((*sync)->at(0)), 2);  // FULL
    auto fk = (*c)->fetch_optional("PRAGMA foreign_keys");
    EXPECT_EQ(std::get<std::int64_t>((*fk)->at(0)), 1);
    auto busy = (*c)->fetch_optional("PRAGMA busy_timeout");
    EXPECT_EQ(std::get<std::int64_t>((*busy)->at(0)), 5000);
}

TEST(Pool, ConnectionsWaitForALockHeldElsewhereBeforeTheirOtherSettings) {
    // A database in rollback mode whose writer holds its lock for a moment: the switch to WAL of the
    // migration step and of the pool needs that lock, and waits for it rather than failing.
    TempDir dir;
    const auto file = dir / "qorda.db";
    // The plus turns each captureless lambda into a plain function pointer, which gives the two
    // the same type and lets one loop run both. They return the error text, or an empty string on
    // success.
    for (auto open : {+[](const std::filesystem::path& f) -> std::string {
                          auto pool = open_database_pool(database_url(f));
                          return pool ? std::string() : pool.error().message;
                      },
                      +[](const std::filesystem::path& f) -> std::string {
                          auto migrated = apply_database_migrations(f);
                          return migrated ? std::string() : migrated.error();
                      }}) {
        // WAL mode persists in the file, so the second round needs a new database to start in
        // rollback mode again. Removing a file that does not exist is not an error.
        std::filesystem::remove(file);
        std::filesystem::remove(dir / "qorda.db-wal");
        std::filesystem::remove(dir / "qorda.db-shm");
        auto writer = Connection::open(file, OpenMode::ReadWriteCreate);
        ASSERT_TRUE(writer);
        // In rollback mode an exclusive transaction shuts out readers as well as writers, so the
        // opener cannot get past it.
        ASSERT_TRUE(
            writer->execute_script("CREATE TABLE held (x); BEGIN EXCLUSIVE; INSERT INTO held VALUES (1);"));
        // The opener needs its own thread, because this one must stay free to commit. The 300 ms
        // check lies well inside the 5000 ms busy timeout, so the opener should neither have
        // finished nor given up.
        auto opened = std::async(std::launch::async, open, file);
        EXPECT_EQ(opened.wait_for(300ms), std::future_status::timeout);  // still waiting for the lock
        ASSERT_TRUE(writer->execute_script("COMMIT"));
        EXPECT_EQ(opened.get(), "");
    }
}

TEST(Pool, RefusesUrlsItCannotParse) {
    // A path without a scheme is refused, and so is a query string after a valid path: an option
    // such as mode=ro gives an error instead of being silently dropped.
    for (std::string_view url : {"", "sqlite:", "postgres://x", "qorda.db", "sqlite:/tmp/x.db?mode=ro"}) {
        auto pool = open_database_pool(url);
        EXPECT_FALSE(pool) << url;
    }
}

TEST(Pool, FailsWhenTheFileCannotBeCreated) {
    TempDir dir;
    // The pool creates a missing file but not a missing parent folder.
    auto pool = open_database_pool(database_url(dir / "missing-folder" / "qorda.db"));
    ASSERT_FALSE(pool);
    // The low byte of an extended SQLite code is its primary code, so the mask accepts variants
    // too: 526 is 2 * 256 + 14 and also gives 14.
    EXPECT_EQ(pool.error().code & 0xff, 14);  // SQLITE_CANTOPEN
}

TEST(Pool, DuplicatePrimaryKeyReportsExtendedCode) {
    TempDir dir;
    auto pool = open_database_pool(database_url(dir / "qorda.db"));
    ASSERT_TRUE(pool);
    ASSERT_TRUE(pool->execute("CREATE TABLE t (id TEXT PRIMARY KEY, n INTEGER)"));
    ASSERT_TRUE(pool->execute("INSERT INTO t (id, n) VALUES (?1, ?2)", {std::string("a"), std::int64_t{1}}));
    auto again = pool->execute("INSERT INTO t (id, n) VALUES (?1, ?2)", {std::string("a"), std::int64_t{2}});
    ASSERT_FALSE(again);
    // The extended code is kept whole: 1555 is 6 * 256 + 19, where 19 is the general constraint
    // error and 6 marks the primary key. The message says UNIQUE all the same, so the code is what
    // tells the two apart.
    EXPECT_EQ(again.error().code, 1555);
    EXPECT_EQ(again.error().message,
              "error returned from database: (code: 1555) UNIQUE constraint failed: t.id");
}

TEST(Pool, SixthBorrowerWaitsAndTimesOutThenPoolStaysUsable) {
    TempDir dir;
    PoolOptions options;
    options.acquire_timeout = 200ms;
    auto pool = open_database_pool(database_url(dir / "qorda.db"), options);
    ASSERT_TRUE(pool);
    // The handles must stay alive here, since dropping one would free a place. The limit is left
    // at its default, which the test expects to be five.
    std::vector<PooledConnection> held;
    for (int i = 0; i < 5; ++i) {
        auto c = pool->acquire();
        ASSERT_TRUE(c) << c.error().message;
        held.push_back(std::move(*c));
    }
    EXPECT_EQ(pool->size(), 5u);
    const auto started = std::chrono::steady_clock::now();
    auto sixth = pool->acquire();
    ASSERT_FALSE(sixth);
    // Only a lower bound is checked, as a busy machine may wake the waiter late.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);
    EXPECT_EQ(sixth.error().message, "pool timed out while waiting for an open connection");

    // Dropping one handle is enough for the next borrow to succeed, and the total stays at five:
    // the borrower that timed out has not used up a place.
    held.pop_back();
    auto now = pool->acquire();
    EXPECT_TRUE(now);
    EXPECT_EQ(pool->size(), 5u);
}

TEST(Pool, WaiterGetsTheConnectionReleasedByAnother) {
    TempDir dir;
    PoolOptions options;
    options.max_connections = 1;
    options.acquire_timeout = 5s;
    auto pool = open_database_pool(database_url(dir / "qorda.db"), options);
    ASSERT_TRUE(pool);
    auto first = pool->acquire();
    ASSERT_TRUE(first);
    // Only the success flag leaves the lambda, so the borrowed connection is released on the
    // worker thread before the future is ready.
    auto waiter = std::async(std::launch::async, [&] { return pool->acquire().has_value(); });
    EXPECT_EQ(waiter.wait_for(100ms), std::future_status::timeout);
    { auto release = std::move(*first); }
    // The block above moved the handle into a local that died at the closing brace. That returned
    // the connection although first is still in scope.
    ASSERT_EQ(waiter.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(waiter.get());
}

TEST(Pool, WaitersAreServedInArrivalOrder) {
    TempDir dir;
    PoolOptions options;
    options.max_connections = 1;
    options.acquire_timeout = 10s;
    auto pool = open_database_pool(database_url(dir / "qorda.db"), options);
    ASSERT_TRUE(pool);
    // Holding the only connection through a unique_ptr lets reset release it at a chosen moment,
    // after all four threads have queued.
    auto holder = std::make_unique<PooledConnection>(std::move(*pool->acquire()));
    std::mutex m;
    std::vector<int> order;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            // The connection is declared before the lock guard, and locals die in reverse order.
            // The number is therefore recorded before the connection goes back and the next thread
            // can be served, which makes the vector show the order of service.
            auto c = pool->acquire();
            ASSERT_TRUE(c);
            std::lock_guard lock(m);
            order.push_back(i);
        });
        // The next arrives once this one waits in the queue.
        for (const auto until = std::chrono::steady_clock::now() + 10s;
             pool->waiting() < static_cast<std::size_t>(i + 1) && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(1ms);
        ASSERT_EQ(pool->waiting(), static_cast<std::size_t>(i + 1));
    }
    holder.reset();
    for (auto& t : threads) t.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

TEST(Pool, IdleConnectionsAreClosedAfterTheIdleTimeout) {
    TempDir dir;
    PoolOptions options;
    options.idle_timeout = 50ms;
    auto pool = open_database_pool(database_url(dir / "qorda.db"), options);
    ASSERT_TRUE(pool);
    EXPECT_EQ(pool->size(), 1u);
    // Polls for up to 100 * 20 ms, about two seconds, and stops as soon as the count drops. No
    // minimum is kept: the pool may shrink to zero.
    for (int i = 0; i < 100 && pool->size() != 0; ++i) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(pool->size(), 0u);
    EXPECT_TRUE(pool->fetch_all("SELECT 1"));  // opens a new one on demand
}

TEST(Pool, OnlySlowAcquisitionsAreLogged) {
    TempDir dir;
    PoolOptions options;
    options.max_connections = 1;
    options.slow_acquire_threshold = 100ms;
    auto pool = open_database_pool(database_url(dir / "qorda.db"), options);
    ASSERT_TRUE(pool);
    ::testing::internal::CaptureStderr();
    { auto quick = pool->acquire(); }
    // A connection is free here, so this borrow should stay under the threshold and log nothing.
    // The unique_ptr lets the other thread release it later.
    auto held = std::make_unique<PooledConnection>(std::move(*pool->acquire()));
    auto releaser = std::async(std::launch::async, [&] {
        // 250 ms is well over the 100 ms threshold, so the borrow below counts as slow.
        std::this_thread::sleep_for(250ms);
        held.reset();
    });
    auto slow = pool->acquire();
    releaser.get();
    const std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(slow);
    // One newline means one log line, so the two quick borrows added none.
    EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
    EXPECT_NE(logged.find("WARN"), std::string::npos) << logged;
    EXPECT_NE(logged.find("slow acquire"), std::string::npos) << logged;
}

TEST(Pool, ConnectionsOlderThanTheirLifetimeAreReplaced) {
    TempDir dir;
    PoolOptions options;
    // With a single place, the second borrow gets either the same connection or its replacement,
    // never another that was open alongside it.
    options.max_connections = 1;
    options.max_lifetime = 100ms;
    auto pool = open_database_pool(database_url(dir / "qorda.db"), options);
    ASSERT_TRUE(pool);
    {
        auto c = pool->acquire();
        ASSERT_TRUE(
            (*c)->execute_script("CREATE TEMP TABLE marker (x INTEGER)"));  // lives with the connection
    }
    std::this_thread::sleep_for(150ms);
    auto c = pool->acquire();
    ASSERT_TRUE(c);
    // A temporary table is visible only to the connection that made it, so the failing SELECT
    // proves that the connection is a new one.
    EXPECT_FALSE((*c)->execute("SELECT x FROM marker")) << "an old connection was handed out again";
}

TEST(Pool, ConnectionLeftInATransactionIsRolledBackOnRelease) {
    TempDir dir;
    PoolOptions options;
    options.max_connections = 1;
    auto pool = open_database_pool(database_url(dir / "qorda.db"), options);
    ASSERT_TRUE(pool);
    ASSERT_TRUE(pool->execute("CREATE TABLE t (id INTEGER)"));
    {
        auto c = pool->acquire();
        ASSERT_TRUE((*c)->execute_script("BEGIN; INSERT INTO t VALUES (1);"));
    }
    // The pool has one connection, and a connection sees its own uncommitted rows. Had the
    // transaction stayed open, the count would be 1.
    auto count = pool->fetch_optional("SELECT count(*) AS n FROM t");
    ASSERT_TRUE(count && *count);
    EXPECT_EQ(*(*count)->integer("n"), 0);
}

TEST(Pool, TransactionCommitsOrRollsBack) {
    TempDir dir;
    auto pool = open_database_pool(database_url(dir / "qorda.db"));
    ASSERT_TRUE(pool);
    ASSERT_TRUE(pool->execute("CREATE TABLE t (id INTEGER)"));
    auto c = pool->acquire();
    {
        auto tx = (*c)->begin();
        ASSERT_TRUE(tx);
        ASSERT_TRUE((*c)->execute("INSERT INTO t VALUES (1)"));
    }  // dropped: rolled back
    {
        auto tx = (*c)->begin();
        ASSERT_TRUE((*c)->execute("INSERT INTO t VALUES (2)"));
        // The transaction object still goes out of scope after this, and its destruction must not
        // undo the commit.
        ASSERT_TRUE(tx->commit());
    }
    auto rows = (*c)->fetch_all("SELECT id FROM t");
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ(*rows->front().integer("id"), 2);
}

TEST(Pool, ForeignKeysAreEnforced) {
    TempDir dir;
    auto pool = open_database_pool(database_url(dir / "qorda.db"));
    ASSERT_TRUE(pool);
    ASSERT_TRUE(pool->execute("CREATE TABLE p (id TEXT PRIMARY KEY)"));
    ASSERT_TRUE(pool->execute("CREATE TABLE c (id TEXT, p TEXT REFERENCES p(id))"));
    // SQLite enforces references only on connections where foreign keys are switched on, so this
    // insert tests the effect of that setting and not just its value.
    auto bad = pool->execute("INSERT INTO c VALUES ('x', 'nobody')");
    ASSERT_FALSE(bad);
    // 787 is 3 * 256 + 19, a constraint error like 1555 but with its own upper part.
    EXPECT_EQ(bad.error().code, 787);  // SQLITE_CONSTRAINT_FOREIGNKEY
}

TEST(Pool, StatementsAreCachedPerConnection) {
    TempDir dir;
    PoolOptions options;
    options.max_connections = 1;
    // With the check on borrowing switched off, the count below covers the SELECT alone.
    options.test_before_acquire = false;
    auto pool = open_database_pool(database_url(dir / "qorda.db"), options);
    ASSERT_TRUE(pool);
    // The bound value changes from 0 to 2 while the SQL text stays the same, so the three runs
    // share one cached statement.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(pool->fetch_all("SELECT ?1 AS v", {std::int64_t{i}}));
    auto c = pool->acquire();
    EXPECT_EQ((*c)->cached_statements(), 1u);
}

TEST(Row, ReadsColumnsByNameWithTheirKinds) {
    TempDir dir;
    auto pool = open_database_pool(database_url(dir / "qorda.db"));
    ASSERT_TRUE(pool);
    auto row = pool->fetch_optional(
        "SELECT 'x' AS t, NULL AS n, 7 AS i, 3000000000 AS big, 2.5 AS r, -1 AS f, 0 AS z");
    ASSERT_TRUE(row && *row);
    const Row& r = **row;
    EXPECT_EQ(*r.text("t"), "x");
    // The optional readers also return two layers: the read succeeded, and the value it found was
    // NULL.
    EXPECT_EQ(*r.optional_text("n"), std::nullopt);
    EXPECT_EQ(*r.optional_text("t"), std::optional<std::string>("x"));
    EXPECT_EQ(*r.integer("i"), 7);
    EXPECT_EQ(*r.optional_integer("n"), std::nullopt);
    EXPECT_EQ(*r.int32("i"), 7);
    EXPECT_EQ(*r.real("r"), 2.5);
    // A flag is true for any integer but zero, so -1 counts as set.
    EXPECT_TRUE(*r.flag("f"));
    EXPECT_FALSE(*r.flag("z"));
    EXPECT_EQ(*r.optional_flag("n"), std::nullopt);

    EXPECT_EQ(r.text("missing").error().message, "no column found for name: missing");
    EXPECT_EQ(r.integer("t").error().message,
              "error occurred while decoding column \"t\": mismatched types; expected INTEGER, found TEXT");
    EXPECT_EQ(r.text("n").error().message,
              "error occurred while decoding column \"n\": unexpected NULL where TEXT was expected");
    // 3000000000 is above 2147483647, the largest 32-bit value. The narrow reader reports that
    // rather than cutting the number short.
    EXPECT_EQ(r.int32("big").error().message,
              "error occurred while decoding column \"big\": value 3000000000 is out of range for a 32-bit "
              "integer");
    // Optional readers forgive NULL but not another type: the integer 7 is an error here, not an
    // absent text.
    EXPECT_FALSE(r.optional_text("i"));
}

TEST(Checkpoint, ExitCheckpointTruncatesTheLogAndLogsItsLine) {
    TempDir dir;
    const auto file = dir / "qorda.db";
    auto pool = open_database_pool(database_url(file));
    ASSERT_TRUE(pool);
    ASSERT_TRUE(pool->execute("CREATE TABLE t (id INTEGER)"));
    ASSERT_TRUE(pool->execute("INSERT INTO t VALUES (1)"));
    // The committed rows are still in the log while the pool is open, so there is something to
    // truncate.
    EXPECT_GT(std::filesystem::file_size(dir / "qorda.db-wal"), 0u);
    ::testing::internal::CaptureStderr();
    checkpoint_wal_on_exit(&*pool);
    const std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(logged.find("WAL checkpointed on exit"), std::string::npos) << logged;
    // The pool must still be open at this point, because SQLite normally deletes the log when the
    // last connection closes, and file_size would then throw.
    EXPECT_EQ(std::filesystem::file_size(dir / "qorda.db-wal"), 0u);
}

TEST(Checkpoint, NothingHappensWithoutARegisteredPool) {
    ::testing::internal::CaptureStderr();
    checkpoint_wal_on_exit(nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(Paths, DatabasePathAndUrl) {
    EXPECT_EQ(resolve_database_file_path(std::filesystem::path("/d/com.qorda.desktop")),
              std::filesystem::path("/d/com.qorda.desktop/qorda.db"));
    // Without a folder there is no path, and that absence is passed on rather than replaced by a
    // default.
    EXPECT_EQ(resolve_database_file_path(std::nullopt), std::nullopt);
    EXPECT_EQ(database_url("/d/qorda.db"), "sqlite:/d/qorda.db");
}

}  // namespace
}  // namespace qorda::db
