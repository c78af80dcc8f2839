#include "db/conversation_queries.hpp"

#include "db/row_read.hpp"

namespace qorda::db {

DbResult<std::vector<Conversation>> map_conversation_rows(std::vector<Row> rows) {
    return map_rows(rows, [](const Row& row) -> DbResult<Conversation> {
        Conversation c;
        QORDA_READ(c.id, row.text("id"));
        QORDA_READ(c.title, row.text("title"));
        QORDA_READ(c.created_at, row.integer("created_at"));
        QORDA_READ(c.updated_at, row.integer("updated_at"));
        return c;
    });
}

}  // namespace qorda::db
