// Google sign-in: configuration, PKCE, the authorization URL, the code exchange and the ID token.
#include "system/google_oauth.hpp"

#include "json/value.hpp"
#include "system/http_client.hpp"
#include "system/sign_in_callback.hpp"
#include "utils/base64.hpp"
#include "utils/log.hpp"
#include "utils/text.hpp"

#include <array>
#include <cstdlib>
#include <span>

namespace qorda::google_oauth {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kUserAgent = "qorda-desktop";
constexpr std::string_view kDefaultAuthUrl = "https://accounts.google.com/o/oauth2/v2/auth";
constexpr std::string_view kDefaultTokenUrl = "https://oauth2.googleapis.com/token";
constexpr std::string_view kDefaultCertsUrl = "https://www.googleapis.com/oauth2/v3/certs";
constexpr std::array<std::string_view, 2> kIssuers = {"https://accounts.google.com", "accounts.google.com"};
constexpr std::int64_t kExpiryLeewaySeconds = 60;
// Google's answers are a few kilobytes; anything far larger is not one.
constexpr std::uint64_t kMaxAnswerBytes = 1024 * 1024;
// The reader's own message stays out of the text, as an HTTP client's JSON decoding would word it.
constexpr std::string_view kDecodeFailure = "error decoding response body";

std::optional<std::string> client_part(std::optional<std::string_view> value) {
    if (!value || !is_valid_utf8(*value)) return std::nullopt;
    const std::string_view trimmed = trim_white_space(*value);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

std::optional<std::string_view> env(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string_view(v);
}

std::string endpoint(const char* variable, std::string_view fallback) {
    auto value = env(variable);
    if (!value || value->empty()) return std::string(fallback);
    if (is_allowed_endpoint_override(*value)) return std::string(*value);
    log::warn(kLogTarget, "{} is not an http(s) address on 127.0.0.1; Google's own endpoint is used",
              variable);
    return std::string(fallback);
}

http::Request google_request(std::string method, std::string url) {
    http::Request r;
    r.method = std::move(method);
    r.url = std::move(url);
    r.headers.push_back({"User-Agent", std::string(kUserAgent)});
    r.max_body_bytes = kMaxAnswerBytes;
    return r;
}

// The three segments of a compact JWT.
std::expected<std::array<std::string_view, 3>, std::string> split_token(std::string_view token) {
    std::array<std::string_view, 3> parts;
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t dot = token.find('.');
        if (i < 2) {
            if (dot == std::string_view::npos)
                return std::unexpected(std::string("the token does not have three segments"));
            parts[i] = token.substr(0, dot);
            token.remove_prefix(dot + 1);
        } else {
            if (dot != std::string_view::npos)
                return std::unexpected(std::string("the token does not have three segments"));
            parts[i] = token;
        }
    }
    return parts;
}

bool audience_holds(const Audience& aud, std::string_view client_id) {
    if (const auto* one = std::get_if<std::string>(&aud.value)) return *one == client_id;
    for (const std::string& a : std::get<std::vector<std::string>>(aud.value))
        if (a == client_id) return true;
    return false;
}

}  // namespace

GoogleOAuthConfig google_oauth_config_from(std::optional<std::string_view> client_id,
                                           std::optional<std::string_view> client_secret) {
    auto id = client_part(client_id);
    auto secret = client_part(client_secret);
    if (!id || !secret) return {};
    return GoogleOAuthConfig{GoogleOAuthClient{std::move(*id), std::move(*secret)}};
}

GoogleOAuthConfig read_google_oauth_config() {
    return google_oauth_config_from(env("QORDA_GOOGLE_CLIENT_ID"), env("QORDA_GOOGLE_CLIENT_SECRET"));
}

std::expected<std::string, std::string> generate_random_token(std::size_t n) {
    std::string bytes(n, '\0');
    auto filled = crypto::system_random_bytes(
        std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()));
    if (!filled) return std::unexpected("Failed to generate a random token: " + filled.error());
    return base64::encode_url(bytes);
}

std::string pkce_challenge(std::string_view verifier) { return base64::encode_url(crypto::sha256(verifier)); }

bool is_allowed_endpoint_override(std::string_view url) {
    std::string_view rest;
    if (url.starts_with("http://"))
        rest = url.substr(7);
    else if (url.starts_with("https://"))
        rest = url.substr(8);
    else
        return false;
    const std::size_t end = std::min(rest.find_first_of("/?#"), rest.size());
    std::string_view authority = rest.substr(0, end);
    if (!authority.starts_with("127.0.0.1")) return false;
    authority.remove_prefix(9);
    if (authority.empty()) return true;
    if (authority.front() != ':' || authority.size() == 1) return false;
    return authority.substr(1).find_first_not_of("0123456789") == std::string_view::npos;
}

GoogleEndpoints google_endpoints() {
    return {endpoint("QORDA_GOOGLE_AUTH_URL", kDefaultAuthUrl),
            endpoint("QORDA_GOOGLE_TOKEN_URL", kDefaultTokenUrl),
            endpoint("QORDA_GOOGLE_CERTS_URL", kDefaultCertsUrl)};
}

std::string build_google_auth_url(std::string_view auth_endpoint, std::string_view client_id,
                                  std::string_view redirect_uri, std::string_view code_challenge,
                                  std::string_view state) {
    return std::string(auth_endpoint) + "?" +
           sign_in::form_urlencode({{"response_type", "code"},
                                    {"client_id", client_id},
                                    {"redirect_uri", redirect_uri},
                                    {"scope", "openid email profile"},
                                    {"code_challenge", code_challenge},
                                    {"code_challenge_method", "S256"},
                                    {"state", state},
                                    {"access_type", "offline"},
                                    {"prompt", "consent"}});
}

std::optional<GoogleJwk> find_google_jwk_by_kid(std::vector<GoogleJwk> keys, std::string_view kid) {
    for (GoogleJwk& key : keys)
        if (key.kid == kid) return std::move(key);
    return std::nullopt;
}

std::expected<JwtHeader, std::string> decode_jwt_header(std::string_view token) {
    auto parts = split_token(token);
    if (!parts) return std::unexpected(parts.error());
    auto bytes = base64::decode_url((*parts)[0]);
    if (!bytes) return std::unexpected("Base64 error: " + bytes.error());
    auto value = json::parse(*bytes);
    if (!value) return std::unexpected("JSON error: " + value.error());
    if (!value->is_object()) return std::unexpected(std::string("JSON error: the header is not an object"));
    JwtHeader header;
    const json::Value* alg = value->find("alg");
    if (!alg || !alg->is_string())
        return std::unexpected(std::string("JSON error: the header has no algorithm"));
    header.alg = alg->as_string();
    if (const json::Value* kid = value->find("kid"); kid && !kid->is_null()) {
        if (!kid->is_string()) return std::unexpected(std::string("JSON error: the key id is not a string"));
        header.kid = kid->as_string();
    }
    return header;
}

std::expected<crypto::RsaPublicKey, std::string> rsa_key_from_jwk(const GoogleJwk& key) {
    auto n = base64::decode_url(key.n);
    if (!n) return std::unexpected("the modulus is not base64url: " + n.error());
    auto e = base64::decode_url(key.e);
    if (!e) return std::unexpected("the exponent is not base64url: " + e.error());
    return crypto::RsaPublicKey::from_components(*n, *e);
}

std::expected<GoogleIdTokenClaims, std::string> verify_google_id_token(std::string_view token,
                                                                       const crypto::RsaPublicKey& key,
                                                                       std::string_view client_id,
                                                                       std::int64_t now_unix) {
    auto parts = split_token(token);
    if (!parts) return std::unexpected("invalid token: " + parts.error());
    auto header = decode_jwt_header(token);
    if (!header) return std::unexpected("invalid token: " + header.error());
    if (header->alg != "RS256") return std::unexpected(std::string("invalid algorithm"));
    auto signature = base64::decode_url((*parts)[2]);
    if (!signature) return std::unexpected("invalid signature: " + signature.error());
    const std::string_view signed_part = token.substr(0, (*parts)[0].size() + 1 + (*parts)[1].size());
    if (auto ok = key.verify_rs256(signed_part, *signature); !ok)
        return std::unexpected("invalid signature: " + ok.error());
    auto payload = base64::decode_url((*parts)[1]);
    if (!payload) return std::unexpected("Base64 error: " + payload.error());
    auto claims = deserialize_google_id_token_claims(*payload);
    if (!claims) return std::unexpected("JSON error: " + claims.error());
    if (claims->exp < now_unix - kExpiryLeewaySeconds)
        return std::unexpected(std::string("expired signature"));
    if (!audience_holds(claims->aud, client_id)) return std::unexpected(std::string("invalid audience"));
    // A token for several audiences must have been issued to us.
    if (const auto* list = std::get_if<std::vector<std::string>>(&claims->aud.value);
        list && list->size() > 1) {
        auto whole = json::parse(*payload);
        const json::Value* azp = whole ? whole->find("azp") : nullptr;
        if (!azp || !azp->is_string() || azp->as_string() != client_id)
            return std::unexpected(std::string("invalid authorized party"));
    }
    return claims;
}

bool is_google_issuer(std::string_view iss) {
    for (std::string_view known : kIssuers)
        if (iss == known) return true;
    return false;
}

std::expected<GoogleSignInResult, std::string> complete_google_sign_in(const GoogleOAuthClient& client,
                                                                       const GoogleEndpoints& endpoints,
                                                                       std::string_view code,
                                                                       std::string_view redirect_uri,
                                                                       std::string_view code_verifier) {
    auto http_client = http::Client::create(
        {.name = "Google sign-in HTTP client", .total_timeout = 30s, .connect_timeout = 10s});
    if (!http_client) return std::unexpected("Failed to build HTTP client: " + http_client.error());

    // The code exchange.
    http::Request exchange = google_request("POST", endpoints.token);
    exchange.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
    exchange.body = sign_in::form_urlencode({{"code", code},
                                             {"client_id", client.client_id},
                                             {"client_secret", client.client_secret},
                                             {"redirect_uri", redirect_uri},
                                             {"grant_type", "authorization_code"},
                                             {"code_verifier", code_verifier}});
    auto transfer = (*http_client)->start(std::move(exchange));
    if (!transfer) return std::unexpected("Failed to request Google tokens: " + transfer.error().describe());
    auto head = transfer->wait_head();
    if (!head) return std::unexpected("Failed to request Google tokens: " + head.error().describe());
    if (head->status < 200 || head->status > 299)
        return std::unexpected("Google token endpoint responded with status " +
                               http::status_text(head->status));
    auto body = transfer->read_body();
    if (!body) return std::unexpected("Failed to decode Google token response: " + body.error().describe());
    auto tokens = deserialize_token_response(*body);
    if (!tokens)
        return std::unexpected("Failed to decode Google token response: " + std::string(kDecodeFailure));

    auto header = decode_jwt_header(tokens->id_token);
    if (!header) return std::unexpected("Failed to read ID token header: " + header.error());
    if (!header->kid) return std::unexpected(std::string("ID token missing kid header"));

    // The signing keys, fetched for every sign-in; their answer's status is not looked at.
    auto certs_transfer = (*http_client)->start(google_request("GET", endpoints.certs));
    if (!certs_transfer)
        return std::unexpected("Failed to download Google certs: " + certs_transfer.error().describe());
    auto certs_head = certs_transfer->wait_head();
    if (!certs_head)
        return std::unexpected("Failed to download Google certs: " + certs_head.error().describe());
    auto certs_body = certs_transfer->read_body();
    if (!certs_body) return std::unexpected("Failed to parse Google certs: " + certs_body.error().describe());
    auto jwks = deserialize_google_jwks(*certs_body);
    if (!jwks) return std::unexpected("Failed to parse Google certs: " + std::string(kDecodeFailure));

    auto jwk = find_google_jwk_by_kid(std::move(jwks->keys), *header->kid);
    if (!jwk) return std::unexpected(std::string("Unable to find matching Google signing key"));
    auto key = rsa_key_from_jwk(*jwk);
    if (!key) return std::unexpected("Failed to decode Google signing key: " + key.error());

    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    auto claims = verify_google_id_token(tokens->id_token, *key, client.client_id, now);
    if (!claims) return std::unexpected("Failed to verify Google ID token; " + claims.error());
    if (!is_google_issuer(claims->iss))
        return std::unexpected(std::string("Google ID token has unexpected issuer"));

    return GoogleSignInResult{std::move(tokens->id_token),
                              std::move(tokens->access_token),
                              std::move(tokens->refresh_token),
                              tokens->expires_in,
                              std::move(tokens->token_type),
                              GoogleUserInfo{std::move(claims->sub), std::move(claims->email),
                                             std::move(claims->name), std::move(claims->picture)}};
}

}  // namespace qorda::google_oauth
