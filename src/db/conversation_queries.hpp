// Conversations of the assistant mode in the database: the row mapper of the conversation list.
#pragma once

#include "db/sqlite.hpp"
#include "records/all.hpp"

#include <vector>

namespace qorda::db {

[[nodiscard]] DbResult<std::vector<Conversation>> map_conversation_rows(std::vector<Row> rows);

}  // namespace qorda::db
