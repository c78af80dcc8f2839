// Connection pool: at most `max_connections` open, handed out first come first served, idle ones
// and old ones closed by a small reaper thread.
#include "db/pool.hpp"
#include "db/settings.hpp"

#include "utils/boundary.hpp"
#include "utils/log.hpp"
#include "utils/paths.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace qorda::db {

namespace {
constexpr std::string_view kHealthTarget = "desktop_lib::db::health";
constexpr std::string_view kPoolTarget = "desktop_lib::db::pool";
using Clock = std::chrono::steady_clock;
}  // namespace

namespace detail {

// A slot has one owner at a time: the idle set, a waiter, a PooledConnection, or a local that is
// opening or closing it. created never changes after opening, while idle_since is renewed at each
// return.
struct PooledSlot {
    Connection connection;
    Clock::time_point created;
    Clock::time_point idle_since;
};

// What a waiter is handed: a connection, or a permit to open one itself (a slot was freed).
struct Waiter {
    // Each waiter has its own condition variable, so a hand-over wakes exactly the thread it is
    // meant for. The fields are read and written under the pool's mutex.
    std::condition_variable cv;
    std::unique_ptr<PooledSlot> handed;
    bool permit = false;
};

// Shared by the pool and every borrowed connection through shared_ptr, so a connection can still
// be returned after the last DatabasePool is gone. The mutex guards idle, waiters, open and
// stopping; path and options are set before the pool is used.
struct PoolState {
    std::filesystem::path path;
    PoolOptions options;

    mutable std::mutex mutex;
    std::deque<std::unique_ptr<PooledSlot>> idle;  // most recently used at the back
    // Points to objects on the stacks of threads inside acquire(). An entry must leave this list
    // before its thread leaves that function, either by a hand-over or by the erase after a
    // time-out.
    std::deque<Waiter*> waiters;                   // arrival order
    // Also counts borrowed connections and places promised by a permit. It is raised before
    // opening starts, and whoever holds a place must fill it, pass it on or lower this number.
    std::size_t open = 0;                          // connections open or being opened

    std::condition_variable reaper_cv;
    bool stopping = false;
    std::thread reaper;

    ~PoolState() {
        {
            // Setting the flag under the mutex keeps the reaper from missing it between its check
            // and its sleep. The join must finish before the members go, because the thread uses
            // them through a raw pointer. It is skipped if the pool failed to open and no thread
            // was started.
            std::lock_guard lock(mutex);
            stopping = true;
        }
        reaper_cv.notify_all();
        if (reaper.joinable()) reaper.join();
    }

    // Reaching either limit is enough, and equality counts: with an idle time-out of 600 s, a slot
    // idle for exactly 600 s is expired.
    bool expired(const PooledSlot& slot, Clock::time_point now) const {
        return now - slot.created >= options.max_lifetime || now - slot.idle_since >= options.idle_timeout;
    }

    // Gives a freed slot to the first waiter, or gives it up. Called with the mutex held.
    void pass_permit_locked() {
        // The place moves to the waiter, so open stays the same: with 4 open and someone waiting
        // it remains 4, and with nobody waiting it drops to 3.
        if (!waiters.empty()) {
            Waiter* w = waiters.front();
            waiters.pop_front();
            w->permit = true;
            w->cv.notify_one();
        } else {
            --open;
        }
    }

    void release(std::unique_ptr<PooledSlot> slot) {
        std::unique_ptr<PooledSlot> to_close;
        // The rollback may touch the disk, so it and the age check run before the mutex is taken.
        const auto now = Clock::now();
        // A connection left inside a transaction is rolled back before anyone else gets it.
        if (slot->connection.in_transaction() && !slot->connection.execute_script("ROLLBACK")) {
            // A connection that could not be rolled back may still hold its transaction and locks,
            // so it is closed instead of reused.
            to_close = std::move(slot);
        } else if (now - slot->created >= options.max_lifetime) {
            to_close = std::move(slot);
        }
        std::unique_lock lock(mutex);
        if (to_close) {
            pass_permit_locked();
            lock.unlock();
            return;  // to_close is destroyed outside the lock
        }
        // Renewed before a hand-over as well, because the receiver checks expired() again. After a
        // loan longer than the idle time-out, the old value would make it discard a good
        // connection.
        slot->idle_since = now;
        // The slot goes straight to the longest waiter without passing through idle, so a newcomer
        // cannot overtake it.
        if (!waiters.empty()) {
            Waiter* w = waiters.front();
            waiters.pop_front();
            w->handed = std::move(slot);
            w->cv.notify_one();
        } else {
            // acquire() also takes from the back, so the same few connections stay busy while the
            // surplus ages at the front and can be reaped.
            idle.push_back(std::move(slot));
        }
    }

    void reap_loop() {
        // Wakes four times within the shorter limit, bounded to 10 ms and 60 s: limits of 600 s
        // and 1800 s give 150 s, cut to 60 s.
        const auto shortest = std::min(options.idle_timeout, options.max_lifetime);
        const auto period = std::clamp<std::chrono::milliseconds>(shortest / 4, std::chrono::milliseconds(10),
                                                                  std::chrono::milliseconds(60'000));
        std::unique_lock lock(mutex);
        while (!stopping) {
            reaper_cv.wait_for(lock, period, [&] { return stopping; });
            if (stopping) break;
            std::vector<std::unique_ptr<PooledSlot>> closing;
            const auto now = Clock::now();
            for (auto it = idle.begin(); it != idle.end();) {
                // Subtracting those already picked keeps the minimum: with 3 open, all idle and
                // expired, and a minimum of 1, two are closed and one stays. acquire() replaces
                // that one if it is still expired when wanted.
                if (open - closing.size() > options.min_connections && expired(**it, now)) {
                    closing.push_back(std::move(*it));
                    it = idle.erase(it);
                } else {
                    ++it;
                }
            }
            // No waiter needs these places. A thread starts waiting when idle is empty or others
            // already wait, and release() fills idle only when nobody waits, so the two are never
            // both non-empty.
            open -= closing.size();
            // Closing a database can take disk time, so it happens without the mutex.
            lock.unlock();
            closing.clear();
            lock.lock();
        }
    }
};

}  // namespace detail

namespace {

// Touches no pool state and runs without the mutex; the caller must already hold a place in open.
// The settings are applied every time because SQLite keeps several of them, such as foreign keys,
// per connection.
DbResult<std::unique_ptr<detail::PooledSlot>> connect(const std::filesystem::path& path) {
    auto c = Connection::open(path, OpenMode::ReadWriteCreate);
    if (!c) return std::unexpected(c.error());
    if (auto set = apply_connection_settings(*c); !set) return std::unexpected(set.error());
    const auto now = Clock::now();
    return std::make_unique<detail::PooledSlot>(detail::PooledSlot{std::move(*c), now, now});
}

bool still_usable(Connection& c) { return c.fetch_all("SELECT 1").has_value(); }

}  // namespace

// ---- PooledConnection ----

PooledConnection::PooledConnection(std::shared_ptr<detail::PoolState> pool,
                                   std::unique_ptr<detail::PooledSlot> slot)
    : pool_(std::move(pool)), slot_(std::move(slot)) {}
// Moving empties both pointers of the source, so its destructor returns nothing and the slot is
// released just once.
PooledConnection::PooledConnection(PooledConnection&&) noexcept = default;
PooledConnection::~PooledConnection() {
    if (pool_ && slot_) pool_->release(std::move(slot_));
}
// The reference is valid only while this PooledConnection lives; afterwards another thread may be
// using the connection.
Connection& PooledConnection::operator*() const { return slot_->connection; }
Connection* PooledConnection::operator->() const { return &slot_->connection; }

// ---- DatabasePool ----

DbResult<PooledConnection> DatabasePool::acquire() const {
    auto& s = *state_;
    const auto started = Clock::now();
    // Bounds the wait for a place. Testing a connection or opening a new one comes on top of it.
    const auto deadline = started + s.options.acquire_timeout;
    for (;;) {
        std::unique_ptr<detail::PooledSlot> slot;
        bool permit = false;
        std::vector<std::unique_ptr<detail::PooledSlot>> closing;
        {
            std::unique_lock lock(s.mutex);
            // Idle connections and free places are taken only when nobody waits, which keeps the
            // order of arrival.
            if (s.waiters.empty()) {
                const auto now = Clock::now();
                while (!s.idle.empty() && !slot) {
                    auto candidate = std::move(s.idle.back());
                    s.idle.pop_back();
                    if (s.expired(*candidate, now)) {
                        // Collected here and closed after the lock's scope ends. Lowering open at
                        // once lets this same call use the freed place.
                        closing.push_back(std::move(candidate));
                        --s.open;
                    } else {
                        slot = std::move(candidate);
                    }
                }
                if (!slot && s.open < s.options.max_connections) {
                    // Reserved under the lock, before the slow opening: with 3 of 4 open, two
                    // threads arriving together cannot both take the last place.
                    ++s.open;
                    permit = true;
                }
            }
            if (!slot && !permit) {
                detail::Waiter me;
                s.waiters.push_back(&me);
                me.cv.wait_until(lock, deadline, [&] { return me.handed || me.permit; });
                // The condition is checked again under the mutex, so a hand-over arriving right at
                // the deadline is still used. On a real time-out the entry is erased, since the
                // object it points to is about to vanish.
                if (!me.handed && !me.permit) {
                    s.waiters.erase(std::find(s.waiters.begin(), s.waiters.end(), &me));
                    return std::unexpected(DbError{0, "pool timed out while waiting for an open connection"});
                }
                slot = std::move(me.handed);
                permit = me.permit;
            }
        }
        closing.clear();

        if (slot && s.expired(*slot, Clock::now())) {
            slot.reset();  // too old; reuse its place for a new connection
            permit = true;
        }
        // A connection that fails the test is replaced, not reported: its place in open stays
        // reserved and becomes the permit for a new one.
        if (slot && s.options.test_before_acquire && !still_usable(slot->connection)) {
            slot.reset();
            permit = true;
        }
        if (permit) {
            auto fresh = connect(s.path);
            if (!fresh) {
                // Without this the failed place would stay counted for good, and each failure
                // would shrink the pool by one. A waiter, if there is one, gets its own try at
                // opening.
                std::lock_guard lock(s.mutex);
                s.pass_permit_locked();
                return std::unexpected(fresh.error());
            }
            slot = std::move(*fresh);
        }
        if (slot) {
            const auto waited = Clock::now() - started;
            if (waited > s.options.slow_acquire_threshold) {
                log::warn(kPoolTarget, "slow acquire: waited {} ms for a connection",
                          std::chrono::duration_cast<std::chrono::milliseconds>(waited).count());
            }
            return PooledConnection(state_, std::move(slot));
        }
    }
}

DbResult<std::uint64_t> DatabasePool::execute(std::string_view sql, const Params& params) const {
    // The loan ends when this function returns, so consecutive calls may use different
    // connections. A BEGIN sent this way is rolled back by release(); a transaction of several
    // statements needs acquire().
    auto c = acquire();
    if (!c) return std::unexpected(c.error());
    return (*c)->execute(sql, params);
}

DbResult<std::vector<Row>> DatabasePool::fetch_all(std::string_view sql, const Params& params) const {
    auto c = acquire();
    if (!c) return std::unexpected(c.error());
    return (*c)->fetch_all(sql, params);
}

DbResult<std::optional<Row>> DatabasePool::fetch_optional(std::string_view sql, const Params& params) const {
    auto c = acquire();
    if (!c) return std::unexpected(c.error());
    return (*c)->fetch_optional(sql, params);
}

DbResult<Row> DatabasePool::fetch_one(std::string_view sql, const Params& params) const {
    auto row = fetch_optional(sql, params);
    if (!row) return std::unexpected(row.error());
    if (!*row)
        return std::unexpected(
            DbError{0, "no rows returned by a query that expected to return at least one row"});
    return std::move(**row);
}

std::size_t DatabasePool::size() const {
    std::lock_guard lock(state_->mutex);
    // Includes borrowed connections and those still being opened, so it can be larger than idle().
    return state_->open;
}

std::size_t DatabasePool::idle() const {
    std::lock_guard lock(state_->mutex);
    return state_->idle.size();
}

std::size_t DatabasePool::waiting() const {
    std::lock_guard lock(state_->mutex);
    return state_->waiters.size();
}

const std::filesystem::path& DatabasePool::path() const { return state_->path; }

// ---- free functions ----

std::string database_url(const std::filesystem::path& database_file) {
    // The path is added as it is, without escaping. One that contains '?' gives a URL that
    // open_database_pool refuses.
    return "sqlite:" + database_file.string();
}

std::optional<std::filesystem::path> resolve_database_file_path() {
    auto data = paths::app_data_dir();
    return resolve_database_file_path(data ? std::optional<std::filesystem::path>(*data) : std::nullopt);
}

std::optional<std::filesystem::path> resolve_database_file_path(
    const std::optional<std::filesystem::path>& data_dir) {
    if (!data_dir) return std::nullopt;
    return *data_dir / paths::kDatabaseFileName;
}

DbResult<DatabasePool> open_database_pool(std::string_view url, const PoolOptions& options) {
    constexpr std::string_view prefix = "sqlite:";
    // "sqlite:a.db" opens a.db, while "sqlite:" alone and "sqlite:a.db?mode=ro" are refused, as no
    // URL options are supported.
    if (!url.starts_with(prefix) || url.size() == prefix.size() || url.find('?') != std::string_view::npos) {
        return std::unexpected(
            DbError{0, std::string("error with configuration: invalid database URL: ") + std::string(url)});
    }
    auto state = std::make_shared<detail::PoolState>();
    state->path = std::filesystem::path(std::string(url.substr(prefix.size())));
    state->options = options;
    // A maximum of 0 would make every acquire() wait for its full time-out and fail.
    state->options.max_connections = std::max<std::size_t>(1, options.max_connections);
    DatabasePool pool(state);
    {
        // The first connection proves the file can be opened (and creates it); it goes straight
        // back to the idle set.
        auto first = pool.acquire();
        if (!first) return std::unexpected(first.error());
    }
    // The thread gets a raw pointer on purpose: a shared_ptr would keep the state alive, and the
    // destructor that stops the thread would never run. It starts last, so a failed opening leaves
    // no thread behind.
    state->reaper =
        std::thread([raw = state.get()] { guarded("database pool reaper", [raw] { raw->reap_loop(); }); });
    return pool;
}

DbResult<WalCheckpoint> run_wal_checkpoint(const DatabasePool& pool) {
    auto rows = pool.fetch_all("PRAGMA wal_checkpoint(TRUNCATE)");
    if (!rows) return std::unexpected(rows.error());
    WalCheckpoint out;
    // SQLite answers with one row: busy flag, frames in the log, frames written back. A row of 1,
    // 120, 80 means the checkpoint was blocked with 80 of 120 frames copied.
    if (!rows->empty() && rows->front().size() >= 3) {
        const Row& r = rows->front();
        auto number = [&](std::size_t i) -> std::int64_t {
            if (const auto* v = std::get_if<std::int64_t>(&r.at(i))) return *v;
            return 0;
        };
        out.busy = number(0) != 0;
        out.log_frames = number(1);
        out.checkpointed_frames = number(2);
    }
    return out;
}

void checkpoint_wal_on_exit(const DatabasePool* pool) {
    if (!pool) return;
    if (auto done = run_wal_checkpoint(*pool); done) {
        // A blocked checkpoint is no SQL error: the statement succeeds and says so in its first
        // column, hence the separate branch.
        if (done->busy) {
            log::warn(kHealthTarget,
                      "WAL checkpoint on exit incomplete: another connection held the log ({} of {} frames "
                      "written back)",
                      done->checkpointed_frames, done->log_frames);
        } else {
            log::info(kHealthTarget, "WAL checkpointed on exit");
        }
    } else {
        log::warn(kHealthTarget, "Exit checkpoint failed: {}", done.error().message);
    }
}

}  // namespace qorda::db
