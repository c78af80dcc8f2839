// Small helpers shared by the row mappers of the query modules.
#pragma once

#include "db/pool.hpp"
#include "db/sqlite.hpp"

#include <vector>

// Reads one column into `target`, or returns the column's error from the enclosing mapper.
#define QORDA_READ(target, expr)                               \
    do {                                                       \
        auto qorda_read_value_ = (expr);                       \
        if (!qorda_read_value_) {                              \
            return std::unexpected(qorda_read_value_.error()); \
        }                                                      \
        (target) = std::move(*qorda_read_value_);              \
    } while (false)

namespace qorda::db {

// Runs one statement on the pool for its effect; the count of changed rows is not looked at.
inline DbResult<void> execute_statement(const DatabasePool& pool, std::string_view sql,
                                        const Params& params = {}) {
    auto done = pool.execute(sql, params);
    if (!done) return std::unexpected(done.error());
    return {};
}

// Every row of a statement through a list mapper.
template <class MapRows>
auto fetch_mapped(const DatabasePool& pool, std::string_view sql, const Params& params, MapRows map)
    -> decltype(map(std::vector<Row>{})) {
    auto rows = pool.fetch_all(sql, params);
    if (!rows) return std::unexpected(rows.error());
    return map(std::move(*rows));
}

// One record per row, in row order; the first failing row decides the error.
template <class Map>
auto map_rows(const std::vector<Row>& rows, Map map)
    -> DbResult<std::vector<typename decltype(map(rows.front()))::value_type>> {
    using Record = typename decltype(map(rows.front()))::value_type;
    std::vector<Record> out;
    out.reserve(rows.size());
    for (const Row& row : rows) {
        auto record = map(row);
        if (!record) return std::unexpected(record.error());
        out.push_back(std::move(*record));
    }
    return out;
}

}  // namespace qorda::db
