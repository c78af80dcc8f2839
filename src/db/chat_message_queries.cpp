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

}  // namespace qorda::db
