#include "db/api_key_queries.hpp"

#include "db/row_read.hpp"

namespace qorda::db {

DbResult<std::vector<StoredApiKey>> map_api_key_rows(std::vector<Row> rows) {
    return map_rows(rows, [](const Row& row) -> DbResult<StoredApiKey> {
        StoredApiKey k;
        QORDA_READ(k.id, row.text("id"));
        QORDA_READ(k.name, row.text("name"));
        QORDA_READ(k.provider, row.text("provider"));
        QORDA_READ(k.created_at, row.integer("created_at"));
        QORDA_READ(k.salt, row.text("salt"));
        QORDA_READ(k.key_hash, row.text("key_hash"));
        QORDA_READ(k.key_ciphertext, row.text("key_ciphertext"));
        QORDA_READ(k.key_suffix, row.optional_text("key_suffix"));
        QORDA_READ(k.transcription_model, row.optional_text("transcription_model"));
        QORDA_READ(k.post_processing_model, row.optional_text("post_processing_model"));
        QORDA_READ(k.openrouter_config, row.optional_text("openrouter_config"));
        QORDA_READ(k.base_url, row.optional_text("base_url"));
        QORDA_READ(k.azure_region, row.optional_text("azure_region"));
        QORDA_READ(k.include_v1_path, row.optional_flag("include_v1_path"));
        return k;
    });
}

DbResult<std::vector<StoredApiKey>> list_api_key_rows(const DatabasePool& pool) {
    auto rows = pool.fetch_all(
        "SELECT id, name, provider, created_at, salt, key_hash, key_ciphertext, key_suffix, "
        "transcription_model, "
        "post_processing_model, openrouter_config, base_url, azure_region, include_v1_path "
        "FROM api_keys ORDER BY created_at DESC");
    if (!rows) return std::unexpected(rows.error());
    return map_api_key_rows(std::move(*rows));
}

DbResult<void> insert_api_key(const DatabasePool& pool, const StoredApiKey& k) {
    return execute_statement(
        pool,
        "INSERT INTO api_keys (id, name, provider, created_at, salt, key_hash, key_ciphertext, key_suffix, "
        "transcription_model, post_processing_model, openrouter_config, base_url, azure_region, "
        "include_v1_path) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)",
        {k.id, k.name, k.provider, k.created_at, k.salt, k.key_hash, k.key_ciphertext,
         optional_value(k.key_suffix), optional_value(k.transcription_model),
         optional_value(k.post_processing_model), optional_value(k.openrouter_config),
         optional_value(k.base_url), optional_value(k.azure_region), optional_value(k.include_v1_path)});
}

DbResult<void> update_api_key(const DatabasePool& pool, const ApiKeyColumnUpdate& u) {
    return execute_statement(
        pool,
        "UPDATE api_keys SET "
        "name = CASE WHEN ?2 IS NOT NULL THEN ?2 ELSE name END, "
        "salt = CASE WHEN ?3 IS NOT NULL THEN ?3 ELSE salt END, "
        "key_hash = CASE WHEN ?4 IS NOT NULL THEN ?4 ELSE key_hash END, "
        "key_ciphertext = CASE WHEN ?5 IS NOT NULL THEN ?5 ELSE key_ciphertext END, "
        "key_suffix = CASE WHEN ?6 IS NOT NULL THEN ?6 ELSE key_suffix END, "
        "transcription_model = CASE WHEN ?7 IS NOT NULL THEN ?7 ELSE transcription_model END, "
        "post_processing_model = CASE WHEN ?8 IS NOT NULL THEN ?8 ELSE post_processing_model END, "
        "openrouter_config = CASE WHEN ?9 IS NOT NULL THEN ?9 ELSE openrouter_config END, "
        "base_url = CASE WHEN ?10 IS NOT NULL THEN ?10 ELSE base_url END, "
        "azure_region = CASE WHEN ?11 IS NOT NULL THEN ?11 ELSE azure_region END, "
        "include_v1_path = CASE WHEN ?12 IS NOT NULL THEN ?12 ELSE include_v1_path END "
        "WHERE id = ?1",
        {u.id, optional_value(u.name), optional_value(u.salt), optional_value(u.key_hash),
         optional_value(u.key_ciphertext), optional_value(u.key_suffix),
         optional_value(u.transcription_model), optional_value(u.post_processing_model),
         optional_value(u.openrouter_config), optional_value(u.base_url), optional_value(u.azure_region),
         optional_value(u.include_v1_path)});
}

DbResult<void> delete_api_key(const DatabasePool& pool, std::string_view id) {
    return execute_statement(pool, "DELETE FROM api_keys WHERE id = ?1", {std::string(id)});
}

}  // namespace qorda::db
