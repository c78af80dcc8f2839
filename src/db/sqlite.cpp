// The SQLite adapter: turns handles into owned objects and SQLite's result codes into DbError.
#include "db/sqlite.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <limits>

namespace qorda::db {
namespace {

// Statements kept per connection; when full the cache starts over (our queries are few and fixed).
constexpr std::size_t kStatementCacheLimit = 128;

const char* storage_name(const Value& v) {
    switch (v.index()) {
        case 0:
            return "NULL";
        case 1:
            return "INTEGER";
        case 2:
            return "REAL";
        case 3:
            return "TEXT";
        default:
            return "BLOB";
    }
}

DbError mismatched(std::string_view name, const char* expected, const Value& found) {
    if (std::holds_alternative<std::monostate>(found)) {
        return column_decode_error(name, fmt::format("unexpected NULL where {} was expected", expected));
    }
    return column_decode_error(
        name, fmt::format("mismatched types; expected {}, found {}", expected, storage_name(found)));
}

}  // namespace

DbError column_not_found(std::string_view name) {
    return DbError{0, fmt::format("no column found for name: {}", name)};
}

DbError column_decode_error(std::string_view name, std::string_view cause) {
    return DbError{0, fmt::format("error occurred while decoding column \"{}\": {}", name, cause)};
}

DbError decode_error(std::string_view cause) {
    return DbError{0, fmt::format("error occurred while decoding: {}", cause)};
}

// ---- Row ----

const Value* Row::find(std::string_view name) const {
    const auto& names = *names_;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return &values_[i];
    }
    return nullptr;
}

DbResult<std::string> Row::text(std::string_view name) const {
    const Value* v = find(name);
    if (!v) return std::unexpected(column_not_found(name));
    if (const auto* s = std::get_if<std::string>(v)) return *s;
    return std::unexpected(mismatched(name, "TEXT", *v));
}

DbResult<std::optional<std::string>> Row::optional_text(std::string_view name) const {
    const Value* v = find(name);
    if (!v) return std::unexpected(column_not_found(name));
    if (std::holds_alternative<std::monostate>(*v)) return std::optional<std::string>{};
    if (const auto* s = std::get_if<std::string>(v)) return std::optional<std::string>{*s};
    return std::unexpected(mismatched(name, "TEXT", *v));
}

DbResult<std::int64_t> Row::integer(std::string_view name) const {
    const Value* v = find(name);
    if (!v) return std::unexpected(column_not_found(name));
    if (const auto* i = std::get_if<std::int64_t>(v)) return *i;
    return std::unexpected(mismatched(name, "INTEGER", *v));
}

DbResult<std::optional<std::int64_t>> Row::optional_integer(std::string_view name) const {
    const Value* v = find(name);
    if (!v) return std::unexpected(column_not_found(name));
    if (std::holds_alternative<std::monostate>(*v)) return std::optional<std::int64_t>{};
    if (const auto* i = std::get_if<std::int64_t>(v)) return std::optional<std::int64_t>{*i};
    return std::unexpected(mismatched(name, "INTEGER", *v));
}

DbResult<std::int32_t> Row::int32(std::string_view name) const {
    auto value = integer(name);
    if (!value) return std::unexpected(value.error());
    if (*value < std::numeric_limits<std::int32_t>::min() ||
        *value > std::numeric_limits<std::int32_t>::max()) {
        return std::unexpected(
            column_decode_error(name, fmt::format("value {} is out of range for a 32-bit integer", *value)));
    }
    return static_cast<std::int32_t>(*value);
}

DbResult<bool> Row::flag(std::string_view name) const {
    auto value = integer(name);
    if (!value) return std::unexpected(value.error());
    return *value != 0;
}

DbResult<std::optional<bool>> Row::optional_flag(std::string_view name) const {
    auto value = optional_integer(name);
    if (!value) return std::unexpected(value.error());
    if (!*value) return std::optional<bool>{};
    return std::optional<bool>{**value != 0};
}

DbResult<double> Row::real(std::string_view name) const {
    const Value* v = find(name);
    if (!v) return std::unexpected(column_not_found(name));
    if (const auto* d = std::get_if<double>(v)) return *d;
    if (const auto* i = std::get_if<std::int64_t>(v)) return static_cast<double>(*i);
    return std::unexpected(mismatched(name, "REAL", *v));
}

DbResult<std::optional<double>> Row::optional_real(std::string_view name) const {
    const Value* v = find(name);
    if (!v) return std::unexpected(column_not_found(name));
    if (std::holds_alternative<std::monostate>(*v)) return std::optional<double>{};
    auto value = real(name);
    if (!value) return std::unexpected(value.error());
    return std::optional<double>{*value};
}

// ---- Connection ----

Connection::Handle::~Handle() {
    if (db) sqlite3_close_v2(db);
}

void Connection::StatementDeleter::operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }

Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        cache_.clear();
        handle_ = std::move(other.handle_);
        cache_ = std::move(other.cache_);
        path_ = std::move(other.path_);
    }
    return *this;
}
Connection::~Connection() { cache_.clear(); }

DbResult<Connection> Connection::open(const std::filesystem::path& path, OpenMode mode) {
    int flags = SQLITE_OPEN_NOMUTEX;
    switch (mode) {
        case OpenMode::ReadOnly:
            flags |= SQLITE_OPEN_READONLY;
            break;
        case OpenMode::ReadWrite:
            flags |= SQLITE_OPEN_READWRITE;
            break;
        case OpenMode::ReadWriteCreate:
            flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
            break;
    }
    Connection c;
    c.handle_ = std::make_unique<Handle>();
    c.path_ = path;
    const int rc = sqlite3_open_v2(path.c_str(), &c.handle_->db, flags, nullptr);
    if (c.handle_->db) sqlite3_extended_result_codes(c.handle_->db, 1);
    if (rc != SQLITE_OK) {
        // An open that fails names the file.
        if (!c.handle_->db)
            return std::unexpected(DbError{rc, fmt::format("error returned from database: (code: {}) {}: {}",
                                                           rc, sqlite3_errstr(rc), path.string())});
        DbError e = c.last_error(rc);
        e.message += ": " + path.string();
        return std::unexpected(e);
    }
    return c;
}

DbError Connection::last_error(int rc) const {
    sqlite3* db = handle_ ? handle_->db : nullptr;
    const int code = db ? sqlite3_extended_errcode(db) : rc;
    const char* msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    return DbError{code, fmt::format("error returned from database: (code: {}) {}", code, msg)};
}

bool Connection::in_transaction() const { return handle_ && sqlite3_get_autocommit(handle_->db) == 0; }

DbResult<void> Connection::execute_script(std::string_view sql) {
    const std::string owned(sql);
    char* message = nullptr;
    const int rc = sqlite3_exec(handle_->db, owned.c_str(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        const int code = sqlite3_extended_errcode(handle_->db);
        DbError error{code, fmt::format("error returned from database: (code: {}) {}", code,
                                        message ? message : sqlite3_errstr(rc))};
        sqlite3_free(message);
        return std::unexpected(std::move(error));
    }
    return {};
}

DbResult<sqlite3_stmt*> Connection::prepare_cached(std::string_view sql, const Params& params) {
    auto it = cache_.find(std::string(sql));
    if (it == cache_.end()) {
        if (cache_.size() >= kStatementCacheLimit) cache_.clear();
        sqlite3_stmt* raw = nullptr;
        const int rc = sqlite3_prepare_v3(handle_->db, sql.data(), static_cast<int>(sql.size()),
                                          SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(raw);
            return std::unexpected(last_error(rc));
        }
        if (!raw) return std::unexpected(DbError{0, "error returned from database: empty statement"});
        it = cache_.emplace(std::string(sql), StatementPtr(raw)).first;
    }
    sqlite3_stmt* stmt = it->second.get();
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    for (std::size_t i = 0; i < params.size(); ++i) {
        const int index = static_cast<int>(i + 1);
        int rc = SQLITE_OK;
        const Value& p = params[i];
        if (std::holds_alternative<std::monostate>(p)) {
            rc = sqlite3_bind_null(stmt, index);
        } else if (const auto* n = std::get_if<std::int64_t>(&p)) {
            rc = sqlite3_bind_int64(stmt, index, *n);
        } else if (const auto* d = std::get_if<double>(&p)) {
            rc = sqlite3_bind_double(stmt, index, *d);
        } else if (const auto* s = std::get_if<std::string>(&p)) {
            rc = sqlite3_bind_text64(stmt, index, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        } else {
            const auto& b = std::get<Blob>(p);
            rc = sqlite3_bind_blob64(stmt, index, b.data(), b.size(), SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK) return std::unexpected(last_error(rc));
    }
    return stmt;
}

DbResult<std::uint64_t> Connection::execute(std::string_view sql, const Params& params) {
    auto stmt = prepare_cached(sql, params);
    if (!stmt) return std::unexpected(stmt.error());
    int rc;
    while ((rc = sqlite3_step(*stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
        DbError error = last_error(rc);
        sqlite3_reset(*stmt);
        return std::unexpected(std::move(error));
    }
    sqlite3_reset(*stmt);
    return static_cast<std::uint64_t>(sqlite3_changes64(handle_->db));
}

DbResult<std::vector<Row>> Connection::fetch_all(std::string_view sql, const Params& params) {
    auto prepared = prepare_cached(sql, params);
    if (!prepared) return std::unexpected(prepared.error());
    sqlite3_stmt* stmt = *prepared;
    const int columns = sqlite3_column_count(stmt);
    auto names = std::make_shared<std::vector<std::string>>();
    names->reserve(columns);
    for (int i = 0; i < columns; ++i) {
        const char* n = sqlite3_column_name(stmt, i);
        names->emplace_back(n ? n : "");
    }
    std::vector<Row> rows;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        std::vector<Value> values;
        values.reserve(columns);
        for (int i = 0; i < columns; ++i) {
            switch (sqlite3_column_type(stmt, i)) {
                case SQLITE_INTEGER:
                    values.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(stmt, i)));
                    break;
                case SQLITE_FLOAT:
                    values.emplace_back(sqlite3_column_double(stmt, i));
                    break;
                case SQLITE_TEXT: {
                    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
                    values.emplace_back(
                        std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt, i))));
                    break;
                }
                case SQLITE_BLOB: {
                    const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, i));
                    values.emplace_back(Blob(p, p + sqlite3_column_bytes(stmt, i)));
                    break;
                }
                default:
                    values.emplace_back(std::monostate{});
                    break;
            }
        }
        rows.emplace_back(names, std::move(values));
    }
    if (rc != SQLITE_DONE) {
        DbError error = last_error(rc);
        sqlite3_reset(stmt);
        return std::unexpected(std::move(error));
    }
    sqlite3_reset(stmt);
    return rows;
}

DbResult<std::optional<Row>> Connection::fetch_optional(std::string_view sql, const Params& params) {
    auto rows = fetch_all(sql, params);
    if (!rows) return std::unexpected(rows.error());
    if (rows->empty()) return std::optional<Row>{};
    return std::optional<Row>{std::move(rows->front())};
}

DbResult<Transaction> Connection::begin() {
    auto done = execute_script("BEGIN");
    if (!done) return std::unexpected(done.error());
    return Transaction(*this);
}

// ---- Transaction ----

Transaction::~Transaction() {
    if (connection_ && connection_->in_transaction()) (void)connection_->execute_script("ROLLBACK");
}

DbResult<void> Transaction::commit() {
    Connection* c = std::exchange(connection_, nullptr);
    if (!c) return {};
    auto done = c->execute_script("COMMIT");
    if (!done && c->in_transaction()) (void)c->execute_script("ROLLBACK");
    return done;
}

DbResult<void> Transaction::rollback() {
    Connection* c = std::exchange(connection_, nullptr);
    if (!c || !c->in_transaction()) return {};
    return c->execute_script("ROLLBACK");
}

}  // namespace qorda::db
