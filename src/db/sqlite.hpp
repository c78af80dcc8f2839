// Our thin layer over SQLite: owned connection handles with a statement cache, fetched rows whose
// columns are read by name, transactions that roll back unless committed, and errors as values.
// sqlite3.h stays inside src/db/; nothing above this folder sees SQLite's own types or codes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace qorda::db {

// `code` is SQLite's extended result code (1555 for a duplicate primary key), or 0 when the error
// comes from this layer (a missing column, a value of the wrong kind, a pool time-out).
struct DbError {
    int code = 0;
    std::string message;
};

template <class T>
using DbResult = std::expected<T, DbError>;

using Blob = std::vector<std::uint8_t>;
// A bound parameter or a fetched value. std::monostate is SQL NULL.
using Value = std::variant<std::monostate, std::int64_t, double, std::string, Blob>;
using Params = std::vector<Value>;

// How a field is bound: an absent value as NULL, a flag as the integer 0 or 1.
inline Value optional_value(const std::optional<std::string>& text) { return text ? Value{*text} : Value{}; }
inline Value optional_value(const std::optional<std::int64_t>& number) {
    return number ? Value{*number} : Value{};
}
inline Value flag_value(bool flag) { return Value{std::int64_t{flag ? 1 : 0}}; }
inline Value optional_value(const std::optional<bool>& flag) { return flag ? flag_value(*flag) : Value{}; }

// The decode errors of this layer, with the texts the commands pass on.
DbError column_not_found(std::string_view name);
DbError column_decode_error(std::string_view name, std::string_view cause);
DbError decode_error(std::string_view cause);

// One fetched row. Values are copies, so rows outlive the statement that produced them.
class Row {
public:
    Row(std::shared_ptr<const std::vector<std::string>> names, std::vector<Value> values)
        : names_(std::move(names)), values_(std::move(values)) {}

    [[nodiscard]] std::size_t size() const { return values_.size(); }
    [[nodiscard]] const Value& at(std::size_t index) const { return values_.at(index); }
    [[nodiscard]] const std::vector<std::string>& names() const { return *names_; }
    // The value of the first column with this name, or nullptr when the row has none.
    [[nodiscard]] const Value* find(std::string_view name) const;

    // Reads by name. The stored value's storage class must suit the kind asked for.
    [[nodiscard]] DbResult<std::string> text(std::string_view name) const;
    [[nodiscard]] DbResult<std::optional<std::string>> optional_text(std::string_view name) const;
    [[nodiscard]] DbResult<std::int64_t> integer(std::string_view name) const;
    [[nodiscard]] DbResult<std::optional<std::int64_t>> optional_integer(std::string_view name) const;
    [[nodiscard]] DbResult<std::int32_t> int32(std::string_view name) const;
    [[nodiscard]] DbResult<bool> flag(std::string_view name) const;
    [[nodiscard]] DbResult<std::optional<bool>> optional_flag(std::string_view name) const;
    [[nodiscard]] DbResult<double> real(std::string_view name) const;
    [[nodiscard]] DbResult<std::optional<double>> optional_real(std::string_view name) const;

private:
    std::shared_ptr<const std::vector<std::string>> names_;
    std::vector<Value> values_;
};

enum class OpenMode { ReadOnly, ReadWrite, ReadWriteCreate };

class Transaction;

// One open database handle. Move-only; closing happens in the destructor (statements first).
class Connection {
public:
    static DbResult<Connection> open(const std::filesystem::path& path, OpenMode mode);

    Connection(Connection&&) noexcept;
    Connection& operator=(Connection&&) noexcept;
    ~Connection();

    // Runs a script of one or more statements separated by semicolons.
    [[nodiscard]] DbResult<void> execute_script(std::string_view sql);
    // Runs one statement (cached) to its end; result: the number of rows it changed.
    [[nodiscard]] DbResult<std::uint64_t> execute(std::string_view sql, const Params& params = {});
    [[nodiscard]] DbResult<std::vector<Row>> fetch_all(std::string_view sql, const Params& params = {});
    [[nodiscard]] DbResult<std::optional<Row>> fetch_optional(std::string_view sql,
                                                              const Params& params = {});
    // BEGIN; the transaction rolls back when dropped without commit().
    [[nodiscard]] DbResult<Transaction> begin();

    [[nodiscard]] bool in_transaction() const;
    [[nodiscard]] std::size_t cached_statements() const { return cache_.size(); }
    void clear_statement_cache() { cache_.clear(); }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    struct Handle {
        sqlite3* db = nullptr;
        ~Handle();
    };
    struct StatementDeleter {
        void operator()(sqlite3_stmt* s) const;
    };
    using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

    Connection() = default;
    DbResult<sqlite3_stmt*> prepare_cached(std::string_view sql, const Params& params);
    DbError last_error(int rc) const;

    // Declared before the cache so the statements are finalised before the handle closes.
    std::unique_ptr<Handle> handle_;
    std::unordered_map<std::string, StatementPtr> cache_;
    std::filesystem::path path_;
};

class Transaction {
public:
    Transaction(Transaction&& other) noexcept : connection_(std::exchange(other.connection_, nullptr)) {}
    Transaction& operator=(Transaction&&) = delete;
    ~Transaction();

    [[nodiscard]] DbResult<void> commit();
    [[nodiscard]] DbResult<void> rollback();
    [[nodiscard]] Connection& connection() { return *connection_; }

private:
    friend class Connection;
    explicit Transaction(Connection& connection) : connection_(&connection) {}
    Connection* connection_;
};

}  // namespace qorda::db
