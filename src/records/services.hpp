// Records exchanged with outside services and our own children: the Groq timing result, the JSON
// relay's answer, the Groq model list, the local transcription server's health answer, the GPU
// enumerator's adapters, the Claude request arguments, and Google's token answer, key set and
// ID-token claims. Records that mirror a service's JSON keep its key names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "json/record.hpp"

namespace qorda {

struct GroqTranscriptionTiming {
    std::string transcript;
    std::uint64_t build_body_ms = 0;
    std::uint64_t upload_ms = 0;
    std::uint64_t processing_ms = 0;
    std::uint64_t read_response_ms = 0;
    std::uint64_t total_ms = 0;
    std::uint64_t audio_size_bytes = 0;
    friend bool operator==(const GroqTranscriptionTiming&, const GroqTranscriptionTiming&) = default;
};

struct HttpJsonResponse {
    std::uint16_t status = 0;
    std::string body;
    friend bool operator==(const HttpJsonResponse&, const HttpJsonResponse&) = default;
};

struct ModelEntry {
    std::string id;
    friend bool operator==(const ModelEntry&, const ModelEntry&) = default;
};

struct ModelsResponse {
    std::vector<ModelEntry> data;
    friend bool operator==(const ModelsResponse&, const ModelsResponse&) = default;
};

struct HealthResponse {
    std::string status;
    std::string mode;
    friend bool operator==(const HealthResponse&, const HealthResponse&) = default;
};

// The answer of the local transcription status and start commands; absent values are written as null.
struct LocalTranscriptionStatus {
    std::string mode;
    bool running = false;
    std::optional<std::uint16_t> port;
    std::optional<std::string> base_url;
    std::optional<std::uint32_t> pid;
    friend bool operator==(const LocalTranscriptionStatus&, const LocalTranscriptionStatus&) = default;
};

struct GpuAdapterInfo {
    std::string name;
    std::uint32_t vendor = 0;
    std::uint32_t device = 0;
    std::string device_type;
    std::string backend;
    friend bool operator==(const GpuAdapterInfo&, const GpuAdapterInfo&) = default;
};

struct ClaudeOAuthRequestArgs {
    std::string model;
    std::uint32_t max_tokens = 0;
    std::optional<std::string> system;
    // Passed on unchanged, whatever their shape.
    std::vector<json::Value> messages;
    friend bool operator==(const ClaudeOAuthRequestArgs&, const ClaudeOAuthRequestArgs&) = default;
};

struct GoogleJwk {
    std::string kid;
    std::string n;
    std::string e;
    friend bool operator==(const GoogleJwk&, const GoogleJwk&) = default;
};

struct GoogleJwks {
    std::vector<GoogleJwk> keys;
    friend bool operator==(const GoogleJwks&, const GoogleJwks&) = default;
};

struct TokenResponse {
    std::string access_token;
    std::int64_t expires_in = 0;
    std::optional<std::string> refresh_token;
    std::string scope;
    std::string token_type;
    std::string id_token;
    friend bool operator==(const TokenResponse&, const TokenResponse&) = default;
};

// The token's audience: one client id, or a list of them.
struct Audience {
    std::variant<std::string, std::vector<std::string>> value;
    friend bool operator==(const Audience&, const Audience&) = default;
};

struct GoogleIdTokenClaims {
    std::string iss;
    std::string sub;
    Audience aud;
    std::int64_t exp = 0;
    std::optional<std::string> email;
    std::optional<std::string> name;
    std::optional<std::string> picture;
    friend bool operator==(const GoogleIdTokenClaims&, const GoogleIdTokenClaims&) = default;
};

// What a finished sign-in hands to the page: Google's tokens with the verified user, and the
// enterprise gateway's tokens. Always written whole; an absent optional text as null.
struct GoogleUserInfo {
    std::string sub;
    std::optional<std::string> email;
    std::optional<std::string> name;
    std::optional<std::string> picture;
    friend bool operator==(const GoogleUserInfo&, const GoogleUserInfo&) = default;
};

struct GoogleSignInResult {
    std::string id_token;
    std::string access_token;
    std::optional<std::string> refresh_token;
    std::int64_t expires_in = 0;
    std::string token_type;
    GoogleUserInfo user;
    friend bool operator==(const GoogleSignInResult&, const GoogleSignInResult&) = default;
};

struct EnterpriseSignInResult {
    std::string token;
    std::string refresh_token;
    std::string state;
    std::string auth_id;
    std::string email;
    friend bool operator==(const EnterpriseSignInResult&, const EnterpriseSignInResult&) = default;
};

// Readers of whole texts (service answers and the GPU child's output), reasons with positions.
[[nodiscard]] std::expected<HealthResponse, std::string> deserialize_health_response(std::string_view text);
[[nodiscard]] std::expected<ModelsResponse, std::string> deserialize_models_response(std::string_view text);
[[nodiscard]] std::expected<std::vector<GpuAdapterInfo>, std::string> deserialize_gpu_adapter_list(
    std::string_view text);
[[nodiscard]] std::expected<TokenResponse, std::string> deserialize_token_response(std::string_view text);
[[nodiscard]] std::expected<GoogleJwks, std::string> deserialize_google_jwks(std::string_view text);
[[nodiscard]] std::expected<GoogleIdTokenClaims, std::string> deserialize_google_id_token_claims(
    std::string_view text);

}  // namespace qorda

namespace qorda::json {

template <>
struct Codec<Audience> {
    static void write(Writer& w, const Audience& a) {
        if (const auto* one = std::get_if<std::string>(&a.value))
            w.string(*one);
        else
            Codec<std::vector<std::string>>::write(w, std::get<std::vector<std::string>>(a.value));
    }
    static bool read(const Value& v, Audience& out, Ctx& c) {
        if (v.is_string()) {
            out.value = v.as_string();
            return true;
        }
        if (v.is_array()) {
            std::vector<std::string> list;
            list.reserve(v.as_array().size());
            for (const auto& item : v.as_array()) {
                if (!item.is_string()) break;
                list.push_back(item.as_string());
            }
            if (list.size() == v.as_array().size()) {
                out.value = std::move(list);
                return true;
            }
        }
        return c.fail_here("data did not match any variant of untagged enum Audience");
    }
};

template <>
struct RecordInfo<GroqTranscriptionTiming> : Described<GroqTranscriptionTiming, "GroqTranscriptionTiming"> {
    static constexpr auto fields =
        std::make_tuple(required("transcript", &R::transcript), required("buildBodyMs", &R::build_body_ms),
                        required("uploadMs", &R::upload_ms), required("processingMs", &R::processing_ms),
                        required("readResponseMs", &R::read_response_ms), required("totalMs", &R::total_ms),
                        required("audioSizeBytes", &R::audio_size_bytes));
};

template <>
struct RecordInfo<HttpJsonResponse> : Described<HttpJsonResponse, "HttpJsonResponse"> {
    static constexpr auto fields =
        std::make_tuple(required("status", &R::status), required("body", &R::body));
};

template <>
struct RecordInfo<ModelEntry> : Described<ModelEntry, "ModelEntry"> {
    static constexpr auto fields = std::make_tuple(required("id", &R::id));
};

template <>
struct RecordInfo<ModelsResponse> : Described<ModelsResponse, "ModelsResponse"> {
    static constexpr auto fields = std::make_tuple(required("data", &R::data));
};

template <>
struct RecordInfo<HealthResponse> : Described<HealthResponse, "HealthResponse"> {
    static constexpr auto fields =
        std::make_tuple(required("status", &R::status), required("mode", &R::mode));
};

template <>
struct RecordInfo<LocalTranscriptionStatus>
    : Described<LocalTranscriptionStatus, "LocalTranscriptionStatus"> {
    static constexpr auto fields = std::make_tuple(
        required("mode", &R::mode), required("running", &R::running), optional("port", &R::port),
        optional("baseUrl", &R::base_url), optional("pid", &R::pid));
};

template <>
struct RecordInfo<GpuAdapterInfo> : Described<GpuAdapterInfo, "GpuAdapterInfo"> {
    static constexpr auto fields = std::make_tuple(
        required("name", &R::name), required("vendor", &R::vendor), required("device", &R::device),
        required("deviceType", &R::device_type), required("backend", &R::backend));
};

template <>
struct RecordInfo<ClaudeOAuthRequestArgs> : Described<ClaudeOAuthRequestArgs, "ClaudeOAuthRequestArgs"> {
    static constexpr auto fields =
        std::make_tuple(required("model", &R::model), required("maxTokens", &R::max_tokens),
                        optional("system", &R::system), required("messages", &R::messages));
};

template <>
struct RecordInfo<GoogleJwk> : Described<GoogleJwk, "GoogleJwk"> {
    static constexpr auto fields =
        std::make_tuple(required("kid", &R::kid), required("n", &R::n), required("e", &R::e));
};

template <>
struct RecordInfo<GoogleJwks> : Described<GoogleJwks, "GoogleJwks"> {
    static constexpr auto fields = std::make_tuple(required("keys", &R::keys));
};

template <>
struct RecordInfo<TokenResponse> : Described<TokenResponse, "TokenResponse"> {
    static constexpr auto fields =
        std::make_tuple(required("access_token", &R::access_token), required("expires_in", &R::expires_in),
                        optional("refresh_token", &R::refresh_token), required("scope", &R::scope),
                        required("token_type", &R::token_type), required("id_token", &R::id_token));
};

template <>
struct RecordInfo<GoogleIdTokenClaims> : Described<GoogleIdTokenClaims, "GoogleIdTokenClaims"> {
    static constexpr auto fields =
        std::make_tuple(required("iss", &R::iss), required("sub", &R::sub), required("aud", &R::aud),
                        required("exp", &R::exp), optional("email", &R::email), optional("name", &R::name),
                        optional("picture", &R::picture));
};

template <>
struct RecordInfo<GoogleUserInfo> : Described<GoogleUserInfo, "GoogleUserInfo"> {
    static constexpr auto fields =
        std::make_tuple(required("sub", &R::sub), optional("email", &R::email), optional("name", &R::name),
                        optional("picture", &R::picture));
};

template <>
struct RecordInfo<GoogleSignInResult> : Described<GoogleSignInResult, "GoogleSignInResult"> {
    static constexpr auto fields =
        std::make_tuple(required("idToken", &R::id_token), required("accessToken", &R::access_token),
                        optional("refreshToken", &R::refresh_token), required("expiresIn", &R::expires_in),
                        required("tokenType", &R::token_type), required("user", &R::user));
};

template <>
struct RecordInfo<EnterpriseSignInResult> : Described<EnterpriseSignInResult, "EnterpriseSignInResult"> {
    static constexpr auto fields = std::make_tuple(
        required("token", &R::token), required("refreshToken", &R::refresh_token),
        required("state", &R::state), required("authId", &R::auth_id), required("email", &R::email));
};

// The readers and writers by the names the rest of the program knows them by (argument values
// are read by the argument rules; see json/record.hpp).
inline std::string serialize_groq_transcription_timing(const GroqTranscriptionTiming& v) {
    return to_json(v);
}
inline std::string serialize_http_json_response(const HttpJsonResponse& v) { return to_json(v); }
inline std::string serialize_local_transcription_status(const LocalTranscriptionStatus& v) {
    return to_json(v);
}
inline std::string serialize_gpu_adapter_info(const GpuAdapterInfo& v) { return to_json(v); }
inline std::expected<ClaudeOAuthRequestArgs, std::string> deserialize_claude_oauth_request_args(
    const Value& v) {
    return read_value<ClaudeOAuthRequestArgs>(v);
}
inline std::expected<ModelEntry, std::string> deserialize_model_entry(const Value& v) {
    return read_value<ModelEntry>(v);
}
inline std::string serialize_google_user(const GoogleUserInfo& v) { return to_json(v); }
inline std::string serialize_google_auth_result(const GoogleSignInResult& v) { return to_json(v); }
inline std::string serialize_oidc_auth_result(const EnterpriseSignInResult& v) { return to_json(v); }
inline std::expected<GoogleJwk, std::string> deserialize_google_jwk(const Value& v) {
    return read_value<GoogleJwk>(v);
}

}  // namespace qorda::json
