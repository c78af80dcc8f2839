// Hotkeys in the database: the row mapper of the hotkey list and the decoding of the `keys` column.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db/pool.hpp"
#include "records/all.hpp"

namespace qorda::db {

// The stored form of a key list: a compact JSON array of strings, non-ASCII letters unescaped.
[[nodiscard]] std::string encode_hotkey_keys(const std::vector<std::string>& keys);

// The `keys` text as its list of key names: a JSON array of strings, white space after it allowed.
// The error is "error occurred while decoding: " followed by the JSON reader's message.
[[nodiscard]] DbResult<std::vector<std::string>> decode_hotkey_keys(std::string_view keys);

// Reads and decodes `keys` first, then `id` and `action_name`. One row that cannot be decoded
// fails the whole list.
[[nodiscard]] DbResult<std::vector<Hotkey>> map_hotkey_rows(std::vector<Row> rows);

// Inserts the hotkey or replaces the action and keys of the stored one with its id.
[[nodiscard]] DbResult<void> save_hotkey(const DatabasePool& pool, const Hotkey& hotkey);
// Every hotkey by action name, then id (byte order).
[[nodiscard]] DbResult<std::vector<Hotkey>> list_hotkeys(const DatabasePool& pool);
[[nodiscard]] DbResult<void> delete_hotkey(const DatabasePool& pool, std::string_view id);

}  // namespace qorda::db
