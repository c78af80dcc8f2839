// Hotkeys in the database: the row mapper of the hotkey list and the decoding of the `keys` column.
#pragma once

#include "db/sqlite.hpp"
#include "records/all.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace qorda::db {

// The `keys` text as its list of key names: a JSON array of strings, white space after it allowed.
// The error is "error occurred while decoding: " followed by the JSON reader's message.
[[nodiscard]] DbResult<std::vector<std::string>> decode_hotkey_keys(std::string_view keys);

// Reads and decodes `keys` first, then `id` and `action_name`. One row that cannot be decoded
// fails the whole list.
[[nodiscard]] DbResult<std::vector<Hotkey>> map_hotkey_rows(std::vector<Row> rows);

}  // namespace qorda::db
