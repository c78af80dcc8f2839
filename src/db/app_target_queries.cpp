#include "db/app_target_queries.hpp"

#include "db/row_read.hpp"

namespace qorda::db {

DbResult<AppTarget> map_app_target_row(const Row& row) {
    AppTarget t;
    QORDA_READ(t.id, row.text("id"));
    QORDA_READ(t.name, row.text("name"));
    QORDA_READ(t.created_at, row.text("created_at"));
    QORDA_READ(t.tone_id, row.optional_text("tone_id"));
    QORDA_READ(t.icon_path, row.optional_text("icon_path"));
    QORDA_READ(t.paste_keybind, row.optional_text("paste_keybind"));
    return t;
}

DbResult<std::optional<std::string>> get_app_target_created_at(const DatabasePool& pool,
                                                               std::string_view id) {
    auto row = pool.fetch_optional("SELECT created_at FROM app_targets WHERE id = ?1", {std::string(id)});
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<std::string>{};
    return (*row)->optional_text("created_at");
}

DbResult<void> upsert_app_target(const DatabasePool& pool, const AppTargetUpsertArgs& a,
                                 std::string_view created_at) {
    return execute_statement(
        pool,
        "INSERT INTO app_targets (id, name, created_at, tone_id, icon_path, paste_keybind) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(id) DO UPDATE SET name = excluded.name, "
        "tone_id = excluded.tone_id, icon_path = excluded.icon_path, "
        "paste_keybind = excluded.paste_keybind",
        {a.id, a.name, std::string(created_at), optional_value(a.tone_id), optional_value(a.icon_path),
         optional_value(a.paste_keybind)});
}

DbResult<AppTarget> get_app_target(const DatabasePool& pool, std::string_view id) {
    auto row = pool.fetch_one(
        "SELECT id, name, created_at, tone_id, icon_path, paste_keybind FROM app_targets WHERE id = ?1",
        {std::string(id)});
    if (!row) return std::unexpected(row.error());
    return map_app_target_row(*row);
}

DbResult<std::vector<AppTarget>> list_app_targets(const DatabasePool& pool) {
    return fetch_mapped(pool,
                        "SELECT id, name, created_at, tone_id, icon_path, paste_keybind FROM app_targets "
                        "ORDER BY created_at DESC",
                        {}, [](std::vector<Row> rows) { return map_rows(rows, map_app_target_row); });
}

DbResult<void> delete_app_target(const DatabasePool& pool, std::string_view id) {
    return execute_statement(pool, "DELETE FROM app_targets WHERE id = ?1", {std::string(id)});
}

}  // namespace qorda::db
