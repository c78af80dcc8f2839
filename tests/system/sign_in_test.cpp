// The sign-in pieces on their own: the Google client from the environment, PKCE and the random
// tokens, the two browser URLs, the ID-token verification against a key made for the test, and
// the loopback callback wait driven over real sockets.
#include "system/enterprise_oidc.hpp"
#include "system/google_oauth.hpp"
#include "system/sign_in_callback.hpp"
#include "utils/base64.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rsa.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <regex>
#include <set>
#include <thread>

namespace google = qorda::google_oauth;
namespace oidc = qorda::enterprise_oidc;
namespace sign_in = qorda::sign_in;
namespace base64 = qorda::base64;
using namespace std::chrono_literals;

namespace {

// ---- configuration, tokens, URLs ----------------------------------------------------------------

TEST(GoogleConfig, HoldsAClientOnlyWhenBothTrimmedValuesAreThere) {
    // An unset variable is `nullopt` and a blank one is a string; the table expects no client from
    // either.
    struct Case {
        std::optional<std::string> id, secret;
        std::optional<std::pair<std::string, std::string>> client;
    };
    const Case cases[] = {
        {"  cid \t", "\u00a0sec\n", std::pair<std::string, std::string>{"cid", "sec"}},
        {"   ", "sec", std::nullopt},
        {"cid", "", std::nullopt},
        {"cid", std::nullopt, std::nullopt},
        {std::nullopt, "sec", std::nullopt},
        {std::string("c\xff"), "sec", std::nullopt},  // not UTF-8
    };
    for (const Case& c : cases) {
        auto config = google::google_oauth_config_from(c.id, c.secret);
        // An ASSERT, because the lines below dereference `config.client`, which must hold a value
        // by then.
        ASSERT_EQ(config.client.has_value(), c.client.has_value()) << c.id.value_or("<unset>");
        if (c.client) {
            EXPECT_EQ(config.client->client_id, c.client->first);
            EXPECT_EQ(config.client->client_secret, c.client->second);
        }
    }
}

TEST(GoogleTokens, RandomTokensAreFresh43CharacterBase64UrlAndTheChallengeIsS256) {
    std::set<std::string> seen;
    for (int i = 0; i < 8; ++i) {
        // 32 bytes are 256 bits; at 6 bits a character that takes 43 characters (42 hold only
        // 252), without "=" padding.
        auto token = google::generate_random_token(32);
        ASSERT_TRUE(token.has_value());
        EXPECT_TRUE(std::regex_match(*token, std::regex("[A-Za-z0-9_-]{43}"))) << *token;
        seen.insert(*token);
    }
    // The set drops duplicates, so a size of 8 means that all eight tokens differ.
    EXPECT_EQ(seen.size(), 8u);
    // RFC 7636, appendix B.
    EXPECT_EQ(google::pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(GoogleUrls, TheAuthorizationUrlHasItsNinePairsInOrderFormEncoded) {
    // The whole string is compared, so the order of the pairs is pinned along with their encoding.
    // The space in "id 1.apps" becomes "+", the ":" and "/" of the redirect address become %3A and
    // %2F, and "-" and "_" in the challenge stay as they are.
    EXPECT_EQ(google::build_google_auth_url("https://accounts.google.com/o/oauth2/v2/auth", "id 1.apps",
                                            "http://127.0.0.1:4242/callback", "ch-_", "st"),
              "https://accounts.google.com/o/oauth2/v2/auth?response_type=code&client_id=id+1.apps"
              "&redirect_uri=http%3A%2F%2F127.0.0.1%3A4242%2Fcallback&scope=openid+email+profile"
              "&code_challenge=ch-_&code_challenge_method=S256&state=st&access_type=offline&prompt=consent");
}

TEST(GoogleUrls, OverridesAreTakenOnlyForLoopbackHttp) {
    const std::pair<std::string, bool> cases[] = {
        {"http://127.0.0.1:8080/token", true},
        {"https://127.0.0.1:8443/certs", true},
        {"http://127.0.0.1/x", true},
        {"http://127.0.0.1.evil.example/x", false},
        {"http://127.0.0.1@evil.example/", false},
        {"https://oauth2.example/token", false},
        {"ftp://127.0.0.1/x", false},
        {"http://127.0.0.1:/x", false},
        {"http://localhost:80/x", false},
    };
    for (const auto& [url, allowed] : cases)
        EXPECT_EQ(google::is_allowed_endpoint_override(url), allowed) << url;
}

TEST(EnterpriseUrls, TheGatewayUrlKeepsTheBaseAndEncodesThePairsInOrder) {
    // The path is appended to the base as it stands, so a base that ends in "/" gives "//auth".
    // Nothing is normalised.
    EXPECT_EQ(oidc::build_oidc_gateway_url("http://127.0.0.1:5/", "acme sso", 4242, "S"),
              "http://127.0.0.1:5//auth/oidc/authorize?provider_id=acme+sso&local_port=4242&state=S");
    // Form encoding works on UTF-8 bytes, so one accented letter becomes %C3%A9. It keeps "*",
    // "-", "." and "_" but turns "~" into %7E, unlike the usual percent-encoding of URLs.
    EXPECT_EQ(oidc::build_oidc_gateway_url("https://g.example", "\xc3\xa9*-._~", 1, "S"),
              "https://g.example/auth/oidc/authorize?provider_id=%C3%A9*-._%7E&local_port=1&state=S");
    // An empty provider still gets its pair, with nothing after the "=". 65535 is the largest port
    // number.
    EXPECT_EQ(oidc::build_oidc_gateway_url("https://g.example", "", 65535, "S"),
              "https://g.example/auth/oidc/authorize?provider_id=&local_port=65535&state=S");
}

TEST(EnterpriseUrls, OnlyHttpGatewaysAreSentToTheBrowser) {
    const std::pair<std::string, std::string> refused[] = {
        {"file:///x", "Invalid OIDC gateway URL: URL scheme is not allowed: file"},
        {"javascript:alert(1)", "Invalid OIDC gateway URL: URL scheme is not allowed: javascript"},
        {"", "Invalid OIDC gateway URL: relative URL without a base"},
        {"https://", "Invalid OIDC gateway URL: empty host"},
    };
    for (const auto& [url, text] : refused) {
        auto ok = oidc::check_gateway_url(url);
        ASSERT_FALSE(ok.has_value()) << url;
        EXPECT_EQ(ok.error(), text);
    }
    EXPECT_TRUE(oidc::check_gateway_url("https://sso.example.com/base").has_value());
    EXPECT_TRUE(oidc::check_gateway_url("http://127.0.0.1:9/").has_value());
}

TEST(GoogleKeys, TheKeyIsFoundByItsExactKid) {
    // Two keys share the kid "B", and the first in the list wins, hence "n2". Letter case and a
    // trailing space both count as differences, and an empty list finds nothing rather than
    // failing.
    std::vector<qorda::GoogleJwk> keys{{"a", "n1", "e1"}, {"B", "n2", "e2"}, {"B", "n3", "e3"}};
    EXPECT_EQ(google::find_google_jwk_by_kid(keys, "B")->n, "n2");
    EXPECT_FALSE(google::find_google_jwk_by_kid(keys, "b").has_value());
    EXPECT_FALSE(google::find_google_jwk_by_kid(keys, "a ").has_value());
    EXPECT_FALSE(google::find_google_jwk_by_kid({}, "a").has_value());
}

TEST(CallbackUrls, TargetsParseAsABrowserReadsThem) {
    // `query` tells a missing query from an empty one: "/callback" gives `nullopt`, "/callback?"
    // gives "".
    struct Case {
        std::string url;
        std::string path;
        std::optional<std::string> query;
    };
    // Dot segments are resolved before the path is compared, so "/a/../callback" is the callback
    // path, while "/./callback/." keeps a final slash and is a different one. The fragment is cut
    // off first, so the "?" in "#f?x=1" starts no query. A backslash counts as a slash and ends
    // the host; in "localhost@evil" the host is "evil", yet the path is still read.
    const Case cases[] = {
        {"http://localhost/callback?x=1", "/callback", "x=1"},
        {"http://localhost/a/../callback", "/callback", std::nullopt},
        {"http://localhost/./callback/.", "/callback/", std::nullopt},
        {"http://localhost/callback#f?x=1", "/callback", std::nullopt},
        {"http://localhost?x", "/", "x"},
        {"http://localhost:99/callback?", "/callback", ""},
        {"http://localhost@evil/callback", "/callback", std::nullopt},
        {"http://localhost\\callback", "/callback", std::nullopt},
    };
    for (const Case& c : cases) {
        auto parsed = sign_in::parse_http_url(c.url);
        ASSERT_TRUE(parsed.has_value()) << c.url;
        EXPECT_EQ(parsed->path, c.path) << c.url;
        EXPECT_EQ(parsed->query, c.query) << c.url;
    }
    // 99999 is made of digits but exceeds 65535, and "x" is no digit at all; both give the same
    // text.
    EXPECT_EQ(sign_in::parse_http_url("http://localhost:99999/").error(), "invalid port number");
    EXPECT_EQ(sign_in::parse_http_url("http://localhost:x/").error(), "invalid port number");
    EXPECT_FALSE(sign_in::parse_http_url("http://localhost<x/").has_value());

    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // Pairs keep their order and duplicates stay, which lets a caller choose which one counts. "+"
    // is a space and %41 is "A", but "%zz" is not hexadecimal and stays as written. "=v" has an
    // empty name, "&&" adds no pair, and "c" without "=" gets an empty value. %FF decodes to a
    // byte that is not UTF-8 and is replaced by U+FFFD, the bytes EF BF BD.
    EXPECT_EQ(sign_in::parse_form_query("a=1&a=2&b=%41+%zz&=v&&c&d=%FF"),
              (Pairs{{"a", "1"}, {"a", "2"}, {"b", "A %zz"}, {"", "v"}, {"c", ""}, {"d", "\xef\xbf\xbd"}}));
}

// ---- ID-token verification --------------------------------------------------------------------

std::string b64url(std::string_view bytes) { return base64::encode_url(bytes); }

// Owns one OpenSSL key pair and frees it in the destructor. Hold it by pointer or reference: a
// copy would own the same `EVP_PKEY` and free it again.
struct TestRsaKey {
    EVP_PKEY* key = EVP_RSA_gen(2048);
    ~TestRsaKey() { EVP_PKEY_free(key); }
    // Gives one number of the key as big-endian bytes. OpenSSL allocates the BIGNUM because `bn`
    // starts as null, so it is freed here. `BN_bn2bin` writes exactly `BN_num_bytes` bytes with no
    // leading zeros, so the buffer has to be sized first: 256 bytes for a 2048-bit modulus.
    std::string component(const char* name) const {
        BIGNUM* bn = nullptr;
        EVP_PKEY_get_bn_param(key, name, &bn);
        std::string out(static_cast<std::size_t>(BN_num_bytes(bn)), '\0');
        BN_bn2bin(bn, reinterpret_cast<unsigned char*>(out.data()));
        BN_free(bn);
        return out;
    }
    // The public half in the form of a published key: modulus and exponent, each as Base64url
    // text.
    qorda::GoogleJwk jwk(std::string kid) const {
        return {std::move(kid), b64url(component(OSSL_PKEY_PARAM_RSA_N)),
                b64url(component(OSSL_PKEY_PARAM_RSA_E))};
    }
    // An RSA key with SHA-256 and no other setting uses PKCS #1 v1.5 padding, which is what RS256
    // means. The first `EVP_DigestSign` call has no buffer and only reports the largest size; the
    // second writes the signature and sets `n` to the real length, to which the string is then
    // cut.
    std::string sign(std::string_view message) const {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key);
        std::size_t n = 0;
        EVP_DigestSign(ctx, nullptr, &n, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size());
        std::string sig(n, '\0');
        EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &n,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size());
        EVP_MD_CTX_free(ctx);
        sig.resize(n);
        return sig;
    }
};

// How the third part of a token is made, independently of the algorithm its header claims. None
// leaves that part empty; Tampered signs correctly and then changes the payload.
enum class Signing { Rs256, Hs256, None, Tampered, OtherKey };

// Builds tokens and verifies them against a fixed key and a fixed time. The two key pairs are made
// once for the whole suite, since generating RSA keys is slow, and the tests only read them.
class IdTokens : public ::testing::Test {
protected:
    // `verify` checks against this key; `other_` only signs the tokens that must fail for a
    // foreign key.
    static inline TestRsaKey* key_ = nullptr;
    static inline TestRsaKey* other_ = nullptr;
    static void SetUpTestSuite() {
        key_ = new TestRsaKey;
        other_ = new TestRsaKey;
    }
    static void TearDownTestSuite() {
        delete key_;
        delete other_;
    }

    // Passed to the verification in place of the system clock, so the expiry cases give the same
    // result on any day.
    const std::int64_t now = 1'800'000'000;

    // Joins header, claims and signature with dots. The signature covers the encoded text of the
    // first two parts, not the JSON itself. Neither JSON text is checked here, so a test can pass
    // a header that contradicts `how`.
    std::string token(const std::string& header, const std::string& claims,
                      Signing how = Signing::Rs256) const {
        const std::string input = b64url(header) + "." + b64url(claims);
        std::string sig;
        if (how == Signing::Rs256 || how == Signing::Tampered) sig = key_->sign(input);
        if (how == Signing::OtherKey) sig = other_->sign(input);
        if (how == Signing::Hs256) {
            // A SHA-256 HMAC is 32 bytes long, and `len` receives that number.
            unsigned char mac[32];
            unsigned len = 0;
            // A verifier that took the algorithm from the header and used this text as a shared
            // secret would find the MAC correct. The token must therefore be refused for its
            // algorithm, not for a wrong signature.
            const std::string secret = key_->jwk("k1").n;  // the public modulus as an HMAC key
            HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
                 reinterpret_cast<const unsigned char*>(input.data()), input.size(), mac, &len);
            sig.assign(reinterpret_cast<char*>(mac), len);
        }
        std::string out = input + "." + b64url(sig);
        // The added space follows the closing brace, so the payload is still valid JSON with the
        // same claims. Only the signature check can tell the difference.
        if (how == Signing::Tampered) out = b64url(header) + "." + b64url(claims + " ") + "." + b64url(sig);
        return out;
    }
    // `aud` is inserted as raw JSON, so callers pass a quoted string or a list. `extra` has to
    // start with its own comma, and `exp_offset` is in seconds from `now`, negative for a token
    // that has expired.
    std::string claims(const std::string& aud, std::int64_t exp_offset, const std::string& extra = "") const {
        return R"({"iss":"https://accounts.google.com","sub":"123","aud":)" + aud +
               ",\"exp\":" + std::to_string(now + exp_offset) + extra + "}";
    }
    // The key goes through its published form and back, so each verification also exercises
    // `rsa_key_from_jwk`. "cid" is the client the token must be issued to.
    std::expected<qorda::GoogleIdTokenClaims, std::string> verify(const std::string& t) const {
        auto rsa = google::rsa_key_from_jwk(key_->jwk("k1"));
        EXPECT_TRUE(rsa.has_value());
        return google::verify_google_id_token(t, *rsa, "cid", now);
    }
};

TEST_F(IdTokens, VerificationChecksAlgorithmSignatureExpiryAndAudience) {
    const std::string rs = R"({"alg":"RS256","kid":"k1","typ":"JWT"})";
    struct Case {
        std::string name, header, claims;
        Signing how;
        std::string error;  // empty: passes; otherwise the start of the reason
    };
    // An expiry 30 s in the past passes and one 120 s in the past fails, so the leeway lies
    // between the two. A list with several audiences also needs `azp` to name the client, whereas
    // a list of one is treated like a plain string. The last case writes its claims by hand
    // because `claims` includes `sub`; its expiry of 1900000000 lies after `now`, so expiry cannot
    // be what refuses it.
    const Case cases[] = {
        {"fresh", rs, claims(R"("cid")", 3600), Signing::Rs256, ""},
        {"expired 30 s ago (leeway)", rs, claims(R"("cid")", -30), Signing::Rs256, ""},
        {"expired 120 s ago", rs, claims(R"("cid")", -120), Signing::Rs256, "expired signature"},
        {"listed among others, issued to us", rs, claims(R"(["x","cid"])", 3600, R"(,"azp":"cid")"),
         Signing::Rs256, ""},
        {"listed alone", rs, claims(R"(["cid"])", 3600), Signing::Rs256, ""},
        {"listed among others, no azp", rs, claims(R"(["x","cid"])", 3600), Signing::Rs256,
         "invalid authorized party"},
        {"listed among others, issued to another", rs, claims(R"(["x","cid"])", 3600, R"(,"azp":"x")"),
         Signing::Rs256, "invalid authorized party"},
        {"another audience", rs, claims(R"("x")", 3600), Signing::Rs256, "invalid audience"},
        {"empty audience list", rs, claims("[]", 3600), Signing::Rs256, "invalid audience"},
        {"HS256", R"({"alg":"HS256","kid":"k1"})", claims(R"("cid")", 3600), Signing::Hs256,
         "invalid algorithm"},
        {"none", R"({"alg":"none","kid":"k1"})", claims(R"("cid")", 3600), Signing::None,
         "invalid algorithm"},
        {"tampered payload", rs, claims(R"("cid")", 3600), Signing::Tampered, "invalid signature"},
        {"another key", rs, claims(R"("cid")", 3600), Signing::OtherKey, "invalid signature"},
        {"no sub", rs, R"({"iss":"https://accounts.google.com","aud":"cid","exp":1900000000})",
         Signing::Rs256, "JSON error: missing field `sub`"},
    };
    // A reason is matched by its start only, so a message may go on with details such as a
    // position in the JSON.
    for (const Case& c : cases) {
        auto verified = verify(token(c.header, c.claims, c.how));
        if (c.error.empty()) {
            ASSERT_TRUE(verified.has_value()) << c.name << ": " << verified.error();
            EXPECT_EQ(verified->sub, "123");
        } else {
            ASSERT_FALSE(verified.has_value()) << c.name;
            EXPECT_TRUE(verified.error().starts_with(c.error)) << c.name << ": " << verified.error();
        }
    }
}

TEST_F(IdTokens, TheHeaderGivesTheKidAndTheIssuerMustBeGooglesExactly) {
    // A header without a kid still decodes; the missing kid is reported as an empty optional,
    // which the caller has to handle.
    auto header = google::decode_jwt_header(token(R"({"alg":"RS256"})", claims(R"("cid")", 60)));
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->alg, "RS256");
    EXPECT_FALSE(header->kid.has_value());
    EXPECT_FALSE(google::decode_jwt_header("not-a-token").has_value());
    // The header is proper Base64url and proper JSON, and the dots are in place. It fails because
    // it is an array and not an object.
    EXPECT_FALSE(google::decode_jwt_header(b64url("[1]") + ".e30.").has_value());

    // Both spellings, with and without the scheme, are accepted. Everything else is compared as it
    // stands: a final slash, a capital letter, a leading space or plain http makes it a different
    // issuer.
    for (std::string_view iss : {"https://accounts.google.com", "accounts.google.com"})
        EXPECT_TRUE(google::is_google_issuer(iss));
    for (std::string_view iss : {"https://accounts.google.com/", "Accounts.google.com",
                                 " accounts.google.com", "http://accounts.google.com"})
        EXPECT_FALSE(google::is_google_issuer(iss)) << iss;

    // Three unusable moduli: an empty one, one whose bytes are all zero, and one with a "+", which
    // belongs to ordinary Base64 but not to the URL alphabet.
    EXPECT_FALSE(google::rsa_key_from_jwk({"k", "", "AQAB"}).has_value());
    EXPECT_FALSE(google::rsa_key_from_jwk({"k", "AAAA", "AQAB"}).has_value());
    EXPECT_FALSE(google::rsa_key_from_jwk({"k", "a+b", "AQAB"}).has_value());
}

// ---- the callback wait ------------------------------------------------------------------------

int connect_to(std::uint16_t port) {
    // Gives a connected socket that the caller must close, or -1 if the connection fails. The
    // tests take -1 as the sign that the port is closed.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    // After 10 s without data `recv` fails instead of blocking, so a server that never answers
    // makes a test fail rather than hang.
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

// Sends a request and reads the answer up to the server's close.
std::string round_trip(std::uint16_t port, const std::string& request) {
    const int fd = connect_to(port);
    // Kept apart from "", which means that the connection was accepted and then closed without an
    // answer.
    if (fd < 0) return "<refused>";
    (void)!send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string out;
    char buf[4096];
    // The answer may arrive in pieces, so reading goes on until `recv` gives 0 at the server's
    // close, or -1 on an error or the receive time-out.
    ssize_t n;
    while ((n = recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<std::size_t>(n));
    close(fd);
    return out;
}

// The target is sent as given, so callers write it already percent-encoded.
std::string get(const std::string& target) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// The complete answer, byte for byte. Tests compare with `==`, so another header, or the same
// headers in another order, would fail them.
std::string answer(int status, std::string_view reason, std::string_view body) {
    return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
           "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" + std::string(body);
}

const std::string kPage = "<html><body><h1>You can close this window.</h1></body></html>";

// Only the future of the chosen flow is set; calling `get` on the other one is not allowed. A
// future from `std::async` waits for its task when destroyed, so a test that returns early still
// stays until its wait has ended, at the latest by the time-out.
struct Wait {
    std::uint16_t port = 0;
    std::future<std::expected<std::string, std::string>> google;
    std::future<std::expected<qorda::EnterpriseSignInResult, std::string>> enterprise;
};

// The default of 60 s is far longer than a test needs, so the wait ends by a callback; 300 ms is
// short enough for a test to sit out a silent connection.
Wait start_wait(sign_in::Flow flow,
                sign_in::WaitOptions options = {.timeout = 60s, .silent_connection_limit = 300ms}) {
    auto listener = sign_in::CallbackListener::bind_loopback();
    EXPECT_TRUE(listener.has_value());
    Wait w;
    // The port has to be read before the listener is moved into the task. Tests connect as soon as
    // this function returns, so the listener must already be accepting connections by then.
    w.port = *listener->port();
    if (flow == sign_in::Flow::Google) {
        // `std::launch::async` matters: a deferred task would not start before `get`, and the
        // requests sent earlier would find nobody to answer them. The lambda is `mutable` because
        // it moves the listener out of its own capture.
        w.google = std::async(std::launch::async, [l = std::move(*listener), options]() mutable {
            return sign_in::await_google_oauth_callback(std::move(l), "S", options);
        });
    } else {
        w.enterprise = std::async(std::launch::async, [l = std::move(*listener), options]() mutable {
            return sign_in::await_oidc_callback(std::move(l), "S", options);
        });
    }
    return w;
}

// One single wait serves all these requests, so each stray one also shows that the one before it
// did not end the wait.
TEST(CallbackWait, AnswersStrayRequestsAndEndsAtTheGoodCallback) {
    Wait w = start_wait(sign_in::Flow::Google);
    const std::string not_found = answer(404, "Not Found", "Not found");
    const std::string invalid = answer(400, "Bad Request", "Invalid sign-in request");
    EXPECT_EQ(round_trip(w.port, get("/favicon.ico")), not_found);
    EXPECT_EQ(round_trip(w.port, get("/callback/?state=S&code=c")), not_found);
    // On the right path, a missing or wrong state or a missing code gets a 400. The path is
    // matched exactly, which is why "/callback/" above gets a 404 even with good parameters.
    EXPECT_EQ(round_trip(w.port, get("/callback")), invalid);
    EXPECT_EQ(round_trip(w.port, get("/callback?state=wrong&code=c")), invalid);
    EXPECT_EQ(round_trip(w.port, get("/callback?state=S&state=wrong&code=c")),
              invalid);  // the last one counts
    EXPECT_EQ(round_trip(w.port, get("/callback?code=c")), invalid);
    EXPECT_EQ(round_trip(w.port, get("/callback?state=S")), invalid);
    // A 400 here shows that the request line was split and the path found, since a line that
    // cannot be split ends the wait with no answer. The wrong state keeps the wait open for the
    // checks that follow.
    EXPECT_EQ(round_trip(w.port, "GET\u3000/callback?state=wrong&code=c HTTP/1.1\r\n\r\n"),
              invalid);  // Unicode white space
    EXPECT_EQ(round_trip(w.port, "GET\n/callback?state=wrong&code=c HTTP/1.1\r\n\r\n"),
              invalid);  // the line ends at CR LF only: a lone line feed is white space
    // Spare connections: one closed at once, one silent past the limit.
    close(connect_to(w.port));
    const int silent = connect_to(w.port);
    // Twice the 300 ms limit, so the server has given up the silent connection before it is closed
    // here.
    std::this_thread::sleep_for(600ms);
    close(silent);
    // Asking with no waiting time: `timeout` means the task is still running, so nothing so far
    // has ended it.
    EXPECT_EQ(w.google.wait_for(0s), std::future_status::timeout);
    // Any method word, LF-only lines, an empty code.
    EXPECT_EQ(round_trip(w.port, "POST /callback?state=wrong&state=S&code= HTTP/1.1\nHost: x\n\n"),
              answer(200, "OK", kPage));
    auto code = w.google.get();
    ASSERT_TRUE(code.has_value()) << code.error();
    EXPECT_EQ(*code, "");
    EXPECT_EQ(round_trip(w.port, get("/callback?state=S&code=c")), "<refused>");  // the port is closed
}

TEST(CallbackWait, ALongRequestIsReadOnlyInItsFirstBytesAndStillAnswered) {
    Wait w = start_wait(sign_in::Flow::Google);
    // The cookie makes the request far longer than its first line, which holds all that the
    // callback needs. Closing a socket with unread input can reset the connection and lose the
    // answer on its way, so the client must still receive it in full.
    const std::string request =
        "GET /callback?state=S&code=4%2F0A+b HTTP/1.1\r\nCookie: " + std::string(20000, 'a') + "\r\n\r\n";
    EXPECT_EQ(round_trip(w.port, request), answer(200, "OK", kPage));
    // %2F is decoded to "/" and "+" to a space, so "4%2F0A+b" becomes "4/0A b".
    EXPECT_EQ(w.google.get().value(), "4/0A b");
}

TEST(CallbackWait, TheEnterpriseCallbackNeedsBothTokensAndDefaultsTheRest) {
    Wait w = start_wait(sign_in::Flow::Enterprise);
    // Without a refresh token the request is refused with a 400, and the same wait goes on to take
    // the complete one below.
    EXPECT_EQ(round_trip(w.port, get("/callback?state=S&token=t")),
              answer(400, "Bad Request", "Invalid sign-in request"));
    // An encoded %2B stays a plus sign, giving "t+1", while a bare "+" is a space, giving "r 2".
    EXPECT_EQ(round_trip(w.port, get("/callback?state=S&token=t%2B1&refreshToken=r+2&email=a%40b.c")),
              answer(200, "OK", kPage));
    auto result = w.enterprise.get();
    ASSERT_TRUE(result.has_value()) << result.error();
    // The fourth field has no parameter in the request and comes back empty instead of failing the
    // sign-in.
    EXPECT_EQ(*result, (qorda::EnterpriseSignInResult{"t+1", "r 2", "S", "", "a@b.c"}));
}

TEST(CallbackWait, UnreadableRequestsAndTheTimeOutEndTheWaitAndCloseThePort) {
    struct Case {
        sign_in::Flow flow;
        std::optional<std::string> request;  // none: nothing is sent and the wait times out
        std::string error;                   // the start of the text
    };
    // Here the request itself cannot be read, which ends the wait, unlike a readable one with
    // wrong values. The flow decides the wording: OAuth or Google for one, OIDC for the other. In
    // ":x/callback" the target lands where a port would stand, and "x" is not a number.
    const Case cases[] = {
        {sign_in::Flow::Google, std::string("GET /callback?state=S&code=\xff HTTP/1.1\r\n\r\n"),
         "Invalid OAuth callback payload: "},
        {sign_in::Flow::Google, std::string("GET\r\n\r\n"), "Malformed OAuth request line"},
        {sign_in::Flow::Enterprise, std::string("  \r\n"), "Malformed OIDC request line"},
        {sign_in::Flow::Google, std::string("GET :x/callback HTTP/1.1\r\n\r\n"),
         "Failed to parse OAuth callback URL: invalid port number"},
        {sign_in::Flow::Google, std::nullopt, "Timed out waiting for Google authentication"},
        {sign_in::Flow::Enterprise, std::nullopt, "Timed out waiting for OIDC authentication"},
    };
    for (const Case& c : cases) {
        // With a request, 60 s keeps the time-out from coming first; without one, 300 ms makes it
        // come soon. The 5 s limit for silent connections is longer than that and plays no part.
        Wait w = start_wait(c.flow, {.timeout = c.request ? 60s : 300ms, .silent_connection_limit = 5s});
        if (c.request) {
            EXPECT_EQ(round_trip(w.port, *c.request), "");  // closed without an answer
        }
        const std::string error =
            c.flow == sign_in::Flow::Google ? w.google.get().error() : w.enterprise.get().error();
        EXPECT_TRUE(error.starts_with(c.error)) << error;
        // Every error has to release the port too, not only a successful callback.
        EXPECT_EQ(connect_to(w.port), -1) << c.error;
    }
}

}  // namespace
