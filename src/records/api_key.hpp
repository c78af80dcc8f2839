// The API-key records: the stored row (`StoredApiKey`, never written as JSON), the front end's view
// of a key (`ApiKey`, which leaves absent optional fields out), and the create and update requests.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "json/record.hpp"

namespace qorda {

struct StoredApiKey {
    std::string id;
    std::string name;
    std::string provider;
    std::int64_t created_at = 0;
    std::string salt;
    std::string key_hash;
    std::string key_ciphertext;
    std::optional<std::string> key_suffix;
    std::optional<std::string> transcription_model;
    std::optional<std::string> post_processing_model;
    std::optional<std::string> openrouter_config;
    std::optional<std::string> base_url;
    std::optional<std::string> azure_region;
    std::optional<bool> include_v1_path;
    friend bool operator==(const StoredApiKey&, const StoredApiKey&) = default;
};

struct ApiKey {
    std::string id;
    std::string name;
    std::string provider;
    std::int64_t created_at = 0;
    std::optional<std::string> key_suffix;
    std::optional<std::string> key_full;
    std::optional<std::string> transcription_model;
    std::optional<std::string> post_processing_model;
    std::optional<std::string> open_router_config;
    std::optional<std::string> base_url;
    std::optional<std::string> azure_region;
    std::optional<bool> include_v1_path;
    friend bool operator==(const ApiKey&, const ApiKey&) = default;
};

struct ApiKeyCreateRequest {
    std::string id;
    std::string name;
    std::string provider;
    std::string key;
    std::optional<std::string> base_url;
    std::optional<std::string> azure_region;
    std::optional<bool> include_v1_path;
    friend bool operator==(const ApiKeyCreateRequest&, const ApiKeyCreateRequest&) = default;
};

struct ApiKeyUpdateRequest {
    std::string id;
    std::optional<std::string> name;
    std::optional<std::string> key;
    std::optional<std::string> transcription_model;
    std::optional<std::string> post_processing_model;
    std::optional<std::string> open_router_config;
    std::optional<std::string> base_url;
    std::optional<std::string> azure_region;
    std::optional<bool> include_v1_path;
    friend bool operator==(const ApiKeyUpdateRequest&, const ApiKeyUpdateRequest&) = default;
};

// Decrypts a stored key from its salt and ciphertext (the commands' key decryption).
using ApiKeyDecrypt = std::function<std::expected<std::string, std::string>(const StoredApiKey&)>;

// The view of one stored row with `key_full` as given; salt, hash and ciphertext are dropped.
[[nodiscard]] ApiKey api_key_view(const StoredApiKey& row, std::optional<std::string> key_full);

// The views of the rows, in order. A row whose key cannot be decrypted is logged (by id, never
// with key material) and its view has no `keyFull`; it never fails as a whole.
[[nodiscard]] std::vector<ApiKey> reveal_api_keys(const std::vector<StoredApiKey>& rows,
                                                  const ApiKeyDecrypt& decrypt);

}  // namespace qorda

namespace qorda::json {

template <>
struct RecordInfo<ApiKey> : Described<ApiKey, "ApiKey"> {
    static constexpr bool omit_absent = true;
    static constexpr auto fields = std::make_tuple(
        required("id", &R::id), required("name", &R::name), required("provider", &R::provider),
        required("createdAt", &R::created_at), optional("keySuffix", &R::key_suffix),
        optional("keyFull", &R::key_full), optional("transcriptionModel", &R::transcription_model),
        optional("postProcessingModel", &R::post_processing_model),
        optional("openRouterConfig", &R::open_router_config), optional("baseUrl", &R::base_url),
        optional("azureRegion", &R::azure_region), optional("includeV1Path", &R::include_v1_path));
};

template <>
struct RecordInfo<ApiKeyCreateRequest> : Described<ApiKeyCreateRequest, "ApiKeyCreateRequest"> {
    static constexpr auto fields = std::make_tuple(
        required("id", &R::id), required("name", &R::name), required("provider", &R::provider),
        required("key", &R::key), optional("baseUrl", &R::base_url),
        optional("azureRegion", &R::azure_region), optional("includeV1Path", &R::include_v1_path));
};

template <>
struct RecordInfo<ApiKeyUpdateRequest> : Described<ApiKeyUpdateRequest, "ApiKeyUpdateRequest"> {
    static constexpr auto fields = std::make_tuple(
        required("id", &R::id), optional("name", &R::name), optional("key", &R::key),
        optional("transcriptionModel", &R::transcription_model),
        optional("postProcessingModel", &R::post_processing_model),
        optional("openRouterConfig", &R::open_router_config), optional("baseUrl", &R::base_url),
        optional("azureRegion", &R::azure_region), optional("includeV1Path", &R::include_v1_path));
};

// The readers and writers by the names the rest of the program knows them by (argument values
// are read by the argument rules; see json/record.hpp).
inline std::expected<ApiKeyCreateRequest, std::string> deserialize_api_key_create_request(const Value& v) {
    return read_value<ApiKeyCreateRequest>(v);
}
inline std::expected<ApiKeyUpdateRequest, std::string> deserialize_api_key_update_request(const Value& v) {
    return read_value<ApiKeyUpdateRequest>(v);
}
inline std::string serialize_api_key(const ApiKey& v) { return to_json(v); }

}  // namespace qorda::json
