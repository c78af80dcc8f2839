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
        "SELECT id, name, provider, created_at, salt, key_hash, key_ciphertext, key_suffix, transcription_model, "
        "post_processing_model, openrouter_config, base_url, azure_region, include_v1_path "
        "FROM api_keys ORDER BY created_at DESC");
    if (!rows) return std::unexpected(rows.error());
    return map_api_key_rows(std::move(*rows));
}

}  // namespace qorda::db
