// Groq transcription against a scripted local server, with the hedge delay and the retry sleep
// injected so the races run in well under a second; plus the upload helpers and the model list.
#include "system/groq.hpp"

#include <gtest/gtest.h>

#include "../support/captured_log.hpp"
#include "../support/fake_http.hpp"
#include "utils/base64.hpp"

namespace qorda::groq {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::CapturedLog;
using testing::FakeHttp;

TEST(GroqHelpers, RetryHintsAreReadOnlyFromThePhrase) {
    const std::pair<std::string, std::optional<double>> cases[] = {
        {"Rate limit reached. Please try again in 7.66s. Need more?", 7.66},
        {"try again in 1m23.5s", 83.5},
        {"try again in 1m2s.", 62},
        {"try again in 250ms", std::nullopt},
        {"try again in 2h1m3s", std::nullopt},
        {"try again in a while", std::nullopt},
        {"try again in 12", std::nullopt},
        {"Try again in 5s", std::nullopt},
        {"please retry after 5s", std::nullopt},
        {"try again in  4.5 s", 4.5},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(parse_retry_after_hint(text), want) << text;
}

TEST(GroqHelpers, SamplesAndChunks) {
    EXPECT_EQ(extract_first_channel_pcm16(std::string("\x01\x00\xff\xff\x07", 5), 2),
              (std::vector<std::int16_t>{1, -1}));
    EXPECT_EQ(extract_first_channel_pcm16(std::string("\x02\x01\x09\x09\x00\x80\x09", 7), 4),
              (std::vector<std::int16_t>{0x0102}));

    auto [tx, rx] = one_shot<http::Instant>();
    auto stream = stream_upload_chunks(std::string(200'000, 'x'), std::move(tx));
    std::vector<std::size_t> sizes;
    int polls = 0;
    for (;;) {
        ++polls;
        BodyFrame f = poll_upload_body_frame(stream);
        if (std::holds_alternative<EndOfBody>(f)) break;
        sizes.push_back(std::get<DataFrame>(f).bytes.size());
        EXPECT_FALSE(rx.try_take().has_value());
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{65536, 65536, 65536, 3392}));
    EXPECT_EQ(polls, 5);
    EXPECT_TRUE(rx.try_take().has_value());
    EXPECT_TRUE(std::holds_alternative<EndOfBody>(poll_upload_body_frame(stream)));

    auto [tx2, rx2] = one_shot<http::Instant>();
    {
        auto dropped = stream_upload_chunks("abc", std::move(tx2));
        (void)dropped.next();
    }
    EXPECT_TRUE(rx2.closed());
    EXPECT_FALSE(rx2.try_take().has_value());

    auto [tx3, rx3] = one_shot<http::Instant>();
    auto empty = stream_upload_chunks("", std::move(tx3));
    EXPECT_TRUE(std::holds_alternative<EndOfBody>(poll_upload_body_frame(empty)));
    EXPECT_TRUE(rx3.try_take().has_value());
}

TEST(GroqHelpers, MultipartBodyIsExact) {
    auto b = build_multipart_body("OGG", "whisper", std::nullopt, "", "B");
    EXPECT_EQ(b.content_type, "multipart/form-data; boundary=B");
    EXPECT_EQ(b.bytes,
              "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"audio.ogg\"\r\nContent-Type: "
              "audio/ogg\r\n\r\nOGG\r\n"
              "--B\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\nwhisper\r\n"
              "--B\r\nContent-Disposition: form-data; name=\"language\"\r\n\r\nen\r\n"
              "--B\r\nContent-Disposition: form-data; name=\"prompt\"\r\n\r\n\r\n"
              "--B--\r\n");
    EXPECT_EQ(build_multipart_body("", "m", "", std::nullopt, "B").bytes.find("prompt"), std::string::npos);
}

std::string pcm_base64(std::size_t samples) {
    std::string bytes(samples * 2, '\0');
    for (std::size_t i = 0; i < samples; ++i) bytes[2 * i] = static_cast<char>(i % 97);
    return base64::encode(bytes);
}

struct Run {
    std::expected<GroqTranscriptionTiming, std::string> result;
    std::vector<std::chrono::milliseconds> sleeps;
};

TranscriptionArgs one_second() {
    return {"gsk_test", "whisper-large-v3", pcm_base64(16000), 16000, std::nullopt, std::nullopt};
}

Run transcribe(const FakeHttp& server, TranscriptionArgs args = one_second()) {
    Run run;
    UploadTuning t;
    t.hedge_after = 400ms;
    t.sleep = [&](std::chrono::milliseconds d) { run.sleeps.push_back(d); };
    t.base_url = server.url();
    t.warm = *http::Client::create(http::default_client_config());
    t.cold = *http::Client::create(http::cold_client_config());
    run.result = groq_stt_with_timing(args, std::move(t));
    return run;
}

const std::string kPath = "/openai/v1/audio/transcriptions";
json answer(int status, std::string body, int delay_ms = 0) {
    return {{"status", status}, {"body", std::move(body)}, {"delay_ms", delay_ms}};
}

TEST(GroqTranscription, UploadsTheFormInOrderAndAnswersTheTimings) {
    FakeHttp server({{kPath, {answer(200, R"({"text":"hello world","x_groq":{}})")}}});
    CapturedLog log;
    auto args = one_second();
    args.prompt = "Names: Qorda";
    auto run = transcribe(server, args);
    ASSERT_TRUE(run.result.has_value()) << run.result.error();
    EXPECT_EQ(run.result->transcript, "hello world");
    EXPECT_GT(run.result->audio_size_bytes, 1000u);
    EXPECT_GE(run.result->total_ms, run.result->upload_ms);
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);  // answered before the hedge: no cold attempt
    const auto& r = seen[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(*r.header("Authorization"), "Bearer gsk_test");
    EXPECT_EQ(*r.header("Content-Length"), std::to_string(r.body.size()));
    const std::string ct = *r.header("Content-Type");
    ASSERT_TRUE(ct.starts_with("multipart/form-data; boundary=----QordaBoundary")) << ct;
    const std::string boundary = ct.substr(ct.find('=') + 1);
    std::vector<std::string> names;
    const std::string key = "form-data; name=\"";
    for (std::size_t at = 0; (at = r.body.find(key, at)) != std::string::npos; at += key.size())
        names.push_back(r.body.substr(at + key.size(), r.body.find('"', at + key.size()) - at - key.size()));
    EXPECT_EQ(names, (std::vector<std::string>{"file", "model", "language", "prompt"}));
    EXPECT_NE(r.body.find("name=\"language\"\r\n\r\nen\r\n"), std::string::npos);
    EXPECT_NE(r.body.find("name=\"prompt\"\r\n\r\nNames: Qorda\r\n--" + boundary + "--\r\n"),
              std::string::npos);
    const std::size_t ogg_at = r.body.find("\r\n\r\nOggS") + 4;
    const std::size_t ogg_end = r.body.find("\r\n--" + boundary, ogg_at);
    EXPECT_EQ(ogg_end - ogg_at, run.result->audio_size_bytes);
    EXPECT_TRUE(r.body.ends_with("--" + boundary + "--\r\n"));
    EXPECT_FALSE(log.has("[STT-HEDGE]"));
    EXPECT_TRUE(log.has("[Groq STT Timing] build="));
}

TEST(GroqTranscription, HedgesASlowWarmAttemptWithAColdOne) {
    struct Case {
        std::string name;
        std::vector<json> answers;  // the warm attempt's, then the cold attempt's
        std::string result;         // transcript, or the error text
        std::vector<std::string> logged;
    };
    const json drop = {{"drop", true}};
    const Case cases[] = {
        {"cold wins",
         {answer(200, R"({"text":"warm"})", 3000), answer(200, R"({"text":"cold"})")},
         "cold",
         {"[STT-HEDGE] warm >5s, firing cold attempt in parallel", "[STT-HEDGE] cold attempt won the race"}},
        {"warm wins after the hedge",
         {answer(200, R"({"text":"warm"})", 700), answer(200, R"({"text":"cold"})", 5000)},
         "warm",
         {"[STT-HEDGE] warm >5s, firing cold attempt in parallel"}},
        {"warm errors early",
         {drop, answer(200, R"({"text":"cold"})")},
         "cold",
         {"[STT-13] warm attempt errored before hedge (", "[STT-HEDGE] cold attempt won the race"}},
        {"both fail early",
         {drop, drop},
         "[STT-14] Network error",
         {"[STT-14] both warm and cold attempts failed: warm="}},
        {"warm fails after the hedge, then cold",
         {json{{"delay_ms", 700}, {"drop", true}}, json{{"delay_ms", 1500}, {"drop", true}}},
         "[STT-15] Network error",
         {"[STT-15] hedged: warm errored, cold failed: "}},
        {"cold fails first, then warm",
         {json{{"delay_ms", 1500}, {"drop", true}}, drop},
         "[STT-16] Network error",
         {"[STT-16] hedged: cold errored, warm failed: "}},
    };
    for (const Case& c : cases) {
        FakeHttp server({{kPath, json(c.answers)}});
        CapturedLog log;
        auto run = transcribe(server);
        if (c.result.starts_with("[STT-")) {
            ASSERT_FALSE(run.result.has_value()) << c.name;
            EXPECT_EQ(run.result.error(), c.result) << c.name;
        } else {
            ASSERT_TRUE(run.result.has_value()) << c.name << ": " << run.result.error();
            EXPECT_EQ(run.result->transcript, c.result) << c.name;
            if (c.result == "cold" && c.answers[0].contains("delay_ms"))
                EXPECT_GE(run.result->upload_ms, 400u) << c.name;
        }
        for (const std::string& line : c.logged) EXPECT_TRUE(log.has(line)) << c.name << ": " << line;
        EXPECT_EQ(server.requests().size(), 2u) << c.name;
    }
}

TEST(GroqTranscription, RetriesOnceAfterARateLimitWithAHint) {
    const std::string hint = R"({"error":{"message":"Rate limit reached. Please try again in 7.66s."}})";
    struct Case {
        std::vector<json> answers;
        std::string result;
        std::vector<std::chrono::milliseconds> sleeps;
        std::size_t requests;
    };
    const Case cases[] = {
        {{answer(429, hint), answer(200, R"({"text":"after"})")}, "after", {8160ms}, 2},
        {{answer(429, hint), answer(429, hint)}, "[STT-22] Rate limited (after auto-retry)", {8160ms}, 2},
        {{answer(429, hint), answer(500, "down")},
         "[STT-30] Groq server error (after auto-retry)",
         {8160ms},
         2},
        {{answer(429, "Please try again in 1m2s")}, "[STT-22] Rate limited", {}, 1},
        {{answer(429, "slow down")}, "[STT-22] Rate limited", {}, 1},
        {{answer(429, "try again in 0s")}, "[STT-22] Rate limited", {}, 1},
    };
    for (const Case& c : cases) {
        FakeHttp server({{kPath, json(c.answers)}});
        auto run = transcribe(server);
        if (c.result.starts_with("[STT-")) {
            ASSERT_FALSE(run.result.has_value()) << c.result;
            EXPECT_EQ(run.result.error(), c.result);
        } else {
            ASSERT_TRUE(run.result.has_value()) << run.result.error();
            EXPECT_EQ(run.result->transcript, c.result);
        }
        EXPECT_EQ(run.sleeps, c.sleeps) << c.result;
        EXPECT_EQ(server.requests().size(), c.requests) << c.result;
    }
}

TEST(GroqTranscription, StatusesAndAnswersMapToTheirCodes) {
    const std::pair<json, std::string> cases[] = {
        {answer(401, R"({"error":"bad key"})"), "[STT-20] Invalid API key"},
        {answer(413, "too big"), "[STT-21] Audio too large"},
        {answer(500, "oops"), "[STT-30] Groq server error"},
        {answer(503, ""), "[STT-30] Groq server error"},
        {answer(404, "no"), "[STT-29] Unexpected response"},
        {answer(204, ""), "[STT-29] Unexpected response"},
        {answer(200, "<html>not json</html>"), "[STT-14] Invalid response from Groq"},
        {answer(200, R"({"segments":[]})"), ""},
        {answer(200, R"({"text":5})"), ""},
    };
    for (const auto& [a, want] : cases) {
        FakeHttp server({{kPath, {a}}});
        CapturedLog log;
        auto run = transcribe(server);
        if (want.empty()) {
            ASSERT_TRUE(run.result.has_value()) << a.dump();
            EXPECT_EQ(run.result->transcript, "");
        } else {
            ASSERT_FALSE(run.result.has_value()) << a.dump();
            EXPECT_EQ(run.result.error(), want);
        }
    }
    FakeHttp server({{kPath, {answer(401, R"({"error":"bad key"})")}}});
    CapturedLog log;
    (void)transcribe(server);
    EXPECT_TRUE(log.has("[STT-20] HTTP 401 \xE2\x80\x94 {\"error\":\"bad key\"}"));
}

TEST(GroqTranscription, BadInputIsRefusedBeforeAnyUpload) {
    FakeHttp server({{kPath, {answer(200, R"({"text":"x"})")}}});
    auto with = [](auto change) {
        TranscriptionArgs a = one_second();
        change(a);
        return a;
    };
    const std::pair<TranscriptionArgs, std::string> cases[] = {
        {with([](auto& a) { a.audio_base64 = "AAA*"; }), "[STT-01] Failed to decode audio"},
        {with([](auto& a) { a.audio_base64 = "AAA"; }), "[STT-01] Failed to decode audio"},
        {with([](auto& a) { a.sample_rate = 44100; }), "[STT-02] Unsupported sample rate: 44100"},
        {with([](auto& a) { a.api_key = "gsk\r\nX-Injected: 1"; }), "[STT-20] Invalid API key"},
    };
    for (const auto& [args, want] : cases) {
        auto run = transcribe(server, args);
        ASSERT_FALSE(run.result.has_value()) << want;
        EXPECT_EQ(run.result.error(), want);
    }
    EXPECT_TRUE(server.requests().empty());
    // An odd last byte is dropped, and an empty recording is still encoded and sent.
    for (const char* audio : {"\x01\x02\x03", ""}) {
        auto run = transcribe(server, with([&](auto& a) {
                                  a.audio_base64 = base64::encode(audio);
                                  a.sample_rate = 48000;
                              }));
        ASSERT_TRUE(run.result.has_value()) << run.result.error();
        EXPECT_EQ(run.result->transcript, "x");
    }
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST(GroqModels, ListsIdsInOrderOrSaysWhy) {
    FakeHttp server({{"/openai/v1/models",
                      {answer(200, R"({"object":"list","data":[{"id":"a","owned_by":"x"},{"id":"b"}]})"),
                       answer(200, R"({"data":[]})"), answer(200, R"({"models":[]})"), answer(401, "no"),
                       answer(500, "down")}}});
    auto client = *http::Client::create(http::default_client_config());
    auto list = [&](std::string key = "k") { return fetch_groq_models(key, client, server.url()); };
    EXPECT_EQ(list(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(list(), std::vector<std::string>{});
    auto bad = list();
    ASSERT_FALSE(bad.has_value());
    EXPECT_TRUE(bad.error().starts_with("parse error: ")) << bad.error();
    EXPECT_EQ(list(""), std::unexpected(std::string("HTTP 401 Unauthorized")));
    EXPECT_EQ(list(), std::unexpected(std::string("HTTP 500 Internal Server Error")));
    auto seen = server.requests();
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(*seen[0].header("Authorization"), "Bearer k");
    ASSERT_NE(seen[3].header("Authorization"), nullptr);
    EXPECT_TRUE(seen[3].header("Authorization")->starts_with("Bearer"));
    auto refused = fetch_groq_models("k", client, "http://127.0.0.1:9");
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().starts_with("network error: ")) << refused.error();
}

}  // namespace
}  // namespace qorda::groq

namespace qorda::groq {
namespace {

TEST(GroqWarmUp, LogsTheWarmUpWhateverTheAnswerAndAFailureWithoutOne) {
    FakeHttp server({{"/", {{{"status", 405}}}}});
    CapturedLog log;
    setenv("QORDA_GROQ_BASE_URL", server.url().c_str(), 1);
    prewarm_groq_connection();
    setenv("QORDA_GROQ_BASE_URL", "http://127.0.0.1:9", 1);
    prewarm_groq_connection();
    unsetenv("QORDA_GROQ_BASE_URL");
    EXPECT_TRUE(log.has("[prewarm] groq TLS warmed in "));
    EXPECT_TRUE(log.has("[prewarm] groq warmup failed: Couldn't connect to server"));
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "HEAD");
    EXPECT_EQ(seen[0].path, "/");
}

}  // namespace
}  // namespace qorda::groq
