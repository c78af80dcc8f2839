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

DbResult<std::vector<Conversation>> list_conversations(const DatabasePool& pool) {
    return fetch_mapped(
        pool, "SELECT id, title, created_at, updated_at FROM conversations ORDER BY updated_at DESC", {},
        map_conversation_rows);
}

DbResult<void> insert_conversation(const DatabasePool& pool, const Conversation& c) {
    return execute_statement(
        pool, "INSERT INTO conversations (id, title, created_at, updated_at) VALUES (?1, ?2, ?3, ?4)",
        {c.id, c.title, c.created_at, c.updated_at});
}

DbResult<void> update_conversation(const DatabasePool& pool, const Conversation& c) {
    return execute_statement(pool, "UPDATE conversations SET title = ?2, updated_at = ?3 WHERE id = ?1",
                             {c.id, c.title, c.updated_at});
}

DbResult<void> delete_conversation(const DatabasePool& pool, std::string_view id) {
    if (auto done = execute_statement(pool, "DELETE FROM chat_messages WHERE conversation_id = ?1",
                                      {std::string(id)});
        !done)
        return done;
    return execute_statement(pool, "DELETE FROM conversations WHERE id = ?1", {std::string(id)});
}

}  // namespace qorda::db
