#include "db/chat_message_queries.hpp"

#include "db/row_read.hpp"

namespace qorda::db {

DbResult<std::vector<ChatMessage>> map_chat_message_rows(std::vector<Row> rows) {
    return map_rows(rows, [](const Row& row) -> DbResult<ChatMessage> {
        ChatMessage m;
        QORDA_READ(m.id, row.text("id"));
        QORDA_READ(m.conversation_id, row.text("conversation_id"));
        QORDA_READ(m.role, row.text("role"));
        QORDA_READ(m.content, row.text("content"));
        QORDA_READ(m.created_at, row.integer("created_at"));
        QORDA_READ(m.metadata, row.optional_text("metadata"));
        return m;
    });
}

DbResult<std::vector<ChatMessage>> list_chat_messages(const DatabasePool& pool,
                                                      std::string_view conversation_id) {
    return fetch_mapped(pool,
                        "SELECT id, conversation_id, role, content, created_at, metadata FROM chat_messages "
                        "WHERE conversation_id = ?1 ORDER BY created_at ASC",
                        {std::string(conversation_id)}, map_chat_message_rows);
}

DbResult<void> insert_chat_message(const DatabasePool& pool, const ChatMessage& m) {
    return execute_statement(
        pool,
        "INSERT INTO chat_messages (id, conversation_id, role, content, created_at, metadata) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
        {m.id, m.conversation_id, m.role, m.content, m.created_at, optional_value(m.metadata)});
}

DbResult<void> update_chat_message(const DatabasePool& pool, const ChatMessage& m) {
    return execute_statement(pool, "UPDATE chat_messages SET content = ?2, metadata = ?3 WHERE id = ?1",
                             {m.id, m.content, optional_value(m.metadata)});
}

DbResult<void> delete_chat_messages(const DatabasePool& pool, const std::vector<std::string>& ids) {
    for (const auto& id : ids) {
        if (auto done = execute_statement(pool, "DELETE FROM chat_messages WHERE id = ?1", {id}); !done)
            return done;
    }
    return {};
}

}  // namespace qorda::db
