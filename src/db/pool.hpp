// The application's connection pool on "qorda.db" (`DatabasePool`), the exit checkpoint, and the
// database file's path and URL. Every stored-data command takes its connection from this pool.
#pragma once

#include "db/sqlite.hpp"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qorda::db {

struct PoolOptions {
    std::size_t max_connections = 5;
    std::size_t min_connections = 0;
    std::chrono::milliseconds acquire_timeout{30'000};
    std::chrono::milliseconds idle_timeout{600'000};
    std::chrono::milliseconds max_lifetime{1'800'000};
    bool test_before_acquire = true;
    // An acquisition slower than this is logged as a warning.
    std::chrono::milliseconds slow_acquire_threshold{2'000};
};

namespace detail {
struct PoolState;
struct PooledSlot;
}  // namespace detail

// A connection borrowed from the pool; it goes back when this object is dropped.
class PooledConnection {
public:
    PooledConnection(PooledConnection&&) noexcept;
    PooledConnection& operator=(PooledConnection&&) = delete;
    ~PooledConnection();

    Connection& operator*() const;
    Connection* operator->() const;

private:
    friend class DatabasePool;
    PooledConnection(std::shared_ptr<detail::PoolState> pool, std::unique_ptr<detail::PooledSlot> slot);
    std::shared_ptr<detail::PoolState> pool_;
    std::unique_ptr<detail::PooledSlot> slot_;
};

// A cheap-to-copy handle; all copies share one pool, which lives as long as any handle or any
// borrowed connection does.
class DatabasePool {
public:
    // Waits for a free connection in arrival order, up to the acquire time-out.
    [[nodiscard]] DbResult<PooledConnection> acquire() const;

    // One statement on a connection borrowed for its own duration (autocommit).
    [[nodiscard]] DbResult<std::uint64_t> execute(std::string_view sql, const Params& params = {}) const;
    [[nodiscard]] DbResult<std::vector<Row>> fetch_all(std::string_view sql, const Params& params = {}) const;
    [[nodiscard]] DbResult<std::optional<Row>> fetch_optional(std::string_view sql,
                                                              const Params& params = {}) const;
    // The first row; no row is the error "no rows returned by a query that expected to return at
    // least one row".
    [[nodiscard]] DbResult<Row> fetch_one(std::string_view sql, const Params& params = {}) const;

    // Open connections (borrowed and idle), idle ones, and callers waiting in `acquire`; for
    // diagnostics and tests.
    [[nodiscard]] std::size_t size() const;
    [[nodiscard]] std::size_t idle() const;
    [[nodiscard]] std::size_t waiting() const;
    [[nodiscard]] const std::filesystem::path& path() const;

private:
    friend DbResult<DatabasePool> open_database_pool(std::string_view url, const PoolOptions& options);
    explicit DatabasePool(std::shared_ptr<detail::PoolState> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::PoolState> state_;
};

// "sqlite:" + path. The URL carries no query parameters.
[[nodiscard]] std::string database_url(const std::filesystem::path& database_file);

// The path of "qorda.db" in the data directory, or nothing when there is no data directory.
// Creates nothing and does not look at the disk. The first form uses the application's data
// directory; its only caller is the start-up, for the health check.
[[nodiscard]] std::optional<std::filesystem::path> resolve_database_file_path();
[[nodiscard]] std::optional<std::filesystem::path> resolve_database_file_path(
    const std::optional<std::filesystem::path>& data_dir);

// Opens the pool on a "sqlite:<path>" URL, creating the file when it is missing, and connects its
// first connection before returning. Every connection gets WAL, synchronous FULL, a 5-second busy
// time-out and foreign keys ON.
[[nodiscard]] DbResult<DatabasePool> open_database_pool(std::string_view url,
                                                        const PoolOptions& options = {});

// What "PRAGMA wal_checkpoint(TRUNCATE)" reports: whether another connection kept it from
// finishing, the frames in the log and the frames written back.
struct WalCheckpoint {
    bool busy = false;
    std::int64_t log_frames = 0;
    std::int64_t checkpointed_frames = 0;
};

// "PRAGMA wal_checkpoint(TRUNCATE)" once on one pooled connection.
[[nodiscard]] DbResult<WalCheckpoint> run_wal_checkpoint(const DatabasePool& pool);

// The exit event's one action. `pool` is the registered pool, or nullptr when set-up never
// registered one (then nothing is done or logged). "WAL checkpointed on exit" is logged only when
// the checkpoint finished; one that another reader held back is logged as incomplete.
void checkpoint_wal_on_exit(const DatabasePool* pool);

}  // namespace qorda::db
