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

}  // namespace qorda::db
