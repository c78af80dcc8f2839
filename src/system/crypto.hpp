// The API-key cipher. Provider keys are stored as four texts: a random 16-byte salt, a SHA-256 hash
// of secret + salt + key, the key XOR-ed with a SHA-256 keystream over secret + salt + block counter,
// and the key's last four characters. Every stored row depends on the exact construction, so none of
// it may change.
//
// The secret is QORDA_API_KEY_SECRET when that is set to a non-empty UTF-8 value. Otherwise it is a
// random per-installation secret kept in a 0600 file in the user's configuration folder, created on
// first use and never replaced, so keys stored under it stay readable as long as the file exists.
//
// The same cipher seals other secrets at rest (sealed texts carry a marker prefix, so a value stored
// in the clear by an older build still reads).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qorda::crypto {

// The four stored texts of one key, in column order.
struct EncryptedApiKey {
    std::string salt;                       // Base64 of 16 random bytes
    std::string key_hash;                   // Base64 of SHA-256(secret + salt + key)
    std::string key_ciphertext;             // Base64 of the keystream result; "" for an empty key
    std::optional<std::string> key_suffix;  // the last four characters; none for an empty key
};

enum class CryptoErrorKind {
    InvalidBase64,      // "invalid base64 data: <cause>"
    StoredKeyNotUtf8,   // "stored API key is not valid UTF-8: <cause>"
    KeyHashMismatch,    // "stored API key does not match its hash"
    SecretUnavailable,  // "API-key secret unavailable: <cause>"
};

struct CryptoError {
    CryptoErrorKind kind;
    std::string cause;
    [[nodiscard]] std::string text() const;
};

// Fills the span with cryptographically random bytes, or gives the reason it could not.
using RandomSource = std::function<std::expected<void, std::string>(std::span<std::uint8_t>)>;

// The operating system's random source (through libcrypto).
[[nodiscard]] std::expected<void, std::string> system_random_bytes(std::span<std::uint8_t> out);

// Whether two secrets (tokens, states) are equal, in a time that depends on their lengths only.
[[nodiscard]] bool constant_time_equal(std::string_view a, std::string_view b);

// XOR of `data` with the keystream SHA-256(secret + salt + be32(i)), i = 0, 1, ...; encrypts and
// decrypts. An empty `data` hashes nothing.
[[nodiscard]] std::string apply_api_key_keystream(std::string_view secret, std::string_view salt,
                                                  std::string_view data);

// The process's secret, read once (later calls give the stored value). Fails only when the
// per-installation secret file can neither be read nor created; a failure is not remembered.
[[nodiscard]] std::expected<std::string, std::string> load_api_key_secret();

// Where the per-installation secret lives: app_config_dir() / "api-key-secret".
[[nodiscard]] std::expected<std::filesystem::path, std::string> api_key_secret_file();

// Encrypts under the process secret with a fresh salt from the process random source. Fails when
// the secret cannot be had or the random source fails: there is never a fixed salt.
[[nodiscard]] std::expected<EncryptedApiKey, std::string> encrypt_api_key(std::string_view key);
[[nodiscard]] std::expected<EncryptedApiKey, std::string> encrypt_api_key_with(std::string_view secret,
                                                                               std::string_view key,
                                                                               const RandomSource& random);

// Decodes salt then ciphertext, applies the keystream, checks UTF-8, then compares the result's hash
// with `key_hash` in constant time, so a row read under the wrong secret never yields a garbage key.
[[nodiscard]] std::expected<std::string, CryptoError> decrypt_api_key(std::string_view salt,
                                                                      std::string_view key_ciphertext,
                                                                      std::string_view key_hash);
[[nodiscard]] std::expected<std::string, CryptoError> decrypt_api_key_with(std::string_view secret,
                                                                           std::string_view salt,
                                                                           std::string_view key_ciphertext,
                                                                           std::string_view key_hash);

// Secrets other than API keys (tokens, shared secrets) sealed for storage in one text column:
// kSealedPrefix + salt + ":" + key_hash + ":" + key_ciphertext.
inline constexpr std::string_view kSealedPrefix = "qorda-sealed:v1:";

[[nodiscard]] bool is_sealed_text(std::string_view stored);
[[nodiscard]] std::expected<std::string, std::string> seal_text(std::string_view clear);
// A text without the prefix is a value stored in the clear and is given back unchanged.
[[nodiscard]] std::expected<std::string, CryptoError> open_sealed_text(std::string_view stored);

// SHA-256 of `data` as 64 lowercase hexadecimal digits.
[[nodiscard]] std::string sha256_hex(std::string_view data);

// Ed25519: whether `signature` (64 bytes) is a valid signature of `message` by `public_key`
// (32 raw bytes). A key or signature of the wrong size answers the reason.
[[nodiscard]] std::expected<void, std::string> verify_ed25519(std::string_view public_key,
                                                              std::string_view message,
                                                              std::string_view signature);

// The 32-byte SHA-256 digest of `bytes`.
[[nodiscard]] std::string sha256(std::string_view bytes);

// An RSA public key made from its published parameters, for RS256 (RSASSA-PKCS1-v1_5 with SHA-256)
// signature checks. Copies share the key.
class RsaPublicKey {
public:
    // From the big-endian unsigned modulus and exponent bytes. Fails, with the reason, when either is
    // empty or zero, or when libcrypto refuses them.
    [[nodiscard]] static std::expected<RsaPublicKey, std::string> from_components(std::string_view modulus,
                                                                                  std::string_view exponent);
    // Whether `signature` is this key's RS256 signature of `message`.
    [[nodiscard]] std::expected<void, std::string> verify_rs256(std::string_view message,
                                                                std::string_view signature) const;

private:
    explicit RsaPublicKey(std::shared_ptr<void> key) : key_(std::move(key)) {}
    std::shared_ptr<void> key_;  // an EVP_PKEY
};

namespace testing {
// Forgets the process secret (and whether its warning was written), so a test can start over.
void reset_api_key_secret();
// Replaces the process random source; an empty function restores the system's.
void set_random_source(RandomSource source);
}  // namespace testing

}  // namespace qorda::crypto
