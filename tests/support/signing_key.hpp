// An Ed25519 key pair made for one test (OpenSSL), with Base64 forms of its public key and of
// signatures, as the installer download reads them.
#pragma once

#include <openssl/evp.h>

#include <string>

namespace qorda::testing {

// Each object generates a fresh pair and owns it until destruction, so a signature verifies only
// against the public key of the same object.
struct SigningKey {
    EVP_PKEY* key = nullptr;
    SigningKey() {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(ctx);
        // `key` must be null here: that makes OpenSSL allocate the key itself.
        EVP_PKEY_keygen(ctx, &key);
        EVP_PKEY_CTX_free(ctx);
    }
    ~SigningKey() { EVP_PKEY_free(key); }
    std::string public_base64() const {
        unsigned char raw[32];
        size_t n = sizeof raw;
        EVP_PKEY_get_raw_public_key(key, raw, &n);
        return b64(std::string(reinterpret_cast<char*>(raw), n));
    }
    std::string sign_base64(const std::string& message) const {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        // The digest stays null because Ed25519 hashes internally; it also signs only in one shot,
        // with no update calls.
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
        unsigned char sig[64];
        size_t n = sizeof sig;
        EVP_DigestSign(ctx, sig, &n, reinterpret_cast<const unsigned char*>(message.data()), message.size());
        EVP_MD_CTX_free(ctx);
        return b64(std::string(reinterpret_cast<char*>(sig), n));
    }
    static std::string b64(const std::string& bytes) {
        // Four characters per started group of three bytes, plus the NUL that EVP_EncodeBlock
        // appends: a 64-byte signature needs 4 * 22 + 1 = 89.
        std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
        int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
        // The returned length leaves out the NUL, so 89 shrinks to 88.
        out.resize(static_cast<std::size_t>(n));
        return out;
    }
};

}  // namespace qorda::testing
