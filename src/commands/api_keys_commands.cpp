// Provider API keys: stored encrypted, answered with the key in clear in `keyFull` whenever it
// decrypts and its hash matches. These commands answer only the main window, and nothing of their
// arguments or answers is logged: a key that cannot be revealed is logged by its row's id.
#include "commands/families.hpp"
#include "commands/stored_data.hpp"
#include "db/api_key_queries.hpp"
#include "system/crypto.hpp"
#include "utils/clock.hpp"
#include "utils/log.hpp"

namespace qorda::commands {
namespace {

std::expected<std::string, std::string> reveal(const StoredApiKey& row) {
    auto key = crypto::decrypt_api_key(row.salt, row.key_ciphertext, row.key_hash);
    if (!key) return std::unexpected(key.error().text());
    return std::move(*key);
}

}  // namespace

Awaitable<std::vector<ApiKey>> api_key_list(Pool pool) {
    auto rows = db::list_api_key_rows(*pool);
    if (!rows) co_return std::unexpected(rows.error().message);
    co_return reveal_api_keys(*rows, reveal);
}

Awaitable<ApiKey> api_key_create(ApiKeyCreateRequest request, Pool pool) {
    auto sealed = crypto::encrypt_api_key(request.key);
    if (!sealed) co_return std::unexpected(sealed.error());
    auto now = clock::current_time_millis();
    if (!now) co_return std::unexpected(now.error());
    StoredApiKey row;
    row.id = request.id;
    row.name = request.name;
    row.provider = request.provider;
    row.created_at = *now;
    row.salt = std::move(sealed->salt);
    row.key_hash = std::move(sealed->key_hash);
    row.key_ciphertext = std::move(sealed->key_ciphertext);
    row.key_suffix = std::move(sealed->key_suffix);
    row.base_url = request.base_url;
    row.azure_region = request.azure_region;
    row.include_v1_path = request.include_v1_path;
    if (auto done = db::insert_api_key(*pool, row); !done) co_return std::unexpected(done.error().message);
    co_return api_key_view(row, std::move(request.key));
}

Awaitable<ApiKey> api_key_update(ApiKeyUpdateRequest request, Pool pool) {
    db::ApiKeyColumnUpdate update{.id = request.id,
                                  .name = request.name,
                                  .transcription_model = request.transcription_model,
                                  .post_processing_model = request.post_processing_model,
                                  .openrouter_config = request.open_router_config,
                                  .base_url = request.base_url,
                                  .azure_region = request.azure_region,
                                  .include_v1_path = request.include_v1_path};
    const bool new_key = request.key && !request.key->empty();
    if (new_key) {
        auto sealed = crypto::encrypt_api_key(*request.key);
        if (!sealed) co_return std::unexpected(sealed.error());
        update.salt = std::move(sealed->salt);
        update.key_hash = std::move(sealed->key_hash);
        update.key_ciphertext = std::move(sealed->key_ciphertext);
        update.key_suffix = std::move(sealed->key_suffix);
    }
    if (auto done = db::update_api_key(*pool, update); !done) co_return std::unexpected(done.error().message);
    auto rows = db::list_api_key_rows(*pool);
    if (!rows) co_return std::unexpected(rows.error().message);
    for (const StoredApiKey& row : *rows) {
        if (row.id != request.id) continue;
        if (new_key) co_return api_key_view(row, std::move(*request.key));
        co_return reveal_api_keys({row}, reveal).front();
    }
    co_return std::unexpected(std::string("API key not found after update"));
}

Awaitable<void> api_key_delete(std::string id, Pool pool) {
    co_return sql_answer(db::delete_api_key(*pool, id));
}

void add_api_keys_rows(std::vector<CommandRow>& r) {
    r.push_back(main_window_only(async_command("api_key_list", api_key_list, database())));
    r.push_back(main_window_only(
        async_command("api_key_create", api_key_create, arg<ApiKeyCreateRequest>("apiKey"), database())));
    r.push_back(main_window_only(
        async_command("api_key_update", api_key_update, arg<ApiKeyUpdateRequest>("request"), database())));
    r.push_back(main_window_only(
        async_command("api_key_delete", api_key_delete, arg<std::string>("id"), database())));
}

}  // namespace qorda::commands
