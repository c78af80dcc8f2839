// Google sign-in for an installed application: the client read from the environment, PKCE, the
// authorization URL, and what follows the browser's callback (the code exchange at the token
// endpoint, the signing-key set, the ID token's verification). The command runs the steps in
// order; the callback wait is in sign_in_callback.hpp.
//
// Requests go through a client of their own per sign-in: User-Agent "qorda-desktop", 10 s to
// connect, 30 s per request, TLS verified. The endpoints are Google's; for tests each can be moved
// by QORDA_GOOGLE_AUTH_URL, QORDA_GOOGLE_TOKEN_URL or QORDA_GOOGLE_CERTS_URL to an http(s) address
// on 127.0.0.1, and any other value is ignored. Nothing here logs a token, code, state, verifier or
// secret.
#pragma once

#include "records/services.hpp"
#include "system/crypto.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qorda::google_oauth {

inline constexpr std::string_view kLogTarget = "desktop_lib::system::google_oauth";
inline constexpr std::string_view kNotConfiguredText =
    "Google OAuth client id/secret not configured. Set QORDA_GOOGLE_CLIENT_ID and "
    "QORDA_GOOGLE_CLIENT_SECRET.";

struct GoogleOAuthClient {
    std::string client_id;
    std::string client_secret;
};

// The managed state `config`: a client, or none when either variable is unset or blank.
struct GoogleOAuthConfig {
    std::optional<GoogleOAuthClient> client;
};

// Reads QORDA_GOOGLE_CLIENT_ID and QORDA_GOOGLE_CLIENT_SECRET, each trimmed of Unicode white space.
[[nodiscard]] GoogleOAuthConfig read_google_oauth_config();
// The same rule on given values (unset = none).
[[nodiscard]] GoogleOAuthConfig google_oauth_config_from(std::optional<std::string_view> client_id,
                                                         std::optional<std::string_view> client_secret);

// `n` bytes from the system's random source as base64url without padding (43 characters for 32).
[[nodiscard]] std::expected<std::string, std::string> generate_random_token(std::size_t n);
// The S256 code challenge of a verifier: base64url of SHA-256 over its characters.
[[nodiscard]] std::string pkce_challenge(std::string_view verifier);

struct GoogleEndpoints {
    std::string auth;
    std::string token;
    std::string certs;
};
// Google's endpoints, with the test overrides applied.
[[nodiscard]] GoogleEndpoints google_endpoints();
// Whether an override may replace a Google endpoint: http or https to 127.0.0.1.
[[nodiscard]] bool is_allowed_endpoint_override(std::string_view url);

[[nodiscard]] std::string build_google_auth_url(std::string_view auth_endpoint, std::string_view client_id,
                                                std::string_view redirect_uri,
                                                std::string_view code_challenge, std::string_view state);

// The first key whose kid equals `kid` byte for byte.
[[nodiscard]] std::optional<GoogleJwk> find_google_jwk_by_kid(std::vector<GoogleJwk> keys,
                                                              std::string_view kid);

struct JwtHeader {
    std::string alg;
    std::optional<std::string> kid;
};
// The first segment of a compact JWT. The error is the reason.
[[nodiscard]] std::expected<JwtHeader, std::string> decode_jwt_header(std::string_view token);

// The RSA key of a published key: modulus and exponent base64url. The error is the reason.
[[nodiscard]] std::expected<crypto::RsaPublicKey, std::string> rsa_key_from_jwk(const GoogleJwk& key);

// Verifies the ID token: RS256 only, the signature with `key`, the claims read, `exp` with 60 s of
// leeway against `now_unix`, the client id in `aud` (and, when `aud` holds several, as `azp`). The
// issuer is not checked here. The error is the verifier's reason.
[[nodiscard]] std::expected<GoogleIdTokenClaims, std::string> verify_google_id_token(
    std::string_view token, const crypto::RsaPublicKey& key, std::string_view client_id,
    std::int64_t now_unix);

// Google's two published issuer forms, compared exactly.
[[nodiscard]] bool is_google_issuer(std::string_view iss);

// Everything after the callback: the token exchange, the key set, the verification and the issuer
// check, with the texts the command answers.
[[nodiscard]] std::expected<GoogleSignInResult, std::string> complete_google_sign_in(
    const GoogleOAuthClient& client, const GoogleEndpoints& endpoints, std::string_view code,
    std::string_view redirect_uri, std::string_view code_verifier);

}  // namespace qorda::google_oauth
