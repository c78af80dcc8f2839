// Chat messages of the assistant mode in the database: the row mapper of the message list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db/pool.hpp"
#include "records/all.hpp"

namespace qorda::db {

// `metadata` is passed on as the stored text, byte for byte, whether or not it is valid JSON.
[[nodiscard]] DbResult<std::vector<ChatMessage>> map_chat_message_rows(std::vector<Row> rows);

// The messages of one conversation, oldest first.
[[nodiscard]] DbResult<std::vector<ChatMessage>> list_chat_messages(const DatabasePool& pool,
                                                                    std::string_view conversation_id);
[[nodiscard]] DbResult<void> insert_chat_message(const DatabasePool& pool, const ChatMessage& m);
// Content and metadata only (an absent metadata clears it).
[[nodiscard]] DbResult<void> update_chat_message(const DatabasePool& pool, const ChatMessage& m);
// One statement per id, in order; the first failure stops, what was deleted stays deleted.
[[nodiscard]] DbResult<void> delete_chat_messages(const DatabasePool& pool,
                                                  const std::vector<std::string>& ids);

}  // namespace qorda::db
