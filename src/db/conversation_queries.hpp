// Conversations of the assistant mode in the database: the row mapper of the conversation list.
#pragma once

#include <string_view>
#include <vector>

#include "db/pool.hpp"
#include "records/all.hpp"

namespace qorda::db {

[[nodiscard]] DbResult<std::vector<Conversation>> map_conversation_rows(std::vector<Row> rows);

// Every conversation, the latest update first.
[[nodiscard]] DbResult<std::vector<Conversation>> list_conversations(const DatabasePool& pool);
[[nodiscard]] DbResult<void> insert_conversation(const DatabasePool& pool, const Conversation& c);
// Title and update time; the creation time stays as stored.
[[nodiscard]] DbResult<void> update_conversation(const DatabasePool& pool, const Conversation& c);
// The conversation's messages first, then the conversation, as two statements: a failure of the
// second leaves the conversation without messages, and a repeat finishes the deletion.
[[nodiscard]] DbResult<void> delete_conversation(const DatabasePool& pool, std::string_view id);

}  // namespace qorda::db
