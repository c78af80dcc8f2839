// Provider keys in the database: the row mapper of `api_keys` and the listing shared by
// `api_key_list` and `api_key_update`. The rows carry the cipher material and never leave the
// back end as they are.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/pool.hpp"
#include "records/all.hpp"

namespace qorda::db {

[[nodiscard]] DbResult<std::vector<StoredApiKey>> map_api_key_rows(std::vector<Row> rows);

// Every row of `api_keys`, newest `created_at` first.
[[nodiscard]] DbResult<std::vector<StoredApiKey>> list_api_key_rows(const DatabasePool& pool);

// The fourteen columns in the order of `StoredApiKey`; absent values are stored as NULL.
[[nodiscard]] DbResult<void> insert_api_key(const DatabasePool& pool, const StoredApiKey& key);

// The update of `api_key_update`: each present value replaces its column, an absent one keeps it.
struct ApiKeyColumnUpdate {
    std::string id;
    std::optional<std::string> name, salt, key_hash, key_ciphertext, key_suffix, transcription_model,
        post_processing_model, openrouter_config, base_url, azure_region;
    std::optional<bool> include_v1_path;
};
[[nodiscard]] DbResult<void> update_api_key(const DatabasePool& pool, const ApiKeyColumnUpdate& update);
[[nodiscard]] DbResult<void> delete_api_key(const DatabasePool& pool, std::string_view id);

}  // namespace qorda::db
