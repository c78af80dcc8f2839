// The two sign-in commands end to end through the probe: a fake Google (authorization page, token
// endpoint with the PKCE check, key set of a fresh RSA key) and a fake gateway in one Python
// server, and a fake xdg-open on PATH that follows the redirects like a browser, trying stray
// requests at the callback first when asked to, and records its arguments and environment.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "../support/fake_http.hpp"
#include "../support/probe_session.hpp"
#include "../support/process.hpp"

using namespace std::chrono_literals;
using nlohmann::json;
using qorda::testing::ProbeEnv;
using qorda::testing::ProbeSession;
using qorda::testing::ProbeStderr;
using qorda::testing::read_text;
using qorda::testing::split_lines;
using qorda::testing::TempDir;
using qorda::testing::write_text;

namespace {

// Without the spaces that google_env puts around it, this is the exact id the authorization
// address must carry. The patterns below repeat it with its dots escaped, so a change here has to
// be made there too.
const std::string kClientId = "test-client.apps.example";
// A distinctive value, so that finding it in a log or file means it leaked and did not match by
// chance.
const std::string kClientSecret = "s3cret-CLIENT-value-7f1c";
const std::string kPage = "<html><body><h1>You can close this window.</h1></body></html>";

// Builds the full response byte for byte, so a comparison also fixes the order of the headers. The
// length is taken from the body: "Not found" gives Content-Length: 9.
std::string answer(int status, std::string_view reason, std::string_view body) {
    return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
           "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" + std::string(body);
}

// Used after a sign-in to see that the callback listener is gone. A new connection to the loopback
// port must fail.
bool port_refuses(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool refused = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0;
    close(fd);
    return refused;
}

std::vector<json> json_lines(const std::filesystem::path& file) {
    std::vector<json> out;
    // A file that was not written yet reads as an empty list, so "the browser was not opened" can
    // be checked as an empty result.
    if (!std::filesystem::exists(file)) return out;
    for (const std::string& line : split_lines(read_text(file)))
        if (!line.empty()) out.push_back(json::parse(line));
    return out;
}

// The Python fake of Google and the gateway; its scenario is a JSON file rewritten between calls.
class FakeSignIn {
public:
    explicit FakeSignIn(const std::filesystem::path& cert = {}, const std::filesystem::path& key = {}) {
        set({});
        pid_ = fork();
        if (pid_ == 0) {
            // The child and the parent both set the process group, so it is in place whichever
            // runs first and the destructor can signal it.
            setpgid(0, 0);
            const std::string script = std::string(QORDA_SOURCE_DIR) + "/tests/support/fake_sign_in.py";
            const std::string c = (dir_ / "config.json").string(), p = (dir_ / "port").string(),
                              l = (dir_ / "log").string(), ce = cert.string(), k = key.string();
            // With a certificate, two more arguments follow and the server is addressed over
            // https; without one it gets the three paths alone.
            if (cert.empty())
                execlp("python3", "python3", script.c_str(), c.c_str(), p.c_str(), l.c_str(), nullptr);
            else
                execlp("python3", "python3", script.c_str(), c.c_str(), p.c_str(), l.c_str(), ce.c_str(),
                       k.c_str(), nullptr);
            // Runs when Python could not be started, and ends the child without going back into
            // the test program.
            _exit(127);
        }
        setpgid(pid_, pid_);
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!std::filesystem::exists(dir_ / "port") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        // Port 0 marks a server that did not start within the minute; the tests assert against it
        // before they use an address.
        port_ = std::filesystem::exists(dir_ / "port") ? std::stoi(read_text(dir_ / "port")) : 0;
    }
    ~FakeSignIn() {
        // Signals the whole group and then reaps the child, so the server does not outlive the
        // object.
        kill(-pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    // Each call replaces the whole scenario: settings from the call before are gone, and the
    // client id and secret are added again.
    void set(json scenario) {
        scenario["client_id"] = kClientId;
        scenario["client_secret"] = kClientSecret;
        write_text(dir_ / "config.json.tmp", scenario.dump());
        // The new text is written beside the file and then renamed over it, so a server reading at
        // that moment sees the old scenario or the new one, not half of one.
        std::filesystem::rename(dir_ / "config.json.tmp", dir_ / "config.json");
    }
    [[nodiscard]] int port() const { return port_; }
    [[nodiscard]] std::string url(std::string_view scheme, std::string_view path) const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }
    // The log covers the server's whole life. A test that makes several sign-ins has to compare
    // counts before and after a call.
    [[nodiscard]] std::vector<json> requests() const { return json_lines(dir_ / "log"); }

private:
    TempDir dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// The fake browser: xdg-open on PATH, its records in a folder of its own.
class FakeBrowser {
public:
    // The link is named xdg-open so that a lookup by that name on PATH finds the script.
    FakeBrowser() {
        std::filesystem::create_directories(dir_ / "bin");
        std::filesystem::create_symlink(std::string(QORDA_SOURCE_DIR) + "/tests/support/fake_xdg_open.py",
                                        dir_ / "bin" / "xdg-open");
    }
    [[nodiscard]] ProbeEnv env() const {
        // The folder comes first on PATH and so wins over an installed xdg-open, while the rest is
        // kept for the script's own interpreter.
        return {{"PATH", (dir_ / "bin").string() + ":" + std::getenv("PATH")},
                {"FAKE_BROWSER_DIR", dir_.path().string()}};
    }
    void plan(const json& p) { write_text(dir_ / "plan.json", p.dump()); }
    [[nodiscard]] std::vector<json> opened() const { return json_lines(dir_ / "opened.jsonl"); }
    [[nodiscard]] std::vector<json> steps() const { return json_lines(dir_ / "steps.jsonl"); }
    // Waits until `n` browser runs have finished (the browser may still be writing when the
    // command answers).
    void wait_done(std::size_t n) const {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        for (;;) {
            std::size_t done = 0;
            // The comparison adds 1 for a finished run and 0 for any other step.
            for (const json& s : steps()) done += s["step"] == "done";
            // After 30 seconds this returns without an error; the checks that follow then report
            // what is missing.
            if (done >= n || std::chrono::steady_clock::now() > deadline) return;
            std::this_thread::sleep_for(20ms);
        }
    }
    [[nodiscard]] std::string step_answer(std::string_view name) const {
        for (const json& s : steps())
            if (s["step"] == name) return s["answer"];
        // Differs from an empty string, which is a real answer: the "empty" stray request is
        // expected to get no bytes back.
        return "<no step>";
    }

private:
    TempDir dir_;
};

ProbeEnv google_env(const FakeBrowser& browser, const FakeSignIn& google, std::string_view token_url = {}) {
    ProbeEnv env = browser.env();
    // The spaces must be trimmed by the program, since the address pattern and the fake both
    // expect the plain id.
    env["QORDA_GOOGLE_CLIENT_ID"] = "  " + kClientId + " ";
    env["QORDA_GOOGLE_CLIENT_SECRET"] = kClientSecret;
    env["QORDA_GOOGLE_AUTH_URL"] = google.url("http", "/o/oauth2/v2/auth");
    // Leaving out token_url sends the exchange to the same fake. The certificate test passes an
    // https address here to divert this one request.
    env["QORDA_GOOGLE_TOKEN_URL"] = token_url.empty() ? google.url("http", "/token") : std::string(token_url);
    env["QORDA_GOOGLE_CERTS_URL"] = google.url("http", "/oauth2/v3/certs");
    // A harmless variable that must reach the browser, which shows that its environment is passed
    // on while the client secret is held back.
    env["QORDA_SIGN_IN_TEST_MARKER"] = "visible";
    return env;
}

// Matches what follows the host and port, with the parameters in this order. The groups are the
// callback port, the challenge and the state. A SHA-256 hash has 32 bytes, which makes 43
// base64url characters without padding.
const std::regex kAuthUrl(
    R"(/o/oauth2/v2/auth\?response_type=code&client_id=test-client\.apps\.example)"
    R"(&redirect_uri=http%3A%2F%2F127\.0\.0\.1%3A(\d+)%2Fcallback&scope=openid\+email\+profile)"
    R"(&code_challenge=([A-Za-z0-9_-]{43})&code_challenge_method=S256&state=([A-Za-z0-9_-]{43}))"
    R"(&access_type=offline&prompt=consent)");

TEST(GoogleSignIn, WithoutAClientFailsAtOnceAndOpensNothing) {
    FakeBrowser browser;
    ProbeEnv env = browser.env();
    // An id of spaces counts as not set, even though the secret is there.
    env["QORDA_GOOGLE_CLIENT_ID"] = "   ";
    env["QORDA_GOOGLE_CLIENT_SECRET"] = kClientSecret;
    ProbeSession probe(env);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(
        probe.call(R"({"cmd":"start_google_sign_in","args":{}})"),
        R"({"err":"Google OAuth client id/secret not configured. Set QORDA_GOOGLE_CLIENT_ID and QORDA_GOOGLE_CLIENT_SECRET."})");
    // The limit separates an immediate refusal from a flow that waits for a browser to come back.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    EXPECT_TRUE(probe.finish());
    EXPECT_TRUE(browser.opened().empty());
    EXPECT_TRUE(probe.events().empty());
}

TEST(GoogleSignIn, RunsThePkceFlowAndHandsTheVerifiedTokensToThePage) {
    FakeSignIn google;
    ASSERT_NE(google.port(), 0);
    FakeBrowser browser;
    ProbeSession probe(google_env(browser, google), {}, ProbeStderr::Capture);

    ASSERT_EQ(probe.call(R"({"cmd":"start_google_sign_in","args":{}})", 90s), R"({"ok":null})");
    // The command may answer before the browser script has written its last record, so the records
    // are read after this wait.
    browser.wait_done(1);

    // The browser was sent to the authorization page with the nine pairs, in order.
    auto opened = browser.opened();
    ASSERT_EQ(opened.size(), 1u);
    // Entry 0 is the program itself, so the address is the first real argument.
    const std::string url = opened[0]["argv"][1];
    const std::string base = google.url("http", "");
    ASSERT_TRUE(url.starts_with(base)) << url;
    std::smatch m;
    const std::string path = url.substr(base.size());
    ASSERT_TRUE(std::regex_match(path, m, kAuthUrl)) << url;
    const std::string port = m[1], challenge = m[2], state = m[3];
    EXPECT_NE(challenge, state);

    // The exchange carried the same redirect URI and the verifier (the fake checked S256), and both
    // requests named us.
    auto requests = google.requests();
    // Three requests in a fixed order: the browser's visit to the authorization page, the code
    // exchange, then the key set. The keys are fetched after there is a token to verify.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0]["path"], path);
    const json& token = requests[1];
    const json& certs = requests[2];
    EXPECT_EQ(token["method"], "POST");
    EXPECT_EQ(token["path"], "/token");
    EXPECT_EQ(certs["method"], "GET");
    EXPECT_EQ(certs["path"], "/oauth2/v3/certs");
    for (const json* r : {&token, &certs}) {
        std::string agent;
        for (const json& h : (*r)["headers"])
            if (h[0] == "User-Agent") agent = h[1];
        EXPECT_EQ(agent, "qorda-desktop");
    }
    const std::string body = qorda::testing::b64decode(token["body_b64"]);
    std::smatch b;
    // The callback port captured from the authorization address is put into this pattern, so the
    // exchange passes only if it repeats the same redirect address.
    ASSERT_TRUE(std::regex_match(
        body, b,
        std::regex("code=([A-Za-z0-9_-]+)&client_id=test-client\\.apps\\.example&client_secret=" +
                   kClientSecret + "&redirect_uri=http%3A%2F%2F127\\.0\\.0\\.1%3A" + port +
                   "%2Fcallback&grant_type=authorization_code&code_verifier=([A-Za-z0-9_-]{43})")))
        << body;
    const std::string code = b[1], verifier = b[2];

    // One event with the tokens and the user, then the null answer; the browser saw the page.
    ASSERT_EQ(probe.events().size(), 1u);
    const std::string event = probe.events()[0];
    std::smatch e;
    // The ID token must have three parts joined by dots. User details without a claim appear as
    // null and are not left out, and so does the refresh token that this scenario does not give.
    ASSERT_TRUE(std::regex_match(
        event, e,
        std::regex(
            R"re(\{"event":"qorda:google-auth","payload":\{"idToken":"([A-Za-z0-9_-]+\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+)",)re"
            R"re("accessToken":"at","refreshToken":null,"expiresIn":3599,"tokenType":"Bearer",)re"
            R"re("user":\{"sub":"123","email":null,"name":null,"picture":null\}\}\})re")))
        << event;
    const std::string id_token = e[1];
    EXPECT_EQ(browser.step_answer("callback"), answer(200, "OK", kPage));
    // The listener lives for one sign-in; once the command has answered, its port must be closed.
    EXPECT_TRUE(port_refuses(std::stoi(port)));

    // The browser's environment: ours, less the secrets.
    const json& env = opened[0]["env"];
    EXPECT_EQ(env.value("QORDA_SIGN_IN_TEST_MARKER", ""), "visible");
    EXPECT_FALSE(env.contains("QORDA_GOOGLE_CLIENT_SECRET"));

    // The probe is ended first, so that its log and the files under its home folder are complete
    // when they are searched.
    ASSERT_TRUE(probe.finish());
    // Neither the log (standard error here) nor any file the program left (qorda.log, the
    // database) holds a secret of the sign-in.
    std::vector<std::pair<std::string, std::string>> texts{{"standard error", probe.standard_error()}};
    for (const auto& entry : std::filesystem::recursive_directory_iterator(probe.home()))
        if (entry.is_regular_file() && entry.path().filename() != "probe-stderr.log")
            texts.emplace_back(entry.path().string(), read_text(entry.path()));
    // The verifier, code and state exist for this run alone and were captured above, so the search
    // looks for the values this sign-in really used.
    for (const auto& [where, text] : texts)
        for (const std::string& secret : {kClientSecret, code, state, verifier, challenge, id_token})
            EXPECT_EQ(text.find(secret), std::string::npos) << "a secret reached " << where << ": " << secret;
}

TEST(GoogleSignIn, EachFailureHasItsTextAndEmitsNothing) {
    FakeSignIn google;
    ASSERT_NE(google.port(), 0);
    FakeBrowser browser;
    ProbeSession probe(google_env(browser, google), {}, ProbeStderr::Capture);
    struct Case {
        json scenario;
        // Error texts are compared by their start, which leaves room for further detail after
        // them.
        std::string outcome;  // an error text's start, or "event:" and the start of the payload
    };
    // The order matters at the end: the last case must be the one with the refresh token and user
    // details, because its event is checked after the loop. The 400 case carries a usable-looking
    // body to show that the status decides. An expiry offset of -120 fails and -30 passes, so the
    // allowed leeway lies between them.
    const Case cases[] = {
        {{{"token_body", "{}"}}, "Failed to decode Google token response: error decoding response body"},
        {{{"token_status", 400}, {"token_body", R"({"access_token":"x"})"}},
         "Google token endpoint responded with status 400 Bad Request"},
        {{{"header", {{"kid", nullptr}}}}, "ID token missing kid header"},
        {{{"header", {{"kid", "other"}}}}, "Unable to find matching Google signing key"},
        {{{"certs_body", "nope"}}, "Failed to parse Google certs: error decoding response body"},
        {{{"claims", {{"iss", "https://accounts.google.com/"}}}}, "Google ID token has unexpected issuer"},
        {{{"exp_offset", -120}}, "Failed to verify Google ID token; expired signature"},
        {{{"claims", {{"aud", "x"}}}}, "Failed to verify Google ID token; invalid audience"},
        {{{"sign", "hs256"}}, "Failed to verify Google ID token; invalid algorithm"},
        {{{"sign", "none"}}, "Failed to verify Google ID token; invalid algorithm"},
        {{{"sign", "tamper"}}, "Failed to verify Google ID token; invalid signature"},
        {{{"sign", "other_key"}}, "Failed to verify Google ID token; invalid signature"},
        // Passing variants: the leeway, a listed audience issued to us, an error status on a good
        // key set, a refresh token and the user's details.
        {{{"exp_offset", -30}}, "event:"},
        {{{"claims", {{"aud", json::array({"x", kClientId})}, {"azp", kClientId}}}}, "event:"},
        {{{"certs_status", 500}, {"refresh_token", "rt"}, {"claims", {{"email", "a@b.c"}, {"name", "A"}}}},
         R"(event:{"idToken":)"},
    };
    // The browser's records pile up over the loop, so the wait needs the running total: the third
    // case waits for three finished runs.
    std::size_t runs = 0;
    for (const Case& c : cases) {
        google.set(c.scenario);
        // Counts the key set requests so far. The server's log is not cleared between cases, so
        // only the difference says what this case did.
        const std::size_t certs_before = [&] {
            std::size_t n = 0;
            for (const json& r : google.requests()) n += r["path"] == "/oauth2/v3/certs";
            return n;
        }();
        const std::size_t events_before = probe.events().size();
        const std::string reply = probe.call(R"({"cmd":"start_google_sign_in","args":{}})", 90s);
        browser.wait_done(++runs);
        if (c.outcome.starts_with("event:")) {
            EXPECT_EQ(reply, R"({"ok":null})") << c.scenario.dump();
            ASSERT_EQ(probe.events().size(), events_before + 1) << c.scenario.dump();
            EXPECT_NE(probe.events().back().find("\"payload\":{\"idToken\":"), std::string::npos);
        } else {
            const std::string expected_start = R"({"err":")" + c.outcome;
            EXPECT_TRUE(reply.starts_with(expected_start)) << c.scenario.dump() << " -> " << reply;
            // A failed sign-in must not hand anything to the page; the error answer is its whole
            // result.
            EXPECT_EQ(probe.events().size(), events_before) << c.scenario.dump();
        }
        if (c.outcome == "ID token missing kid header") {
            std::size_t certs_after = 0;
            for (const json& r : google.requests()) certs_after += r["path"] == "/oauth2/v3/certs";
            EXPECT_EQ(certs_after, certs_before) << "the key set is not fetched without a kid";
        }
    }
    // All cases share one probe, so the newest event belongs to the last case.
    const std::string last = probe.events().back();
    EXPECT_NE(
        last.find(
            R"("accessToken":"at","refreshToken":"rt","expiresIn":3599,"tokenType":"Bearer","user":{"sub":"123","email":"a@b.c","name":"A","picture":null}})"),
        std::string::npos)
        << last;
    ASSERT_TRUE(probe.finish());
    EXPECT_EQ(probe.standard_error().find(kClientSecret), std::string::npos);
}

TEST(GoogleSignIn, ACertificateThatIsNotTrustedFailsTheTokenRequest) {
    TempDir dir;
    auto made =
        qorda::testing::run_process("/usr/bin/openssl",
                                    {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                                     (dir / "key.pem").string(), "-out", (dir / "cert.pem").string(), "-subj",
                                     "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-days", "1"},
                                    {}, 60s);
    ASSERT_EQ(made.exit_code, 0) << made.err;
    // Two servers run side by side: the plain one serves the authorization page and the keys, the
    // TLS one gets the token request.
    FakeSignIn google;
    FakeSignIn tls(dir / "cert.pem", dir / "key.pem");
    ASSERT_NE(google.port(), 0);
    ASSERT_NE(tls.port(), 0);
    FakeBrowser browser;
    ProbeSession probe(google_env(browser, google, tls.url("https", "/token")));
    const std::string reply = probe.call(R"({"cmd":"start_google_sign_in","args":{}})", 90s);
    EXPECT_TRUE(reply.starts_with(R"({"err":"Failed to request Google tokens: )")) << reply;
    EXPECT_TRUE(tls.requests().empty());  // nothing was sent over the untrusted connection
    browser.wait_done(1);
    EXPECT_TRUE(probe.finish());
    EXPECT_TRUE(probe.events().empty());
}

TEST(EnterpriseSignIn, OpensTheGatewayAnswersStrayRequestsAndEmitsTheTokens) {
    FakeSignIn gateway;
    ASSERT_NE(gateway.port(), 0);
    FakeBrowser browser;
    // The browser script makes these four requests, in this order, before it follows the real
    // callback.
    browser.plan({{"before", {"empty", "favicon", "wrong_state", "no_refresh"}}});
    ProbeSession probe(browser.env(), {}, ProbeStderr::Capture);
    // The address ends in a slash, and the program appends its path as it is. That is why the
    // pattern below expects two slashes before "auth".
    const std::string base = gateway.url("http", "/");

    ASSERT_EQ(probe.call(R"({"cmd":"start_enterprise_oidc_sign_in","args":{"gatewayUrl":")" + base +
                             R"(","providerId":"acme sso"}})",
                         90s),
              R"({"ok":null})");
    browser.wait_done(1);
    auto opened = browser.opened();
    ASSERT_EQ(opened.size(), 1u);
    const std::string url = opened[0]["argv"][1];
    std::smatch m;
    // The space in "acme sso" has to arrive as a plus sign, form-encoded. The groups give the
    // callback port and the state.
    ASSERT_TRUE(std::regex_match(url, m,
                                 std::regex("http://127\\.0\\.0\\.1:" + std::to_string(gateway.port()) +
                                            "//auth/oidc/authorize\\?provider_id=acme\\+sso&local_port=(\\d+)"
                                            "&state=([A-Za-z0-9_-]{43})")))
        << url;
    const std::string port = m[1], state = m[2];

    EXPECT_EQ(browser.step_answer("empty"), "");
    EXPECT_EQ(browser.step_answer("favicon"), answer(404, "Not Found", "Not found"));
    EXPECT_EQ(browser.step_answer("wrong_state"), answer(400, "Bad Request", "Invalid sign-in request"));
    // A request without a refresh token gets the same answer as one with a wrong state. Neither
    // ends the wait, since the proper callback after them still succeeds.
    EXPECT_EQ(browser.step_answer("no_refresh"), answer(400, "Bad Request", "Invalid sign-in request"));
    EXPECT_EQ(browser.step_answer("callback"), answer(200, "OK", kPage));
    ASSERT_EQ(probe.events().size(), 1u);
    // The state is handed on to the page, and fields the callback did not carry become empty
    // strings, unlike the nulls of the other sign-in.
    EXPECT_EQ(probe.events()[0],
              R"({"event":"qorda:enterprise-oidc-auth","payload":{"token":"t","refreshToken":"r","state":")" +
                  state + R"(","authId":"","email":""}})");
    EXPECT_TRUE(port_refuses(std::stoi(port)));

    // A gateway that is not http(s) is refused before anything is bound or opened.
    EXPECT_EQ(
        probe.call(
            R"({"cmd":"start_enterprise_oidc_sign_in","args":{"gatewayUrl":"file:///x","providerId":"p"}})"),
        R"({"err":"Invalid OIDC gateway URL: URL scheme is not allowed: file"})");
    // A missing argument must be reported by its name, so the answer is searched for "gatewayUrl".
    EXPECT_EQ(probe.call(R"({"cmd":"start_enterprise_oidc_sign_in","args":{"providerId":"p"}})")
                      .find("gatewayUrl") != std::string::npos,
              true);
    ASSERT_TRUE(probe.finish());
    // Still the one run from the successful sign-in, so neither refused call opened a browser.
    EXPECT_EQ(browser.opened().size(), 1u);
    EXPECT_EQ(probe.standard_error().find(state), std::string::npos);
}

}  // namespace
