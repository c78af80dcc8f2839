// Small helpers shared by the row mappers of the query modules.
#pragma once

#include "db/sqlite.hpp"

#include <vector>

// Reads one column into `target`, or returns the column's error from the enclosing mapper.
#define QORDA_READ(target, expr)                                 \
    do {                                                         \
        auto qorda_read_value_ = (expr);                         \
        if (!qorda_read_value_) {                                \
            return std::unexpected(qorda_read_value_.error());   \
        }                                                        \
        (target) = std::move(*qorda_read_value_);                \
    } while (false)

namespace qorda::db {

// One record per row, in row order; the first failing row decides the error.
template <class Map>
auto map_rows(const std::vector<Row>& rows, Map map) -> DbResult<std::vector<typename decltype(map(rows.front()))::value_type>> {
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
