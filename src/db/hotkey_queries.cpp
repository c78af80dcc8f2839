#include "db/hotkey_queries.hpp"

#include "db/row_read.hpp"

namespace qorda::db {

DbResult<std::vector<std::string>> decode_hotkey_keys(std::string_view keys) {
    auto list = json::read_text<std::vector<std::string>>(keys);
    if (!list) return std::unexpected(decode_error(list.error()));
    return std::move(*list);
}

DbResult<std::vector<Hotkey>> map_hotkey_rows(std::vector<Row> rows) {
    return map_rows(rows, [](const Row& row) -> DbResult<Hotkey> {
        Hotkey hotkey;
        std::string keys;
        QORDA_READ(keys, row.text("keys"));
        QORDA_READ(hotkey.keys, decode_hotkey_keys(keys));
        QORDA_READ(hotkey.id, row.text("id"));
        QORDA_READ(hotkey.action_name, row.text("action_name"));
        return hotkey;
    });
}

std::string encode_hotkey_keys(const std::vector<std::string>& keys) { return json::to_json(keys); }

DbResult<void> save_hotkey(const DatabasePool& pool, const Hotkey& h) {
    return execute_statement(
        pool,
        "INSERT INTO hotkeys (id, action_name, keys) VALUES (?1, ?2, ?3) ON CONFLICT(id) DO UPDATE "
        "SET action_name = excluded.action_name, keys = excluded.keys",
        {h.id, h.action_name, encode_hotkey_keys(h.keys)});
}

DbResult<std::vector<Hotkey>> list_hotkeys(const DatabasePool& pool) {
    return fetch_mapped(pool, "SELECT id, action_name, keys FROM hotkeys ORDER BY action_name ASC, id ASC",
                        {}, map_hotkey_rows);
}

DbResult<void> delete_hotkey(const DatabasePool& pool, std::string_view id) {
    return execute_statement(pool, "DELETE FROM hotkeys WHERE id = ?1", {std::string(id)});
}

}  // namespace qorda::db
