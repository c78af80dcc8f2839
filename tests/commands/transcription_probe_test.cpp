// The transcription services' commands as the page sees them, through qorda-probe, against scripted
// local servers: Groq (with one real-time hedge and one real-time retry), the relay, the model
// list, the Claude request and its token, and the installer download with its signature check.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "utils/base64.hpp"

#include "../support/fake_http.hpp"
#include "../support/probe_session.hpp"
#include "../support/signing_key.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using qorda::testing::FakeHttp;
using qorda::testing::TempDir;

const fs::path kProbe = fs::path(QORDA_BINARY_DIR) / "qorda-probe";

struct ProbeRun {
    std::vector<json> answers;
    std::string err;
    std::chrono::milliseconds took{};
};

// One probe process over `requests`, its HOME (and temporary folder) in `dir`/home.
ProbeRun probe(const TempDir& dir, const std::vector<json>& requests,
               std::map<std::string, std::optional<std::string>> env = {}) {
    std::vector<std::string> lines;
    for (const json& r : requests) lines.push_back(r.dump());
    env.emplace("TMPDIR", (dir / "home").string());
    const auto start = std::chrono::steady_clock::now();
    auto r = qorda::testing::run_probe_once(dir / "home", lines, env);
    ProbeRun run;
    run.took =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    for (const std::string& line : qorda::testing::split_lines(r.out))
        if (!line.empty()) run.answers.push_back(json::parse(line));
    run.err = r.err;
    return run;
}

json cmd(std::string name, json args) { return {{"cmd", std::move(name)}, {"args", std::move(args)}}; }
json ok(json v) { return {{"ok", std::move(v)}}; }
json err(std::string text) { return {{"err", std::move(text)}}; }

std::string pcm_base64(std::size_t samples) {
    std::string bytes(samples * 2, '\0');
    for (std::size_t i = 0; i < samples; ++i) bytes[2 * i + 1] = static_cast<char>((i / 40) % 16);
    return qorda::base64::encode(bytes);
}

json stt(std::string key = "gsk_1") {
    return cmd("groq_stt_with_timing", {{"apiKey", key},
                                        {"model", "whisper-large-v3-turbo"},
                                        {"audioBase64", pcm_base64(8000)},
                                        {"sampleRate", 16000},
                                        {"language", nullptr}});
}

const std::string kStt = "/openai/v1/audio/transcriptions";
json answer(int status, std::string body, int delay_ms = 0) {
    return {{"status", status}, {"body", std::move(body)}, {"delay_ms", delay_ms}};
}

TEST(TranscriptionProbe, GroqAnswersTheTextAndTimingsOrItsErrorCodes) {
    FakeHttp server({{kStt,
                      {answer(200, R"({"text":"dictated"})"), answer(200, R"({"text":"dictated"})"),
                       answer(401, "{}"), answer(413, "{}"), answer(500, "{}")}}});
    TempDir dir;
    fs::create_directories(dir / "home");
    // The answer line as the page gets it, keys in the record's order.
    auto raw = qorda::testing::run_process(
        "/bin/sh", {"-c", "printf '%s\\n' \"$1\" | exec \"$0\"", kProbe.string(), stt().dump()},
        {{"HOME", (dir / "home").string()},
         {"XDG_DATA_HOME", (dir / "home/.local/share").string()},
         {"QORDA_GROQ_BASE_URL", server.url()}},
        60s);
    EXPECT_NE(raw.out.find(R"({"ok":{"transcript":"dictated","buildBodyMs":)"), std::string::npos) << raw.out;
    for (const char* k :
         {"\"uploadMs\":", "\"processingMs\":", "\"readResponseMs\":", "\"totalMs\":", "\"audioSizeBytes\":"})
        EXPECT_NE(raw.out.find(k), std::string::npos) << k;
    auto run = probe(dir, {stt(), stt(), stt(), stt(), cmd("groq_stt_with_timing", {{"apiKey", "k"}})},
                     {{"QORDA_GROQ_BASE_URL", server.url()}});
    ASSERT_EQ(run.answers.size(), 5u) << run.err;
    const json& timing = run.answers[0]["ok"];
    EXPECT_EQ(timing["transcript"], "dictated");
    EXPECT_EQ(timing.size(), 7u);
    EXPECT_GT(timing["audioSizeBytes"].get<std::uint64_t>(), 500u);
    EXPECT_EQ(run.answers[1], err("[STT-20] Invalid API key"));
    EXPECT_EQ(run.answers[2], err("[STT-21] Audio too large"));
    EXPECT_EQ(run.answers[3], err("[STT-30] Groq server error"));
    EXPECT_EQ(run.answers[4], err("invalid args `model` for command `groq_stt_with_timing`: command "
                                  "groq_stt_with_timing missing required key model"));
}

// Real time: the Groq default of 5 s before the cold attempt.
TEST(TranscriptionProbe, AWarmAttemptStalledPastFiveSecondsLosesToTheColdOne) {
    FakeHttp server({{kStt, {answer(200, R"({"text":"warm"})", 9000), answer(200, R"({"text":"cold"})")}}});
    TempDir dir;
    auto run = probe(dir, {stt()}, {{"QORDA_GROQ_BASE_URL", server.url()}});
    ASSERT_EQ(run.answers.size(), 1u) << run.err;
    EXPECT_EQ(run.answers[0]["ok"]["transcript"], "cold") << run.answers[0].dump();
    EXPECT_GE(run.answers[0]["ok"]["uploadMs"].get<std::uint64_t>(), 5000u);
    EXPECT_NE(run.err.find("[STT-HEDGE] warm >5s, firing cold attempt in parallel"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("[STT-HEDGE] cold attempt won the race"), std::string::npos);
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_GE(seen[1].arrived - seen[0].arrived, 4.9);
}

// Real time: "try again in 7.66s" waits 8160 ms, then retries once.
TEST(TranscriptionProbe, ARateLimitWithAHintIsRetriedOnceAfterTheHint) {
    const std::string limited =
        R"({"error":{"message":"Rate limit reached for model. Please try again in 7.66s.","code":"rate_limit_exceeded"}})";
    FakeHttp server({{kStt, {answer(429, limited), answer(429, limited)}}});
    TempDir dir;
    auto run = probe(dir, {stt()}, {{"QORDA_GROQ_BASE_URL", server.url()}});
    ASSERT_EQ(run.answers.size(), 1u) << run.err;
    EXPECT_EQ(run.answers[0], err("[STT-22] Rate limited (after auto-retry)"));
    EXPECT_NE(run.err.find(
                  "[STT-22-RETRY] 429 on STT; Groq says retry in 7.66s, sleeping 8160ms then retrying once"),
              std::string::npos)
        << run.err;
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_GE(seen[1].arrived - seen[0].arrived, 8.1);
}

TEST(TranscriptionProbe, TheRelayAnswersEveryStatusAndRefusesWhatHttpCannotCarry) {
    FakeHttp server({{"/chat", {answer(200, R"({"a":1})"), answer(500, "boom"), answer(404, "")}},
                     {"/warm", {{{"status", 405}}}},
                     {"/fresh", {answer(200, "f")}},
                     {"/stall", {{{"stall", true}}}}});
    TempDir dir;
    json post =
        cmd("hedge_post_json", {{"url", server.url("/chat")},
                                {"headers", {{"Content-Type", "application/json"}, {"X-Api-Key", "k"}}},
                                {"body", R"({"q":"é"})"}});
    auto run = probe(
        dir,
        {
            cmd("hedge_warm_connection", {{"url", server.url("/warm")}}),
            post,
            post,
            cmd("hedge_post_json", {{"url", server.url("/chat")},
                                    {"headers", json::object()},
                                    {"body", "x"},
                                    {"fresh", nullptr}}),
            cmd("hedge_post_json",
                {{"url", server.url("/fresh")}, {"headers", json::object()}, {"body", ""}, {"fresh", true}}),
            cmd("hedge_post_json",
                {{"url", server.url("/fresh")}, {"headers", json::object()}, {"body", ""}, {"fresh", true}}),
            cmd("hedge_post_json",
                {{"url", "file:///etc/passwd"}, {"headers", json::object()}, {"body", ""}}),
            cmd("hedge_post_json",
                {{"url", server.url("/chat")}, {"headers", {{"X-Evil", "a\nInjected: 1"}}}, {"body", ""}}),
            cmd("hedge_post_json", {{"url", server.url("/chat")}, {"headers", {{"X-Num", 5}}}, {"body", ""}}),
            cmd("hedge_warm_connection", {{"url", "not a url"}}),
            cmd("hedge_post_json",
                {{"url", server.url("/stall")}, {"headers", json::object()}, {"body", ""}}),
        },
        {{"QORDA_GROQ_BASE_URL", server.url()}});
    ASSERT_EQ(run.answers.size(), 11u) << run.err;
    EXPECT_EQ(run.answers[0], ok(nullptr));
    EXPECT_EQ(run.answers[1], ok({{"status", 200}, {"body", R"({"a":1})"}}));
    EXPECT_EQ(run.answers[2], ok({{"status", 500}, {"body", "boom"}}));
    EXPECT_EQ(run.answers[3], ok({{"status", 404}, {"body", ""}}));
    EXPECT_EQ(run.answers[4], ok({{"status", 200}, {"body", "f"}}));
    EXPECT_EQ(run.answers[5], ok({{"status", 200}, {"body", "f"}}));
    const std::string file = run.answers[6].value("err", "");
    EXPECT_TRUE(file.starts_with("network error: ")) << run.answers[6].dump();
    const std::string header = run.answers[7].value("err", "");
    EXPECT_TRUE(header.starts_with("network error: ")) << run.answers[7].dump();
    EXPECT_EQ(run.answers[8], err("invalid args `headers` for command `hedge_post_json`: invalid type: "
                                  "integer `5`, expected a string"));
    EXPECT_TRUE(run.answers[9].value("err", "").starts_with("network error: ")) << run.answers[9].dump();
    const std::string stalled = run.answers[10].value("err", "");
    EXPECT_TRUE(stalled.starts_with("network error: ") && stalled.find("timed out") != std::string::npos)
        << stalled;

    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 7u);  // nothing was sent for the refused requests
    EXPECT_EQ(seen[0].method, "HEAD");
    EXPECT_EQ(seen[1].body, R"({"q":"é"})");
    EXPECT_EQ(*seen[1].header("Content-Type"), "application/json");
    EXPECT_EQ(*seen[1].header("X-Api-Key"), "k");
    EXPECT_EQ(seen[3].header("Content-Type"), nullptr);
    // The warmed connection is the one the relay uses; fresh calls open their own.
    EXPECT_EQ(seen[0].conn, seen[1].conn);
    EXPECT_EQ(seen[1].conn, seen[3].conn);
    EXPECT_NE(seen[4].conn, seen[5].conn);
}

TEST(TranscriptionProbe, ModelListAnswersIdsInOrder) {
    FakeHttp server({{"/openai/v1/models",
                      {answer(200, R"({"data":[{"id":"a","created":1},{"id":"b"}]})"), answer(401, "{}")}}});
    TempDir dir;
    auto run =
        probe(dir, {cmd("fetch_groq_models", {{"apiKey", "k"}}), cmd("fetch_groq_models", {{"apiKey", ""}})},
              {{"QORDA_GROQ_BASE_URL", server.url()}});
    ASSERT_EQ(run.answers.size(), 2u) << run.err;
    EXPECT_EQ(run.answers[0], ok({"a", "b"}));
    EXPECT_EQ(run.answers[1], err("HTTP 401 Unauthorized"));
}

TEST(TranscriptionProbe, ClaudeRequestSendsTheTokenAndASortedBody) {
    FakeHttp server({{"/v1/messages",
                      {answer(200, "not json, passed on"), answer(201, R"({"id":"m"})"),
                       answer(401, R"({"error":"expired"})")}}});
    TempDir dir;
    qorda::testing::write_text(dir / "home/.claude/.credentials.json",
                               R"({"claudeAiOauth":{"accessToken":"sk-ant-oat-secret","x":1}})");
    json args = {
        {"model", "claude-x"}, {"maxTokens", 1024}, {"messages", {{{"role", "user"}, {"content", "hi"}}}}};
    json with_system = args;
    with_system["system"] = "";
    auto run = probe(dir,
                     {cmd("claude_oauth_request", {{"args", args}}),
                      cmd("claude_oauth_request", {{"args", with_system}}),
                      cmd("claude_oauth_request", {{"args", args}}),
                      cmd("read_claude_oauth_token", json::object()),
                      {{"cmd", "read_claude_oauth_token"}, {"window", "pill-overlay"}}},
                     {{"QORDA_ANTHROPIC_BASE_URL", server.url()}});
    ASSERT_EQ(run.answers.size(), 5u) << run.err;
    EXPECT_EQ(run.answers[0], ok("not json, passed on"));
    EXPECT_EQ(run.answers[1], err(R"(201 {"id":"m"})"));
    EXPECT_EQ(run.answers[2], err(R"(401 {"error":"expired"})"));
    EXPECT_EQ(run.answers[3], ok("sk-ant-oat-secret"));
    EXPECT_EQ(run.answers[4], err("read_claude_oauth_token is only available to the main window"));
    EXPECT_EQ(run.err.find("sk-ant-oat-secret"), std::string::npos) << "the token reached the log";
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 3u);
    std::vector<std::pair<std::string, std::string>> ours;
    for (const auto& h : seen[0].headers)
        if (h.first != "Host" && h.first != "Accept" && h.first != "Content-Length") ours.push_back(h);
    EXPECT_EQ(ours,
              (std::vector<std::pair<std::string, std::string>>{{"Authorization", "Bearer sk-ant-oat-secret"},
                                                                {"anthropic-version", "2023-06-01"},
                                                                {"anthropic-beta", "oauth-2025-04-20"},
                                                                {"Content-Type", "application/json"}}));
    EXPECT_EQ(seen[0].body,
              R"({"max_tokens":1024,"messages":[{"content":"hi","role":"user"}],"model":"claude-x"})");
    EXPECT_EQ(
        seen[1].body,
        R"({"max_tokens":1024,"messages":[{"content":"hi","role":"user"}],"model":"claude-x","system":""})");
}

TEST(TranscriptionProbe, ClaudeTokenReadingSaysWhatIsWrong) {
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {std::nullopt,
         "Claude Code credentials not found. Sign in with Claude Code first (run `claude` in a terminal)."},
        {"{not json", "Failed to parse credentials file: "},
        {R"({"claudeAiOauth":{"accessToken":5}})", "No Claude OAuth access token found in credentials file"},
        {R"({"claudeAiOauth":{}})", "No Claude OAuth access token found in credentials file"},
        {"[1]", "No Claude OAuth access token found in credentials file"},
        {"{\"claudeAiOauth\":{\"accessToken\":\"\xff\"}}", "Failed to read credentials file: "},
    };
    for (const auto& [content, want] : cases) {
        TempDir dir;
        if (content) qorda::testing::write_text(dir / "home/.claude/.credentials.json", *content);
        auto run =
            probe(dir, {cmd("read_claude_oauth_token", json::object()),
                        cmd("claude_oauth_request",
                            {{"args", {{"model", "m"}, {"maxTokens", 1}, {"messages", json::array()}}}})});
        ASSERT_EQ(run.answers.size(), 2u) << run.err;
        for (const json& a : run.answers) EXPECT_TRUE(a.value("err", "").starts_with(want)) << a.dump();
    }
}

// ---- installer ----------------------------------------------------------------------------------

using qorda::testing::SigningKey;

TEST(TranscriptionProbe, InstallerKeepsAndOpensOnlyASignedPackage) {
    SigningKey key, other;
    const std::string package = "xar!" + std::string(5000, 'p');
    FakeHttp server({{"/dl/Qorda-1.2.pkg", {answer(200, package)}},
                     {"/dl/Qorda-1.2.pkg.sig", {answer(200, key.sign_base64(package) + "\n")}},
                     {"/dl/forged.pkg", {answer(200, package)}},
                     {"/dl/forged.pkg.sig", {answer(200, other.sign_base64(package))}},
                     {"/dl/unsigned.pkg", {answer(200, package)}},
                     {"/dl/missing.pkg", {answer(404, "")}},
                     {"/dl/", {answer(200, package)}},
                     {"/dl/.sig", {answer(200, key.sign_base64(package))}}});
    TempDir dir;
    fs::create_directories(dir / "bin");
    qorda::testing::write_text(dir / "bin/xdg-open", "#!/bin/sh\necho \"$1\" >> \"$OPENED\"\n");
    fs::permissions(dir / "bin/xdg-open", fs::perms::owner_all);
    qorda::testing::write_text(dir / "home/forged.pkg", "left by an earlier call");
    auto install = [&](const std::string& path) {
        return cmd("download_and_open_mac_installer", {{"url", server.url(path)}});
    };
    auto run = probe(dir,
                     {install("/dl/Qorda-1.2.pkg"), install("/dl/forged.pkg"), install("/dl/unsigned.pkg"),
                      install("/dl/missing.pkg"), install("/dl/")},
                     {{"QORDA_INSTALLER_PUBLIC_KEY", key.public_base64()},
                      {"PATH", (dir / "bin").string() + ":" + std::getenv("PATH")},
                      {"OPENED", (dir / "opened.txt").string()}});
    ASSERT_EQ(run.answers.size(), 5u) << run.err;
    EXPECT_EQ(run.answers[0], ok(nullptr));
    EXPECT_EQ(
        run.answers[1],
        err("Installer signature check failed: the signature does not match; the package was not opened"));
    EXPECT_EQ(
        run.answers[2],
        err("Installer signature could not be downloaded: HTTP 404 Not Found; the package was not opened"));
    EXPECT_EQ(run.answers[3], err("Download failed with status 404 Not Found"));
    EXPECT_EQ(run.answers[4], ok(nullptr));
    EXPECT_EQ(qorda::testing::read_text(dir / "home/Qorda-1.2.pkg"), package);
    EXPECT_EQ(qorda::testing::read_text(dir / "home/QordaUpdate.pkg"), package);
    for (const char* gone : {"forged.pkg", "unsigned.pkg", "missing.pkg"})
        EXPECT_FALSE(fs::exists(dir / "home" / gone)) << gone;
    // The opener runs detached; wait for both hand-offs.
    std::string opened;
    for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;) {
        opened = qorda::testing::read_text(dir / "opened.txt");
        if (std::count(opened.begin(), opened.end(), '\n') >= 2) break;
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(opened,
              (dir / "home/Qorda-1.2.pkg").string() + "\n" + (dir / "home/QordaUpdate.pkg").string() + "\n");

    TempDir no_key;
    auto refused = probe(no_key, {install("/dl/Qorda-1.2.pkg")});
    ASSERT_EQ(refused.answers.size(), 1u);
    EXPECT_TRUE(refused.answers[0].value("err", "").starts_with("Installer packages cannot be verified"))
        << refused.answers[0].dump();
}

}  // namespace
