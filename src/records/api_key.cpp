// Turning stored API-key rows into the views the front end receives.
#include "records/api_key.hpp"

#include "utils/log.hpp"

namespace qorda {

ApiKey api_key_view(const StoredApiKey& row, std::optional<std::string> key_full) {
    ApiKey view;
    view.id = row.id;
    view.name = row.name;
    view.provider = row.provider;
    view.created_at = row.created_at;
    view.key_suffix = row.key_suffix;
    view.key_full = std::move(key_full);
    view.transcription_model = row.transcription_model;
    view.post_processing_model = row.post_processing_model;
    view.open_router_config = row.openrouter_config;
    view.base_url = row.base_url;
    view.azure_region = row.azure_region;
    view.include_v1_path = row.include_v1_path;
    return view;
}

std::vector<ApiKey> reveal_api_keys(const std::vector<StoredApiKey>& rows, const ApiKeyDecrypt& decrypt) {
    std::vector<ApiKey> views;
    views.reserve(rows.size());
    for (const auto& row : rows) {
        auto key = decrypt(row);
        if (!key) {
            log::error("desktop_lib::commands", "Failed to reveal API key {}: {}", row.id, key.error());
            views.push_back(api_key_view(row, std::nullopt));
        } else {
            views.push_back(api_key_view(row, std::move(*key)));
        }
    }
    return views;
}

}  // namespace qorda
