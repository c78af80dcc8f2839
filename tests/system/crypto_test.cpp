// The API-key cipher: the stored texts are pinned by vectors (stored rows depend on every detail),
// decryption refuses what it cannot vouch for, and the per-installation secret is created once,
// never replaced, and shared by processes that race to create it.
#include "system/crypto.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "../support/captured_log.hpp"
#include "../support/process.hpp"
#include "utils/base64.hpp"

namespace crypto = qorda::crypto;
using qorda::testing::CapturedLog;
using qorda::testing::TempDir;

namespace {

// Seals keys under an explicit secret with a predictable salt, so that whole stored records can be
// compared, and then repeats the work through the process-wide secret. That secret comes from
// QORDA_API_KEY_SECRET or from a file in the configuration folder, and it is kept in memory after
// the first successful load. A test that changes the variable or the file and wants it seen must
// therefore call reset_api_key_secret first. The ApiKeySecret fixture gives each test that clean
// state, while the ApiKeyCipher tests pass the secret in and need no fixture.
std::expected<void, std::string> counting_salt(std::span<std::uint8_t> out) {
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i);
    return {};
}

// Every test starts with no process secret and its own configuration folder.
class ApiKeySecret : public ::testing::Test {
protected:
    TempDir home;
    // XDG_CONFIG_HOME points into the temporary folder before any secret is loaded, so a test
    // cannot read or create a secret in the real user's configuration.
    void SetUp() override {
        setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        unsetenv("QORDA_API_KEY_SECRET");
        crypto::testing::reset_api_key_secret();
        crypto::testing::set_random_source(nullptr);
    }
    // The random source, the remembered secret and the variable belong to the whole process, so
    // they are put back even when a test stops early on a failed assertion.
    void TearDown() override {
        crypto::testing::set_random_source(nullptr);
        crypto::testing::reset_api_key_secret();
        unsetenv("QORDA_API_KEY_SECRET");
    }
    // Only builds the path. Tests rely on this to check that the file does not exist.
    std::filesystem::path secret_file() const {
        return home / "config" / "com.qorda.desktop" / "api-key-secret";
    }
};

}  // namespace

TEST(ApiKeyCipher, StoredTextsMatchTheVectors) {
    struct Case {
        std::string key, ciphertext, hash;
        // Empty for the empty key, which has no characters to show.
        std::optional<std::string> suffix;
    };
    const Case cases[] = {
        {"gsk_abcdefgh", "HpfbFdVQ6abHNzc3", "PI/3ZuvSQo2SL/mcCc76UOCEqk2XVTU2lSEjtd6mQB4=", "efgh"},
        {"", "", "0GwZzw5Vb9PAhOlYQVkmQQRO5MSXXnxSlnU8Zh26FT0=", std::nullopt},
        // 33 bytes: the second keystream block is hashed with the counter 00 00 00 01.
        {std::string(33, 'A'), "OKXxC/Vzy4PjEBEeXJuXeGmd8Zeb7gMwAlvx3ywZMZEp", "", "AAAA"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // With the secret and the salt both fixed, the result is the same on every run. A mismatch
        // here means that rows already stored could no longer be read.
        auto sealed = crypto::encrypt_api_key_with("test-secret", c.key, counting_salt);
        ASSERT_TRUE(sealed) << sealed.error();
        // Base64 of the sixteen bytes 0 to 15 that counting_salt writes.
        EXPECT_EQ(sealed->salt, "AAECAwQFBgcICQoLDA0ODw==");
        // The ciphertext is exactly as long as the key: 12 key bytes become 16 Base64 characters,
        // and 33 become 44.
        EXPECT_EQ(sealed->key_ciphertext, c.ciphertext);
        // The 33-byte vector carries no expected hash, so for it only the length below is checked.
        if (!c.hash.empty()) {
            EXPECT_EQ(sealed->key_hash, c.hash);
        }
        // A 32-byte hash is 44 characters in Base64, padding included.
        EXPECT_EQ(sealed->key_hash.size(), 44u);
        EXPECT_EQ(sealed->key_suffix, c.suffix);
        auto back = crypto::decrypt_api_key_with("test-secret", sealed->salt, sealed->key_ciphertext,
                                                 sealed->key_hash);
        ASSERT_TRUE(back) << back.error().text();
        EXPECT_EQ(*back, c.key);
    }
}

TEST(ApiKeyCipher, KeystreamIsItsOwnInverseForAnySaltLength) {
    // 100 bytes need four 32-byte keystream blocks, the last used for only 4 bytes, so both block
    // changes and a partial block are covered.
    const std::string data(100, 'x');
    for (const std::string& salt : {std::string(), std::string("s"), std::string(40, 'z')}) {
        const auto once = crypto::apply_api_key_keystream("k", salt, data);
        EXPECT_EQ(once.size(), data.size());
        EXPECT_NE(once, data);
        // Encryption and decryption are the same call, so applying the keystream twice must give
        // the data back.
        EXPECT_EQ(crypto::apply_api_key_keystream("k", salt, once), data);
    }
    EXPECT_EQ(crypto::apply_api_key_keystream("k", "s", ""), "");
}

TEST(ApiKeyCipher, SuffixKeepsFourWholeCharacters) {
    // The suffix counts characters, not bytes. The second key is 1 + 2 + 3 + 4 + 1 = 11 bytes long
    // and its last four characters take 10 of them; cutting at four bytes would split the emoji. A
    // key shorter than four characters is kept whole.
    const std::pair<std::string, std::string> cases[] = {
        {"abc", "abc"},
        {"x\xC3\xB1\xE2\x82\xAC\xF0\x9F\x98\x80y", "\xC3\xB1\xE2\x82\xAC\xF0\x9F\x98\x80y"},  // ñ € 😀 y
        {"12345", "2345"},
    };
    for (const auto& [key, suffix] : cases) {
        auto sealed = crypto::encrypt_api_key_with("s", key, counting_salt);
        ASSERT_TRUE(sealed);
        EXPECT_EQ(sealed->key_suffix, suffix);
    }
}

TEST(ApiKeyCipher, EachEncryptionDrawsAFreshSalt) {
    // Uses the system's random bytes instead of counting_salt, because a fixed salt would make
    // both records equal.
    auto a = crypto::encrypt_api_key_with("s", "sk-same", crypto::system_random_bytes);
    auto b = crypto::encrypt_api_key_with("s", "sk-same", crypto::system_random_bytes);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->salt, b->salt);
    // The salt enters both the hash and the ciphertext, so equal keys cannot be recognised by
    // comparing those columns. The suffix comes from the key alone and stays the same.
    EXPECT_NE(a->key_hash, b->key_hash);
    EXPECT_NE(a->key_ciphertext, b->key_ciphertext);
    EXPECT_EQ(a->key_suffix, b->key_suffix);
    EXPECT_EQ(crypto::decrypt_api_key_with("s", a->salt, a->key_ciphertext, a->key_hash).value(), "sk-same");
    EXPECT_EQ(crypto::decrypt_api_key_with("s", b->salt, b->key_ciphertext, b->key_hash).value(), "sk-same");
}

TEST(ApiKeyCipher, DecryptionRefusesWhatItCannotVouchFor) {
    const auto good = crypto::encrypt_api_key_with("test-secret", "gsk_abcdefgh", counting_salt).value();
    // Under another secret the bytes of this vector are not UTF-8.
    const auto wrong =
        crypto::decrypt_api_key_with("other-secret", good.salt, good.key_ciphertext, good.key_hash);
    ASSERT_FALSE(wrong);
    // The hash would not match here either, so this kind also pins the order: the text is checked
    // for UTF-8 before the hash is compared.
    EXPECT_EQ(wrong.error().kind, crypto::CryptoErrorKind::StoredKeyNotUtf8);
    EXPECT_TRUE(wrong.error().text().starts_with(
        "stored API key is not valid UTF-8: invalid utf-8 sequence from index "))
        << wrong.error().text();

    // A ciphertext that decrypts to valid UTF-8 but not to the key the hash was made of.
    const std::string forged = qorda::base64::encode(crypto::apply_api_key_keystream(
        "test-secret", std::string("\0\1\2\3\4\5\6\7\x8\x9\xa\xb\xc\xd\xe\xf", 16), "gsk_abcdefgX"));
    // The forged text uses the right secret and salt but ends in X instead of h. It decrypts to
    // valid UTF-8, so only the hash comparison can refuse it.
    const auto mismatch = crypto::decrypt_api_key_with("test-secret", good.salt, forged, good.key_hash);
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(mismatch.error().text(), "stored API key does not match its hash");

    // The decoder is strict about length and alphabet. The first salt has 22 characters and the
    // second 25 with its newline, so neither is a multiple of four. The third has 24, passes the
    // length check and fails at the newline at offset 20.
    const std::pair<std::string, std::string> base64_cases[] = {
        {"AAECAwQFBgcICQoLDA0ODw", "invalid base64 data: Invalid Base64 length"},  // the closing == removed
        {"AAECAwQFBgcI\nCQoLDA0ODw==", "invalid base64 data: Invalid Base64 length"},
        {"AAECAwQFBgcICQoLDA0O\nw==", "invalid base64 data: Invalid Base64 character at offset 20"},
    };
    for (const auto& [salt, text] : base64_cases) {
        const auto r = crypto::decrypt_api_key_with("test-secret", salt, good.key_ciphertext, good.key_hash);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), text);
    }
    // The salt is decoded before the ciphertext.
    const auto both = crypto::decrypt_api_key_with("test-secret", "@", "!", good.key_hash);
    EXPECT_EQ(both.error().text(), "invalid base64 data: Invalid Base64 length");
    // The salt is valid this time, so the error can only come from the ciphertext, whose sixteenth
    // character is at offset 15.
    const auto ct = crypto::decrypt_api_key_with("test-secret", good.salt, "HpfbFdVQ6abHNzc!", good.key_hash);
    EXPECT_EQ(ct.error().text(), "invalid base64 data: Invalid Base64 character at offset 15");
}

TEST_F(ApiKeySecret, TheVariableIsUsedWholeAndReadOnce) {
    CapturedLog log;
    setenv("QORDA_API_KEY_SECRET", " padded ", 1);
    const auto sealed = crypto::encrypt_api_key("sk-1").value();
    // Decrypting with the spaces included proves that the value is not trimmed.
    EXPECT_EQ(
        crypto::decrypt_api_key_with(" padded ", sealed.salt, sealed.key_ciphertext, sealed.key_hash).value(),
        "sk-1");
    // The secret is already in memory, so a later change to the variable has no effect until a
    // reset.
    setenv("QORDA_API_KEY_SECRET", "changed later", 1);
    EXPECT_EQ(crypto::load_api_key_secret().value(), " padded ");
    EXPECT_FALSE(log.has("QORDA_API_KEY_SECRET not set"));
    EXPECT_FALSE(std::filesystem::exists(secret_file()));
}

TEST_F(ApiKeySecret, WithoutTheVariableAPrivateInstallationSecretIsCreatedOnceAndKept) {
    // Unset, empty and not valid UTF-8 are all treated as no variable at all.
    for (const char* value : {static_cast<const char*>(nullptr), "", "\xff"}) {
        SCOPED_TRACE(value ? value : "(unset)");
        // Both steps are needed for a fresh pass: a file left over would supply the previous
        // secret, and a remembered secret would keep a new file from being created.
        std::filesystem::remove_all(home / "config");
        crypto::testing::reset_api_key_secret();
        if (value)
            setenv("QORDA_API_KEY_SECRET", value, 1);
        else
            unsetenv("QORDA_API_KEY_SECRET");
        CapturedLog log;
        const auto sealed = crypto::encrypt_api_key("sk-install").value();
        ASSERT_TRUE(crypto::decrypt_api_key(sealed.salt, sealed.key_ciphertext, sealed.key_hash));
        (void)crypto::load_api_key_secret();
        // Three calls above need the secret, yet the warning may appear only once. The log is
        // created inside the loop, so each pass counts its own lines.
        std::size_t warnings = 0;
        for (const auto& l : log.lines)
            if (l.find("QORDA_API_KEY_SECRET not set; falling back to default secret. Set this environment "
                       "variable "
                       "to secure stored API keys.") != std::string::npos)
                ++warnings;
        EXPECT_EQ(warnings, 1u);

        struct stat st {};
        ASSERT_EQ(stat(secret_file().c_str(), &st), 0);
        // Only the owner may read or write the file.
        EXPECT_EQ(st.st_mode & 0777, 0600);
        const std::string secret = qorda::testing::read_text(secret_file());
        EXPECT_EQ(secret.size(), 44u);  // Base64 of 32 random bytes
        // The file's text is itself the secret; it is not decoded from Base64 first.
        EXPECT_EQ(crypto::load_api_key_secret().value(), secret);

        // A later run reads the same file, so the key stored now still decrypts.
        crypto::testing::reset_api_key_secret();
        EXPECT_EQ(crypto::decrypt_api_key(sealed.salt, sealed.key_ciphertext, sealed.key_hash).value(),
                  "sk-install");
        EXPECT_EQ(qorda::testing::read_text(secret_file()), secret);
    }
}

TEST_F(ApiKeySecret, AFaultNeverYieldsAFixedSecretOrReplacesTheFile) {
    // The random source fails: nothing is encrypted and no secret file is made.
    crypto::testing::set_random_source([](std::span<std::uint8_t>) -> std::expected<void, std::string> {
        return std::unexpected(std::string("entropy pool gone"));
    });
    auto failed = crypto::encrypt_api_key("sk-1");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "entropy pool gone");
    EXPECT_FALSE(std::filesystem::exists(secret_file()));
    crypto::testing::set_random_source(nullptr);

    // A secret file that a crash or a user emptied is refused, not replaced, and not remembered.
    qorda::testing::write_text(secret_file(), "");
    auto empty = crypto::encrypt_api_key("sk-1");
    ASSERT_FALSE(empty);
    EXPECT_NE(empty.error().find("is empty"), std::string::npos) << empty.error();
    EXPECT_EQ(qorda::testing::read_text(secret_file()), "");
    // The salt is well formed, so the kind tells the caller that the secret is the trouble and not
    // the stored record.
    const auto undecryptable = crypto::decrypt_api_key("AAECAwQFBgcICQoLDA0ODw==", "", "x");
    EXPECT_EQ(undecryptable.error().kind, crypto::CryptoErrorKind::SecretUnavailable);
    qorda::testing::write_text(secret_file(), "restored-secret");
    // There is no reset before this load, so it succeeds only because the refusals above left
    // nothing in memory.
    EXPECT_EQ(crypto::load_api_key_secret().value(), "restored-secret");

    // A configuration folder that cannot be created fails the call and leaves no half file.
    crypto::testing::reset_api_key_secret();
    std::filesystem::remove_all(home / "config");
    // A plain file takes the folder's name, so creating the folder below it must fail. The reset
    // above matters too, since the remembered restored-secret would otherwise hide the failure.
    qorda::testing::write_text(home / "config", "a file where the folder should be");
    auto blocked = crypto::encrypt_api_key("sk-1");
    ASSERT_FALSE(blocked);
    EXPECT_NE(blocked.error().find("cannot create"), std::string::npos) << blocked.error();
    EXPECT_TRUE(std::filesystem::is_regular_file(home / "config"));
}

TEST_F(ApiKeySecret, ProcessesRacingToCreateTheSecretAllGetTheSameOne) {
    constexpr int kChildren = 8;
    int pipes[kChildren][2];
    pid_t pids[kChildren];
    for (int i = 0; i < kChildren; ++i) {
        ASSERT_EQ(pipe(pipes[i]), 0);
        // The children inherit the state SetUp left, with no secret in memory and no file, so each
        // one has to load or create the secret itself.
        pids[i] = fork();
        ASSERT_GE(pids[i], 0);
        if (pids[i] == 0) {
            close(pipes[i][0]);
            auto secret = crypto::load_api_key_secret();
            // An error is sent through the pipe as text, so the parent sees it as a mismatch with
            // the stored secret.
            const std::string out = secret ? *secret : "error: " + secret.error();
            (void)!write(pipes[i][1], out.data(), out.size());
            // Leaves at once, so the child does not go on with the parent's test or run TearDown
            // and destructors on the folder they share.
            _exit(0);
        }
        // The parent must drop its write end, or the read loop below would never see end of file.
        // Doing it before the next fork also keeps later children from inheriting it.
        close(pipes[i][1]);
    }
    std::vector<std::string> seen;
    for (int i = 0; i < kChildren; ++i) {
        std::string out;
        char buffer[256];
        ssize_t n;
        while ((n = read(pipes[i][0], buffer, sizeof buffer)) > 0)
            out.append(buffer, static_cast<std::size_t>(n));
        close(pipes[i][0]);
        int status = 0;
        waitpid(pids[i], &status, 0);
        seen.push_back(out);
    }
    const std::string stored = qorda::testing::read_text(secret_file());
    EXPECT_EQ(stored.size(), 44u);
    // A process that loses the race must return the winner's secret, not the one it generated
    // itself.
    for (const auto& s : seen) EXPECT_EQ(s, stored);
    // No temporary file is left beside it.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(secret_file().parent_path()))
        ++entries;
    EXPECT_EQ(entries, 1u);
}

TEST_F(ApiKeySecret, SealedTextsRoundTripAndClearValuesStillRead) {
    setenv("QORDA_API_KEY_SECRET", "first", 1);
    const auto sealed = crypto::seal_text("token-123").value();
    EXPECT_TRUE(sealed.starts_with(crypto::kSealedPrefix));
    EXPECT_EQ(sealed.find("token-123"), std::string::npos);
    EXPECT_EQ(crypto::open_sealed_text(sealed).value(), "token-123");
    // A value without the prefix is returned as it stands, which keeps tokens stored before
    // sealing readable.
    EXPECT_EQ(crypto::open_sealed_text("legacy-clear-token").value(), "legacy-clear-token");
    // Once the prefix is there, a malformed rest is an error and is not passed on as clear text.
    EXPECT_EQ(crypto::open_sealed_text(std::string(crypto::kSealedPrefix) + "no-parts").error().kind,
              crypto::CryptoErrorKind::InvalidBase64);

    // Without this reset the first secret would stay in memory and the sealed text would still
    // open.
    crypto::testing::reset_api_key_secret();
    setenv("QORDA_API_KEY_SECRET", "second", 1);
    EXPECT_FALSE(crypto::open_sealed_text(sealed));
}
