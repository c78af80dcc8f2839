// Chat messages of the assistant mode in the database: the row mapper of the message list.
#pragma once

#include "db/sqlite.hpp"
#include "records/all.hpp"

#include <vector>

namespace qorda::db {

// `metadata` is passed on as the stored text, byte for byte, whether or not it is valid JSON.
[[nodiscard]] DbResult<std::vector<ChatMessage>> map_chat_message_rows(std::vector<Row> rows);

}  // namespace qorda::db
