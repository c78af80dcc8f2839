// The API-key cipher over libcrypto's SHA-256 and random source, and the per-installation secret file.
#include "system/crypto.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "utils/atomic_file.hpp"
#include "utils/base64.hpp"
#include "utils/log.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"

namespace qorda::crypto {
namespace {

constexpr std::string_view kLogTarget = "desktop_lib::system::crypto";
constexpr std::string_view kSecretVariable = "QORDA_API_KEY_SECRET";
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kInstallationSecretBytes = 32;

// Guards the secret and its warning; the random source has a lock of its own, because creating
// the secret file draws from it while the secret's lock is held.
std::mutex& state_mutex() {
    static std::mutex m;
    return m;
}
std::mutex& random_mutex() {
    static std::mutex m;
    return m;
}
std::optional<std::string>& cached_secret() {
    static std::optional<std::string> secret;
    return secret;
}
bool& warning_written() {
    static bool written = false;
    return written;
}
RandomSource& random_override() {
    static RandomSource source;
    return source;
}

std::expected<void, std::string> process_random(std::span<std::uint8_t> out) {
    RandomSource source;
    {
        std::lock_guard lock(random_mutex());
        source = random_override();
    }
    return source ? source(out) : system_random_bytes(out);
}

using Digest = std::array<unsigned char, SHA256_DIGEST_LENGTH>;

// SHA-256 over the concatenation of `parts`. With the default provider these calls cannot fail.
Digest sha256(std::initializer_list<std::string_view> parts) {
    static thread_local std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(),
                                                                                    &EVP_MD_CTX_free};
    EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
    for (auto p : parts) EVP_DigestUpdate(ctx.get(), p.data(), p.size());
    Digest d{};
    unsigned int size = 0;
    EVP_DigestFinal_ex(ctx.get(), d.data(), &size);
    return d;
}

std::string_view as_text(const Digest& d) { return {reinterpret_cast<const char*>(d.data()), d.size()}; }

std::string key_hash_text(std::string_view secret, std::string_view salt, std::string_view key) {
    return base64::encode(as_text(sha256({secret, salt, key})));
}

// The last four characters (scalar values) of a well-formed UTF-8 text.
std::optional<std::string> key_suffix(std::string_view key) {
    if (key.empty()) return std::nullopt;
    std::size_t start = key.size();
    for (int chars = 0; chars < 4 && start > 0; ++chars) {
        --start;
        while (start > 0 && (static_cast<unsigned char>(key[start]) & 0xC0) == 0x80) --start;
    }
    return std::string(key.substr(start));
}

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

std::expected<std::string, std::string> read_secret_file(const std::filesystem::path& file) {
    auto bytes = read_whole_file(file);
    if (!bytes) return std::unexpected(fmt::format("cannot read {}: {}", file.string(), bytes.error()));
    if (bytes->empty()) return std::unexpected(fmt::format("{} is empty", file.string()));
    return bytes;
}

// Creates the secret file without ever replacing one: the text goes to a private temporary file,
// which is then hard-linked into place. link() refuses an existing name, so of two processes
// creating it at once the second reads the first one's secret, and a crash leaves either the whole
// file or none.
std::expected<std::string, std::string> create_secret_file(const std::filesystem::path& file) {
    std::array<std::uint8_t, kInstallationSecretBytes> raw{};
    if (auto ok = process_random(raw); !ok) return std::unexpected(ok.error());
    const std::string text = base64::encode({reinterpret_cast<const char*>(raw.data()), raw.size()});
    OPENSSL_cleanse(raw.data(), raw.size());

    const auto dir = file.parent_path();
    if (auto made = paths::create_dir_all(dir); !made)
        return std::unexpected(fmt::format("cannot create {}: {}", dir.string(), made.error()));
    std::string temp = (dir / ".api-key-secret.XXXXXX").string();
    Fd out{::mkostemp(temp.data(), O_CLOEXEC)};
    if (out.fd < 0)
        return std::unexpected(fmt::format("cannot create {}: {}", file.string(), os_error_text(errno)));
    auto fail = [&](int err) -> std::expected<std::string, std::string> {
        ::unlink(temp.c_str());
        return std::unexpected(fmt::format("cannot create {}: {}", file.string(), os_error_text(err)));
    };
    if (::fchmod(out.fd, 0600) != 0) return fail(errno);
    for (std::string_view rest = text; !rest.empty();) {
        const ssize_t n = ::write(out.fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno);
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::fsync(out.fd) != 0) return fail(errno);
    const int linked = ::link(temp.c_str(), file.c_str());
    const int link_errno = errno;
    ::unlink(temp.c_str());
    if (linked != 0) {
        if (link_errno == EEXIST) return read_secret_file(file);
        return std::unexpected(fmt::format("cannot create {}: {}", file.string(), os_error_text(link_errno)));
    }
    if (Fd d{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)}; d.fd >= 0) ::fsync(d.fd);
    return text;
}

std::expected<std::string, std::string> installation_secret() {
    auto file = api_key_secret_file();
    if (!file) return std::unexpected(file.error());
    struct stat st {};
    if (::lstat(file->c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
        return create_secret_file(*file);
    return read_secret_file(*file);
}

}  // namespace

std::string CryptoError::text() const {
    switch (kind) {
        case CryptoErrorKind::InvalidBase64:
            return "invalid base64 data: " + cause;
        case CryptoErrorKind::StoredKeyNotUtf8:
            return "stored API key is not valid UTF-8: " + cause;
        case CryptoErrorKind::KeyHashMismatch:
            return "stored API key does not match its hash";
        case CryptoErrorKind::SecretUnavailable:
            return "API-key secret unavailable: " + cause;
    }
    return cause;
}

std::expected<void, std::string> system_random_bytes(std::span<std::uint8_t> out) {
    if (out.empty()) return {};
    if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) {
        char buffer[256];
        ERR_error_string_n(ERR_get_error(), buffer, sizeof buffer);
        return std::unexpected(fmt::format("the system's random source failed: {}", buffer));
    }
    return {};
}

std::string apply_api_key_keystream(std::string_view secret, std::string_view salt, std::string_view data) {
    std::string out(data);
    for (std::uint32_t block = 0; static_cast<std::size_t>(block) * SHA256_DIGEST_LENGTH < data.size();
         ++block) {
        const char counter[4] = {static_cast<char>(block >> 24), static_cast<char>(block >> 16),
                                 static_cast<char>(block >> 8), static_cast<char>(block)};
        const Digest stream = sha256({secret, salt, std::string_view(counter, 4)});
        const std::size_t base = static_cast<std::size_t>(block) * SHA256_DIGEST_LENGTH;
        for (std::size_t k = 0; k < stream.size() && base + k < out.size(); ++k)
            out[base + k] = static_cast<char>(static_cast<unsigned char>(out[base + k]) ^ stream[k]);
    }
    return out;
}

std::expected<std::filesystem::path, std::string> api_key_secret_file() {
    auto dir = paths::app_config_dir();
    if (!dir) return std::unexpected(dir.error());
    return *dir / "api-key-secret";
}

std::expected<std::string, std::string> load_api_key_secret() {
    std::lock_guard lock(state_mutex());
    if (cached_secret()) return *cached_secret();
    if (const char* value = std::getenv(kSecretVariable.data());
        value != nullptr && value[0] != '\0' && is_valid_utf8(value)) {
        cached_secret() = value;
        return *cached_secret();
    }
    if (!warning_written()) {
        warning_written() = true;
        log::warn(
            kLogTarget,
            "{} not set; falling back to default secret. Set this environment variable to secure stored API "
            "keys.",
            kSecretVariable);
    }
    auto secret = installation_secret();
    if (!secret) return std::unexpected(secret.error());
    cached_secret() = std::move(*secret);
    return *cached_secret();
}

std::expected<EncryptedApiKey, std::string> encrypt_api_key_with(std::string_view secret,
                                                                 std::string_view key,
                                                                 const RandomSource& random) {
    std::array<std::uint8_t, kSaltBytes> raw{};
    if (auto ok = random ? random(raw) : system_random_bytes(raw); !ok) return std::unexpected(ok.error());
    const std::string_view salt(reinterpret_cast<const char*>(raw.data()), raw.size());
    EncryptedApiKey out;
    out.salt = base64::encode(salt);
    out.key_hash = key_hash_text(secret, salt, key);
    out.key_ciphertext = base64::encode(apply_api_key_keystream(secret, salt, key));
    out.key_suffix = key_suffix(key);
    return out;
}

std::expected<EncryptedApiKey, std::string> encrypt_api_key(std::string_view key) {
    auto secret = load_api_key_secret();
    if (!secret) return std::unexpected(secret.error());
    return encrypt_api_key_with(*secret, key, process_random);
}

std::expected<std::string, CryptoError> decrypt_api_key_with(std::string_view secret,
                                                             std::string_view salt_text,
                                                             std::string_view ciphertext_text,
                                                             std::string_view key_hash) {
    auto salt = base64::decode(salt_text);
    if (!salt) return std::unexpected(CryptoError{CryptoErrorKind::InvalidBase64, salt.error()});
    auto ciphertext = base64::decode(ciphertext_text);
    if (!ciphertext) return std::unexpected(CryptoError{CryptoErrorKind::InvalidBase64, ciphertext.error()});
    std::string key = apply_api_key_keystream(secret, *salt, *ciphertext);
    if (auto bad = first_invalid_utf8_offset(key)) {
        OPENSSL_cleanse(key.data(), key.size());
        return std::unexpected(CryptoError{CryptoErrorKind::StoredKeyNotUtf8,
                                           fmt::format("invalid utf-8 sequence from index {}", *bad)});
    }
    const std::string expected = key_hash_text(secret, *salt, key);
    if (expected.size() != key_hash.size() ||
        CRYPTO_memcmp(expected.data(), key_hash.data(), expected.size()) != 0) {
        OPENSSL_cleanse(key.data(), key.size());
        return std::unexpected(CryptoError{CryptoErrorKind::KeyHashMismatch, {}});
    }
    return key;
}

bool constant_time_equal(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::expected<std::string, CryptoError> decrypt_api_key(std::string_view salt,
                                                        std::string_view key_ciphertext,
                                                        std::string_view key_hash) {
    // The texts are decoded before the secret is needed, so a malformed row never creates the file.
    if (auto s = base64::decode(salt); !s)
        return std::unexpected(CryptoError{CryptoErrorKind::InvalidBase64, s.error()});
    if (auto c = base64::decode(key_ciphertext); !c)
        return std::unexpected(CryptoError{CryptoErrorKind::InvalidBase64, c.error()});
    auto secret = load_api_key_secret();
    if (!secret) return std::unexpected(CryptoError{CryptoErrorKind::SecretUnavailable, secret.error()});
    return decrypt_api_key_with(*secret, salt, key_ciphertext, key_hash);
}

bool is_sealed_text(std::string_view stored) { return stored.starts_with(kSealedPrefix); }

std::expected<std::string, std::string> seal_text(std::string_view clear) {
    auto sealed = encrypt_api_key(clear);
    if (!sealed) return std::unexpected(sealed.error());
    return fmt::format("{}{}:{}:{}", kSealedPrefix, sealed->salt, sealed->key_hash, sealed->key_ciphertext);
}

std::expected<std::string, CryptoError> open_sealed_text(std::string_view stored) {
    if (!is_sealed_text(stored)) return std::string(stored);
    std::string_view rest = stored.substr(kSealedPrefix.size());
    const auto first = rest.find(':');
    const auto second = first == std::string_view::npos ? first : rest.find(':', first + 1);
    if (second == std::string_view::npos)
        return std::unexpected(CryptoError{CryptoErrorKind::InvalidBase64, "sealed text has no three parts"});
    return decrypt_api_key(rest.substr(0, first), rest.substr(second + 1),
                           rest.substr(first + 1, second - first - 1));
}

std::string sha256_hex(std::string_view data) {
    static constexpr char kHex[] = "0123456789abcdef";
    const Digest d = sha256({data});
    std::string out;
    out.reserve(d.size() * 2);
    for (unsigned char byte : d) {
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0x0f]);
    }
    return out;
}

std::expected<void, std::string> verify_ed25519(std::string_view public_key, std::string_view message,
                                                std::string_view signature) {
    if (public_key.size() != 32) return std::unexpected("the public key is not 32 bytes");
    if (signature.size() != 64) return std::unexpected("the signature is not 64 bytes");
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(public_key.data()),
                                    public_key.size()),
        EVP_PKEY_free);
    if (!key) return std::unexpected("the public key is not a valid Ed25519 key");
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return std::unexpected("the signature check could not be set up");
    const int ok = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                                    signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                                    message.size());
    ERR_clear_error();
    if (ok != 1) return std::unexpected("the signature does not match");
    return {};
}

std::string sha256(std::string_view bytes) {
    const Digest digest = sha256(std::initializer_list<std::string_view>{bytes});
    return std::string(as_text(digest));
}

std::expected<RsaPublicKey, std::string> RsaPublicKey::from_components(std::string_view modulus,
                                                                       std::string_view exponent) {
    auto is_zero = [](std::string_view b) { return b.find_first_not_of('\0') == std::string_view::npos; };
    if (is_zero(modulus)) return std::unexpected(std::string("the RSA modulus is empty"));
    if (is_zero(exponent)) return std::unexpected(std::string("the RSA exponent is empty"));
    using Bn = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
    Bn n(BN_bin2bn(reinterpret_cast<const unsigned char*>(modulus.data()), static_cast<int>(modulus.size()),
                   nullptr),
         BN_free);
    Bn e(BN_bin2bn(reinterpret_cast<const unsigned char*>(exponent.data()), static_cast<int>(exponent.size()),
                   nullptr),
         BN_free);
    std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> build(OSSL_PARAM_BLD_new(),
                                                                          OSSL_PARAM_BLD_free);
    if (!n || !e || !build || OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1 ||
        OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1) {
        ERR_clear_error();
        return std::unexpected(std::string("the RSA parameters could not be prepared"));
    }
    std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(OSSL_PARAM_BLD_to_param(build.get()),
                                                                   OSSL_PARAM_free);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), EVP_PKEY_CTX_free);
    EVP_PKEY* key = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1 || key == nullptr) {
        ERR_clear_error();
        return std::unexpected(std::string("the RSA parameters do not make a public key"));
    }
    return RsaPublicKey(
        std::shared_ptr<void>(key, [](void* k) { EVP_PKEY_free(static_cast<EVP_PKEY*>(k)); }));
}

std::expected<void, std::string> RsaPublicKey::verify_rs256(std::string_view message,
                                                            std::string_view signature) const {
    auto* key = static_cast<EVP_PKEY*>(key_.get());
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_PKEY_CTX* pctx = nullptr;
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), &pctx, EVP_sha256(), nullptr, key) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) != 1) {
        ERR_clear_error();
        return std::unexpected(std::string("the signature check could not be set up"));
    }
    const int ok = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                                    signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                                    message.size());
    ERR_clear_error();
    if (ok != 1) return std::unexpected(std::string("the signature does not match"));
    return {};
}

namespace testing {
void reset_api_key_secret() {
    std::lock_guard lock(state_mutex());
    cached_secret().reset();
    warning_written() = false;
}
void set_random_source(RandomSource source) {
    std::lock_guard lock(random_mutex());
    random_override() = std::move(source);
}
}  // namespace testing

}  // namespace qorda::crypto
